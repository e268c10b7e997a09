// The microphone as a note source: the captured samples of the sequencer's input region go to a
// pitch detector, and the notes it reports go to the input on the user-interface thread.
#pragma once

#include <array>

#include "audio/AudioSequencer.h"
#include "audio/WavWriter.h"
#include "exercise/NoteInputSource.h"
#include "pitch/PitchDetector.h"

#include <QString>
#include <atomic>
#include <memory>

class MicNoteInputSource : public NoteInputSource, public AudioSequencerInputListener, public PitchListener {
    Q_OBJECT
public:
    // Takes the detector the source feeds.
    explicit MicNoteInputSource(std::unique_ptr<PitchDetector> detector, QObject* parent = nullptr);
    ~MicNoteInputSource() override;

    PitchDetector* detector() const { return mp_detector.get(); }

    // Once nothing feeds it any more: waits until the detector has analysed what it was given,
    // and hands the notes it found to the input (still started), so that the last note of an
    // answer, heard just before the capture ended, still counts.
    void drain();

    // Where the captured samples are written while started (16-bit mono WAV); empty for none.
    void setCaptureFilePath(const QString& path) { m_captureFilePath = path; }
    QString captureFilePath() const { return m_captureFilePath; }

    // The timeline time (s) of the sequencer that is the detector's time 0, or negative for none.
    // With it set, the detector's clock is kept on the timeline: the samples of the input region
    // that arrive before the source starts are made up with silence.
    void setTimeOrigin(double seconds) { m_timeOrigin.store(seconds); }
    double timeOrigin() const { return m_timeOrigin.load(); }

    // --- audio thread ---
    void newSample(double time, short sample) override;
    void newBlock(double time, double streamRoundTrip) override;

    // How far the stream's round trip has moved (s) from the capture's start to the detector's
    // time `time`: a slip of the output (the sound server ran dry and played silence) makes
    // everything heard after it that much later. 0 when it did not move or is unknown.
    double roundTripMoveAt(double time) const;

    // --- detector's worker thread ---
    void newNote(PitchEvent* note) override;

public slots:
    void start() override;
    void stop() override;

signals:
    // Carries a detected note to the thread this source lives in.
    void noteDetected(unsigned run, int note, int octave, double time);

private slots:
    void onNoteDetected(unsigned run, int note, int octave, double time);

private:
    std::unique_ptr<PitchDetector> mp_detector;
    QString m_captureFilePath;
    WavWriter m_wavWriter;
    std::atomic<double> m_timeOrigin{-1.0};

    std::atomic<bool> m_feeding{false};
    std::atomic<int> m_inCallback{0};
    std::atomic<unsigned> m_run{0};
    // Audio thread only, reset by start().
    double m_blockTime = -1.0;
    int m_indexInBlock = 0;
    bool m_firstSample = true;
    // Where the stream's round trip moved during the capture: written by the audio thread up to
    // m_moveCount (published with release), never rewritten while started.
    struct RoundTripMove {
        double time = 0.0; // detector's time (s)
        double roundTrip = 0.0;
    };
    static constexpr size_t kMaxMoves = 256;
    std::array<RoundTripMove, kMaxMoves> m_moves{};
    std::atomic<size_t> m_moveCount{0};
    std::atomic<double> m_startRoundTrip{-1.0}; // the round trip when the capture began
};
