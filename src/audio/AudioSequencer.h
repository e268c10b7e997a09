// The duplex audio engine: a timeline of output regions, input regions and markers played on one
// PortAudio stream (one input and one output channel, 16-bit, 44100 Hz).
//
// Calling order for one run: clear(), the add operations, prepare(), play(); later stop(), or
// wait for finished(). A run consumes its regions: to play again, clear, add again and prepare.
// Every run that play() starts ends with exactly one finished(): at the end of its timeline, on
// stop(), when the stream fails, and when the stream stalls (a device that stops asking for
// audio, as a starved sound server does): a run still going past the end of its timeline by
// overrunLimit() seconds or by the timeline's own length, whichever is longer, or whose stream went
// inactive without a notice, is stopped with an error line. A run without input regions opens an
// output-only stream.
//
// The real-time callback runs on PortAudio's thread. It never takes the sequencer's lock and
// never waits for the owner, but it is not free of locks: posting a marker event allocates it and
// takes the receiver's event-queue mutex, and emitting started() or finished() posts to receivers
// in other threads (direct receivers run on the audio thread). Logging, which goes through the
// logger's mutex, is kept to its failures (an impossible frame offset) and to a rate-limited
// warning about late invocations; nothing is logged on its normal path. It is factored into
// process() so that it can be driven without a device.
#pragma once

#include "audio/StreamRoundTrip.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class AudioBuffer;
class QTimer;

typedef void PaStream;

// Owns an open PortAudio stream: stops it (aborting when stopping fails), closes it and takes it
// off the audio layer's list of open streams.
struct PaStreamCloser {
    void operator()(PaStream* stream) const;
};
using PaStreamHandle = std::unique_ptr<PaStream, PaStreamCloser>;

// Receives every captured sample of an input region, on the audio thread. Must not block.
class AudioSequencerInputListener {
public:
    virtual ~AudioSequencerInputListener() = default;
    // `time`: timeline time (s) of the first frame of the callback buffer holding the sample.
    virtual void newSample(double time, short sample) = 0;
    // Before the samples of a callback buffer: its timeline time (s) and the stream's round trip
    // (s, negative when unknown; see AudioSequencer::streamRoundTrip).
    virtual void newBlock(double /*time*/, double /*streamRoundTrip*/) {}
};

// Carries one marker from the audio thread to its listener's thread.
class AudioSequencerMarkerEvent : public QEvent {
public:
    AudioSequencerMarkerEvent(int id, double position);
    // Registered once per process among Qt's free user event types.
    static QEvent::Type eventType();
    int getId() const { return m_id; }
    double getPosition() const { return m_position; }

private:
    int m_id;
    double m_position;
};

// Receives markers as posted events, in the thread the listener lives in.
class AudioSequencerMarkerEventListener : public QObject {
    Q_OBJECT
public:
    explicit AudioSequencerMarkerEventListener(QObject* parent = nullptr) : QObject(parent) {}
    bool event(QEvent* e) override;
    virtual void newMarker(int id, double position) = 0;
};

class AudioRegion {
public:
    explicit AudioRegion(double position) : m_position(position) {}
    virtual ~AudioRegion() = default;
    virtual void reset() { m_processed = 0; }
    virtual double getDuration() const = 0;
    virtual int64_t getLength() const = 0;
    virtual int64_t getRemaining() const { return getLength() - m_processed; }

    double getPosition() const { return m_position; }
    int64_t getProcessed() const { return m_processed; }

protected:
    double m_position;
    int64_t m_processed = 0;
};

class AudioOutputRegion : public AudioRegion {
public:
    AudioOutputRegion(AudioBuffer* buffer, double position, bool ownsBuffer);
    ~AudioOutputRegion() override;
    AudioOutputRegion(const AudioOutputRegion&) = delete;
    AudioOutputRegion& operator=(const AudioOutputRegion&) = delete;

    void reset() override;
    double getDuration() const override;
    // Interleaved samples of the buffer.
    int64_t getLength() const override;
    int64_t getRemaining() const override;

