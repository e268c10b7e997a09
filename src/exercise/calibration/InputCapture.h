// The capture every calibration listener runs: a sequencer of its own whose only content is one
// practically endless input region (365 days) handing every captured sample to the listener.
#pragma once

#include "audio/AudioSequencer.h"

class InputCapture {
public:
    explicit InputCapture(AudioSequencerInputListener* listener);
    InputCapture(const InputCapture&) = delete;
    InputCapture& operator=(const InputCapture&) = delete;

    // Prepares and plays the sequencer; false (logged) when the stream cannot be opened.
    bool start();
    // Stops the sequencer without taking its lock.
    void stop();
    bool isRunning() const { return m_sequencer.isPlaying(); }
    AudioSequencer& sequencer() { return m_sequencer; }

    static constexpr double kRegionSeconds = 31536000.0;

private:
    AudioSequencerInputListener* mp_listener;
    AudioSequencer m_sequencer;
};
