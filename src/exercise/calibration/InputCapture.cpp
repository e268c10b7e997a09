#include "InputCapture.h"

#include "debug/Debugging.h"

TW_LOG_CHANNEL("tw-calibrator");

InputCapture::InputCapture(AudioSequencerInputListener* listener) : mp_listener(listener), m_sequencer(44100, 2) {}

bool InputCapture::start()
{
    // A run consumes its regions: every start lays the timeline out again.
    m_sequencer.stop(true);
    m_sequencer.clear();
    m_sequencer.addInput(mp_listener, kRegionSeconds, 0.0, true);
    if (m_sequencer.prepare() != AudioSequencer::ResultOk || m_sequencer.play() != AudioSequencer::ResultOk) {
        logError("cannot capture from the input device");
        return false;
    }
    return true;
}

void InputCapture::stop()
{
    m_sequencer.stop(true);
}