    AudioBuffer* getBuffer() const { return mp_audioBuffer; }
    bool ownsBuffer() const { return m_ownsBuffer; }
    int64_t getCurrentIndex() const { return m_currentIndex; }

private:
    friend class AudioSequencer;
    AudioBuffer* mp_audioBuffer;
    bool m_ownsBuffer;
    int64_t m_currentIndex = 0; // samples consumed
};

class AudioInputRegion : public AudioRegion {
public:
    AudioInputRegion(AudioSequencerInputListener* listener, double duration, double position);
    double getDuration() const override { return m_duration; }
    // Frames: trunc(duration x 44100).
    int64_t getLength() const override { return m_length; }
    AudioSequencerInputListener* getListener() const { return mp_listener; }

private:
    friend class AudioSequencer;
    AudioSequencerInputListener* mp_listener;
    double m_duration;
    int64_t m_length;
};

class AudioMarkerRegion : public AudioRegion {
public:
    AudioMarkerRegion(AudioSequencerMarkerEventListener* listener, int id, double position)
        : AudioRegion(position), mp_listener(listener), m_id(id) {}
    double getDuration() const override { return 0.0; }
    int64_t getLength() const override { return 0; }
    AudioSequencerMarkerEventListener* getListener() const { return mp_listener; }
    int getId() const { return m_id; }

private:
    AudioSequencerMarkerEventListener* mp_listener;
    int m_id;
};

class AudioSequencer : public QObject {
    Q_OBJECT
public:
    // Results of prepare, play and stop.
    enum { ResultOk = 0,
           ResultPlaying = 2,
           ResultStreamFailed = 4 };
    // Callback results (the values of PortAudio's paContinue and paComplete).
    enum { CallbackContinue = 0,
           CallbackComplete = 1 };

    // What the callback needs to know about its stream. In PortAudio's callback it comes from
    // Pa_GetStreamInfo; tests pass their own.
    struct StreamTiming {
        double inputLatency = 0.0;  // s
        double outputLatency = 0.0; // s
        double sampleRate = 44100.0;
        // Stream time (s) at which this invocation was made; not positive when unknown.
        double callbackTime = 0.0;
        // Stream times (s) at which the first input frame was captured and the first output
        // frame will sound; not positive when the host API gives none.
        double inputAdcTime = 0.0;
        double outputDacTime = 0.0;
    };

    AudioSequencer(int sampleRate = 44100, int channelCount = 2, QObject* parent = nullptr);
    ~AudioSequencer() override;

    void clear();
    void addOutput(AudioBuffer* buffer, double pos, bool absolute, bool ownsBuffer);
    void addInput(AudioSequencerInputListener* listener, double duration, double pos, bool absolute);
    void addMarker(AudioSequencerMarkerEventListener* listener, int id, double pos, bool absolute);
    void addSilence(double duration, double pos, bool absolute);

    [[nodiscard]] int prepare();
    [[nodiscard]] int play();
    // 4 when the stream cannot be closed: it is logged and stays with the audio layer, which
    // closes it at shutdown. Callers that only want the sound to end may ignore the result.
    int stop(bool lockHeld = false);
    bool isPlaying() const { return m_playing.load(); }

    // Seconds a run may go on past the end of its timeline (counted from play()) before it is
    // taken for stalled and stopped, 3 s by default; a run longer than that may overrun by its own
    // length.
    double overrunLimit() const { return m_overrunLimit; }
    void setOverrunLimit(double seconds) { m_overrunLimit = seconds; }

    int getSampleRate() const { return m_sampleRate; }
    int getChannelCount() const { return m_channelCount; }
    // End of the timeline (s).
    double getDuration() const { return m_duration; }
    // Timeline time that maps to stream time 0 of the processed frames, once started.
    double getStartTime() const { return m_startTime; }
    // Input plus output latency (s) PortAudio reported for the open stream; 0 before play.
    double getReportedLatency() const { return m_reportedLatency; }
    // The stream's round trip (s) as the host's times tell it (see StreamRoundTrip): negative
    // while it gives none. The timeline places what the input hears this less the reported
    // latency late. Safe from any thread.
    double streamRoundTrip() const { return m_streamRoundTrip.load(std::memory_order_relaxed); }

    const std::vector<std::unique_ptr<AudioOutputRegion>>& outputRegions() const { return m_outputRegions; }
    const std::vector<std::unique_ptr<AudioInputRegion>>& inputRegions() const { return m_inputRegions; }
    const std::vector<std::unique_ptr<AudioMarkerRegion>>& markerRegions() const { return m_markerRegions; }

    // One invocation of the real-time callback: `input` and `output` hold `frames` mono samples
    // each and may be null; `timing` null means the stream has no information (ends the stream).
    // Returns CallbackContinue or CallbackComplete.
    int process(const short* input, short* output, unsigned long frames, const StreamTiming* timing);

    // PortAudio's notice that the stream became inactive (end of timeline, error or stop).
    void onStreamFinished();

    // The body of PortAudio's callback: the stream's timing, then process(). `callbackTime` is
    // PortAudio's stream time of the invocation (0 when the host API gives none).
    int processStream(const void* input, void* output, unsigned long frames, double callbackTime = 0.0,
                      double inputAdcTime = 0.0, double outputDacTime = 0.0);

    // Warm-up invocations that output silence after prepare.
    static constexpr int kWarmupInvocations = 19;

signals:
    void started();
    void finished();

private:
    struct MixStats {
        int64_t samples = 0;
        uint32_t mixed = 0;
        uint32_t limited = 0;
    };

    double place(double pos, bool absolute) const { return absolute ? pos : pos + m_duration; }
    void extendTo(double end);
    // True (with an error line) while a stream is open: the timeline is fixed then.
    bool refuseWhileOpen() const;
    int64_t outputStart(const AudioOutputRegion& r) const;
    void mixOverlappingOutputs();
    int stopLocked();
    // `abort` drops what the device still holds instead of waiting for it to be played.
    int closeStreamLocked(bool finishStep, bool abort = false);
    void onFinished();
    int failFromCallback(const char* message);
    // The watchdog of a run, on the sequencer's thread.
    void startWatchdog();
    void checkRun();

    int processOutput(short* output, unsigned long frames, double outStart, double outEnd, double rate);
    int processInput(const short* input, unsigned long frames, double inStart, double inEnd, double rate);

    const int m_sampleRate;
    const int m_channelCount;
    double m_duration = 0.0;

    std::vector<std::unique_ptr<AudioOutputRegion>> m_outputRegions;
    std::vector<std::unique_ptr<AudioInputRegion>> m_inputRegions;
    std::vector<std::unique_ptr<AudioMarkerRegion>> m_markerRegions;

    PaStreamHandle m_stream;
    bool m_streamRegistered = false;
    double m_reportedLatency = 0.0;
    StreamRoundTrip m_roundTrip;                 // audio thread
    std::atomic<double> m_streamRoundTrip{-1.0}; // its latest value, for any thread
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_closing{false}; // the owner is stopping the stream
    QTimer* mp_watchdog;
    QElapsedTimer m_runClock;
    double m_overrunLimit = 3.0;

    // Callback state, reset by prepare and touched only by the callback while a stream runs.
    int m_invocations = 0;
    double m_startTime = 0.0;
    double m_lastCallbackTime = 0.0; // stream time of the previous invocation, 0 when unknown
    double m_lastBufferLength = 0.0; // s of audio the previous invocation covered
    uint32_t m_totalFrames = 0;
    AudioOutputRegion* mp_currentOutput = nullptr;
    int m_currentOutputIndex = -1;
    AudioInputRegion* mp_currentInput = nullptr;
    int m_currentInputIndex = -1;
    AudioMarkerRegion* mp_currentMarker = nullptr;
    int m_currentMarkerIndex = -1;

    std::recursive_mutex m_lock;
};
