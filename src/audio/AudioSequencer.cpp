/*
 * Plays a timeline of audio buffers, passes captured microphone samples to listeners and posts
 * marker events, all over one PortAudio stream per run. The owner thread adds regions while no
 * stream is open; prepare() sorts each list by position and merges overlapping outputs; play()
 * opens and starts the stream. PortAudio's callback thread then runs process(), which moves one
 * cursor per region list through time windows shifted by the stream's output and input latencies.
 * A run ends with finished(), emitted once through onFinished() by whichever comes first: the
 * input window passing the timeline's end, a callback failure, the stream going inactive, the
 * watchdog, a stop or a failed open. m_lock guards the owner side; the callback takes no lock and
 * reads region lists that cannot grow while the stream is open.
 */
#include "audio/AudioSequencer.h"

#include "audio/Audio.h"
#include "audio/AudioBuffer.h"
#include "debug/Debugging.h"

#include <QCoreApplication>
#include <QTimer>
#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

TW_LOG_CHANNEL("audio-seq");

namespace {

// Occurrences of a late invocation, over all sequencers.
std::atomic<unsigned> g_jitterCount{0};

// Guards against float noise turning an exact frame position into the frame before it.
constexpr double kFrameEpsilon = 1e-6;

// PortAudio leaves -1 in the host API type when it has no host error to report, which is not a
// value of its enumeration: read the raw integer.
int hostApiTypeOf(const PaHostErrorInfo& info)
{
    int type = 0;
    static_assert(sizeof(type) == sizeof(info.hostApiType), "host API type is an int-sized enum");
    // The static_assert ensures the copy fills the whole int, so any stored bit pattern, -1
    // included, comes back as a plain integer.
    std::memcpy(&type, &info.hostApiType, sizeof type);
    return type;
}

// Both helpers log PortAudio's last host error, one at error level and one at warning level;
// nothing is logged when PortAudio returns no info.
void logHostError()
{
    const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
    if (info)
        logError("host error info (api=%d code=%ld text=\"%s\")", hostApiTypeOf(*info), info->errorCode,
                 info->errorText ? info->errorText : "");
}

void logHostErrorWarn()
{
    const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
    if (info)
        logWarn("host error info (api=%d code=%ld text=\"%s\")", hostApiTypeOf(*info), info->errorCode,
                info->errorText ? info->errorText : "");
}

// userData is the sequencer passed to Pa_OpenStream; the stream times are forwarded only when
// PortAudio supplies timing info.
int paAudioCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* timeInfo,
                    PaStreamCallbackFlags, void* userData)
{
    if (!timeInfo)
        return static_cast<AudioSequencer*>(userData)->processStream(input, output, frames);
    return static_cast<AudioSequencer*>(userData)->processStream(input, output, frames, timeInfo->currentTime,
                                                                 timeInfo->inputBufferAdcTime,
                                                                 timeInfo->outputBufferDacTime);
}

// PortAudio calls this when the stream has become inactive, whatever the reason: the end of the
// timeline, an ERROR return of the callback, a stop, or a failure inside the host API.
void paStreamFinished(void* userData)
{
    static_cast<AudioSequencer*>(userData)->onStreamFinished();
}

// Stops the stream, aborting it when stopping fails (or at once with `abort`: stopping waits for
// the device to play what it holds, which a stalled device never does), then closes it; each
// failure is a warning with the host's detail. False when the stream could not be closed.
bool stopAndCloseStream(PaStream* stream, bool abort = false)
{
    // With `abort`, a non-success code is put in place of the stop result, so the abort below runs
    // without a stop warning. paStreamIsStopped counts as success.
    PaError err = abort ? paInternalError : Pa_StopStream(stream);
    if (err != paNoError && err != paStreamIsStopped) {
        if (!abort) {
            logWarn("could not stop stream (%s)", Pa_GetErrorText(err));
            logHostErrorWarn();
        }
        err = Pa_AbortStream(stream);
        if (err != paNoError && err != paStreamIsStopped) {
            logWarn("could not abort stream (%s)", Pa_GetErrorText(err));
            logHostErrorWarn();
        }
    }
    // Closing is tried even when both stop and abort failed.
    err = Pa_CloseStream(stream);
    if (err != paNoError) {
        logWarn("could not close stream (%s)", Pa_GetErrorText(err));
        logHostErrorWarn();
        return false;
    }
    return true;
}

// The region after `index` in `regions` that starts within [start, end] (s), skipping those that
// began before `start` (frames short of it by float noise count as in it). `index` moves onto the
// region found, or onto the last one skipped when none starts in the window.
template <class Region>
Region* nextRegion(const std::vector<std::unique_ptr<Region>>& regions, int& index, double start, double end,
                   double rate)
{
    // At 44100 Hz the slack is about 2.3e-11 s. Example: with positions 0.0, 1.0 and 2.0, index -1
    // and window [0.9, 1.1], 0.0 is skipped, 1.0 is returned and index becomes 1. A later window
    // [1.2, 1.3] finds 2.0 past its end, returns null and leaves index at 1, so 2.0 is tried again
    // in the next window.
    const double slack = kFrameEpsilon / rate;
    const int count = int(regions.size());
    int next = index + 1;
    while (next < count && regions[size_t(next)]->getPosition() < start - slack)
        ++next;
    if (next >= count || regions[size_t(next)]->getPosition() > end) {
        index = next - 1;
        return nullptr;
    }
    index = next;
    return regions[size_t(next)].get();
}

// Whole frames from `start` to `position` (s) at `rate`; 0 for a position before `start`.
unsigned long frameOffset(double position, double start, double rate)
{
    // The epsilon turns 440.9999999 frames into 441. Example: position 1.01, start 1.0 and rate
    // 44100 give 441 frames into the block.
    const double frames = (position - start) * rate + kFrameEpsilon;
    return frames > 0 ? (unsigned long)(frames) : 0;
}

inline short scaled(double volume, short sample)
{
    // Example: volume 2.0 times 20000 is 40000, clamped to 32767; 0.5 times -3 is -1.5, giving -1.
    const double v = volume * double(sample);
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    return short(v); // truncates toward zero
}

} // namespace

// The handle leaves the audio layer's registry only when the stream was closed. A stream that
// failed to close stays on the list closeAllStreams() works through at shutdown.
void PaStreamCloser::operator()(PaStream* stream) const
{
    if (stopAndCloseStream(stream))
        Audio::delActiveAudioHandle(stream);
}

// ---- events and listeners -------------------------------------------------------------------

AudioSequencerMarkerEvent::AudioSequencerMarkerEvent(int id, double position)
    : QEvent(eventType()), m_id(id), m_position(position)
{
}

QEvent::Type AudioSequencerMarkerEvent::eventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool AudioSequencerMarkerEventListener::event(QEvent* e)
{
    // Marker events posted from the audio thread arrive here on the listener's own thread, which
    // then runs newMarker(); all other events go to QObject.
    if (e->type() == AudioSequencerMarkerEvent::eventType()) {
        auto* marker = static_cast<AudioSequencerMarkerEvent*>(e);
        logTrace("notifying marker %d to %p", marker->getId(), static_cast<void*>(this));
        newMarker(marker->getId(), marker->getPosition());
        return true;
    }
    return QObject::event(e);
}

// ---- regions --------------------------------------------------------------------------------

AudioOutputRegion::AudioOutputRegion(AudioBuffer* buffer, double position, bool ownsBuffer)
    : AudioRegion(position), mp_audioBuffer(buffer), m_ownsBuffer(ownsBuffer)
{
}

AudioOutputRegion::~AudioOutputRegion()
{
    // Only a region that owns its buffer frees it; otherwise the caller keeps ownership.
    if (m_ownsBuffer)
        delete mp_audioBuffer;
}

void AudioOutputRegion::reset()
{
    AudioRegion::reset();
    // m_currentIndex counts the interleaved samples already played, so a reset region plays from
    // its first sample again.
    m_currentIndex = 0;
}

double AudioOutputRegion::getDuration() const
{
    return mp_audioBuffer ? mp_audioBuffer->getDuration() : 0.0;
}

int64_t AudioOutputRegion::getLength() const
{
    return mp_audioBuffer ? mp_audioBuffer->getSampleCount() : 0;
}

int64_t AudioOutputRegion::getRemaining() const
{
    // Counted in samples, not frames; a region without a buffer has length 0.
    return getLength() - m_currentIndex;
}

// The length is in frames at a fixed 44100 Hz: 0.5 s gives 22050, and a duration of 0 or less
// gives 0. Capture is mono, so frames and samples match.
AudioInputRegion::AudioInputRegion(AudioSequencerInputListener* listener, double duration, double position)
    : AudioRegion(position), mp_listener(listener), m_duration(duration),
      m_length(duration > 0 ? int64_t(duration * 44100.0) : 0)
{
}

// ---- sequencer: owner side ------------------------------------------------------------------

AudioSequencer::AudioSequencer(int sampleRate, int channelCount, QObject* parent)
    : QObject(parent), m_sampleRate(sampleRate), m_channelCount(channelCount), mp_watchdog(new QTimer(this))
{
    // Only stereo sequencers are accepted, although play() opens the output stream as mono.
    TW_ASSERT_MSG(channelCount == 2, "mono is not yet supported.");
    // Every 250 ms during a run, checkRun() compares the stream's state with the run's elapsed
    // time.
    mp_watchdog->setInterval(250);
    connect(mp_watchdog, &QTimer::timeout, this, &AudioSequencer::checkRun);
    AudioSequencerMarkerEvent::eventType(); // registered here, never first on the audio thread
}

AudioSequencer::~AudioSequencer()
{
    // clear() tries to close an open stream before the regions are freed.
    clear();
}

void AudioSequencer::clear()
{
    logEntry();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_stream && stopLocked() != ResultOk) {
        // Not closed: the stream stays with the audio layer, which closes it at shutdown.
        m_stream.release();
    }
    // The regions are gone, so each cursor returns to -1, before the first region of its list.
    m_streamRegistered = false;
    m_playing.store(false);
    m_outputRegions.clear();
    m_inputRegions.clear();
    m_markerRegions.clear();
    m_duration = 0.0;
    mp_currentOutput = nullptr;
    mp_currentInput = nullptr;
    mp_currentMarker = nullptr;
    m_currentOutputIndex = m_currentInputIndex = m_currentMarkerIndex = -1;
}

void AudioSequencer::extendTo(double end)
{
    // The timeline only grows: its length is the latest end of any region, marker or silence
    // added.
    if (end > m_duration)
        m_duration = end;
}

void AudioSequencer::addOutput(AudioBuffer* buffer, double pos, bool absolute, bool ownsBuffer)
{
    logEntry();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!buffer) {
        logError("no buffer to add");
        return;
    }
    // Refused while a stream is open, because the callback reads the region lists without a lock.
    // An owned buffer is deleted, so ownership passes with the call either way.
    if (refuseWhileOpen()) {
        if (ownsBuffer)
            delete buffer;
        return;
    }
    TW_ASSERT_MSG(buffer->getSampleFormat() == AudioBuffer::SampleFormatInt16,
                  "sample format conversion not yet supported.");
    pos = place(pos, absolute);
    const double duration = buffer->getDuration();
    m_outputRegions.emplace_back(new AudioOutputRegion(buffer, pos, ownsBuffer));
    extendTo(pos + duration);
    logDebug("added output pos: %f duration:%f\n", pos, duration);
}

bool AudioSequencer::refuseWhileOpen() const
{
    if (!m_stream)
        return false;
    logError("regions cannot be added while a stream is open");
    return true;
}

void AudioSequencer::addInput(AudioSequencerInputListener* listener, double duration, double pos, bool absolute)
{
    logEntry();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (refuseWhileOpen())
        return;
    pos = place(pos, absolute);
    // A null listener is allowed; the region's frames are then consumed without being delivered.
    m_inputRegions.emplace_back(new AudioInputRegion(listener, duration, pos));
    extendTo(pos + duration);
    logDebug("added input pos: %f duration:%f\n", pos, duration);
}

void AudioSequencer::addMarker(AudioSequencerMarkerEventListener* listener, int id, double pos, bool absolute)
{
    logEntry();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (refuseWhileOpen())
        return;
    pos = place(pos, absolute);
    m_markerRegions.emplace_back(new AudioMarkerRegion(listener, id, pos));
    // A marker has no length, but it can still lengthen the timeline to its own position.
    extendTo(pos);
    logDebug("marker id: %d  pos: %f\n", id, pos);
}

// Silence adds no region. It only stretches the timeline, and the output callback fills any frame
// without a region with zeros.
void AudioSequencer::addSilence(double duration, double pos, bool absolute)
{
    logEntry();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (refuseWhileOpen())
        return;
    pos = place(pos, absolute);
    extendTo(pos + duration);
    logDebug("added silence duration: %f  pos: %f\n", duration, pos);
}

int64_t AudioSequencer::outputStart(const AudioOutputRegion& r) const
{
    // Frame-aligned, so that a region's left channel always lands on a left sample.
    const AudioBuffer* b = r.getBuffer();
    const int rate = b ? b->getSampleRate() : m_sampleRate;
    const int channels = b ? b->getChannelCount() : m_channelCount;
    // Example: a stereo 44100 Hz buffer at 0.5 s starts at frame 22050, which is sample 44100. At
    // 0.50001 s, the frame count 22050.441 truncates to 22050, so the sample index stays even.
    return int64_t(r.getPosition() * double(rate)) * channels;
}

int AudioSequencer::prepare()
{
    logEntry();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Refused while playing, because the callback is using the cursors and region lists that this
    // resets.
    if (m_playing.load()) {
        logWarn("playback already in progress");
        return ResultPlaying;
    }
    m_startTime = 0.0;
    m_lastCallbackTime = 0.0;
    m_lastBufferLength = 0.0;
    m_totalFrames = 0;
    m_roundTrip.reset();
    // Stays -1 until the callback measures a round trip on a duplex stream.
    m_streamRoundTrip.store(-1.0, std::memory_order_relaxed);
    m_invocations = 0;
    mp_currentOutput = nullptr;
    mp_currentInput = nullptr;
    mp_currentMarker = nullptr;
    m_currentOutputIndex = m_currentInputIndex = m_currentMarkerIndex = -1;
    // Adds a 0.1 s tail after the last region; each call adds another 0.1 s until clear() resets
    // the length. The callback ends the run once its input window passes this length.
    m_duration += 0.1;

    // A stable sort keeps the add order among regions at the same position. The callback's cursors
    // and the merge below need each list in ascending position.
    auto byPosition = [](const auto& a, const auto& b) { return a->getPosition() < b->getPosition(); };
    std::stable_sort(m_outputRegions.begin(), m_outputRegions.end(), byPosition);
    std::stable_sort(m_inputRegions.begin(), m_inputRegions.end(), byPosition);
    std::stable_sort(m_markerRegions.begin(), m_markerRegions.end(), byPosition);

    if (debugWouldLog(LOG_DEBUG_LEVEL, tw_log_channel_)) {
        if (!m_outputRegions.empty()) {
            logDebug("output regions:");
            for (size_t i = 0; i < m_outputRegions.size(); ++i)
                logDebug("  %-2d : %.3f (%.3f)\n", int(i), m_outputRegions[i]->getPosition(),
                         m_outputRegions[i]->getDuration());
        }
        if (!m_inputRegions.empty()) {
            logDebug("input regions:");
            for (size_t i = 0; i < m_inputRegions.size(); ++i)
                logDebug("  %d-2 : %.3f (%.3f)\n", int(i), m_inputRegions[i]->getPosition(),
                         m_inputRegions[i]->getDuration());
        }
        if (!m_markerRegions.empty()) {
            logDebug("markers:");
            for (size_t i = 0; i < m_markerRegions.size(); ++i)
                logDebug("  %-2d : %.3f (%-3d)\n", int(i), m_markerRegions[i]->getPosition(),
                         m_markerRegions[i]->getId());
        }
    }
    mixOverlappingOutputs();
    return ResultOk;
}

// Each run of neighbours whose start sample is at or before the furthest end so far becomes one
// region at the first one's position; a region starting exactly at the run's end is merged too.
// Example: stereo 44100 Hz buffers A at 0 s and B at 0.5 s, each 88200 samples. B starts at sample
// 44100, which is not past 88200, so the mixed buffer holds 132300 samples.
void AudioSequencer::mixOverlappingOutputs()
{
    auto& regions = m_outputRegions;
    if (regions.size() < 2)
        return;
    for (size_t i = 0; i + 1 < regions.size(); ++i) {
        const int64_t start = outputStart(*regions[i]);
        int64_t runEnd = start + regions[i]->getLength();
        size_t g = i;
        while (g + 1 < regions.size() && outputStart(*regions[g + 1]) <= runEnd) {
            ++g;
            runEnd = std::max(runEnd, outputStart(*regions[g]) + regions[g]->getLength());
        }
        if (g == i)
            continue;
        logDebug("regions %d to %d are overlapping", int(i), int(g));
        auto* mixedBuffer = new AudioBuffer();
        auto& out = mixedBuffer->getSamples();
        // The first region is copied as it is; later ones are added sample by sample at their
        // offset from the run's start.
        out.assign(size_t(runEnd - start), 0);
        const auto& first = regions[i]->getBuffer()->getSamples();
        std::copy(first.begin(), first.end(), out.begin());
        uint32_t mixed = 0;
        uint32_t limited = 0;
        for (size_t k = i + 1; k <= g; ++k) {
            logTrace("mixing %d and %d", int(i), int(k));
            const auto& src = regions[k]->getBuffer()->getSamples();
            const size_t base = size_t(outputStart(*regions[k]) - start);
            for (size_t s = 0; s < src.size(); ++s) {
                const size_t d = base + s;
                const int sum = int(out[d]) + int(src[s]);
                // A sum outside the 16-bit range, such as 30000 + 5000, is replaced by the sample
                // before it (0 at the very start) instead of being clamped.
                if (sum >= -32768 && sum <= 32767) {
                    out[d] = int16_t(sum);
                    ++mixed;
                } else {
                    out[d] = d > 0 ? out[d - 1] : 0;
                    ++limited;
                }
            }
        }
        // The position is read before the erase and the reset destroy the merged regions and any
        // buffers they own, so the mixed buffer must already hold their samples. The loop then
        // continues with the region after the merged one.
        const double position = regions[i]->getPosition();
        regions.erase(regions.begin() + std::ptrdiff_t(i) + 1, regions.begin() + std::ptrdiff_t(g) + 1);
        // The mixed buffer is a default AudioBuffer, stereo at 44100 Hz, owned by its new region.
        regions[i].reset(new AudioOutputRegion(mixedBuffer, position, true));
        logDebug("mixed regions %d-%d (samples=%u ; mixed=%u ; limited=%u)", int(i), int(g), unsigned(out.size()),
                 mixed, limited);
    }
}

int AudioSequencer::play()
{
    logEntry();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_playing.load()) {
        logWarn("playback already in progress; stopping first");
        stopLocked();
    }
    // A failed initialisation is only logged; opening the stream then fails, and the run ends
    // after the retries.
    if (!Audio::initialize())
        logWarn("audio is not initialised");

    PaStreamParameters inputParams{};
    PaStreamParameters outputParams{};
    PaStreamParameters* in = nullptr;
    PaStreamParameters* out = nullptr;
    // Playback alone never opens the microphone: a capture side that stops delivering would hold
    // up the output of a duplex stream.
    const bool wantsInput = !m_inputRegions.empty();
    const int inputDevice = wantsInput ? Audio::getInputDevice() : -1;
    const PaDeviceInfo* inputInfo = inputDevice >= 0 ? Pa_GetDeviceInfo(inputDevice) : nullptr;
    // A wanted but missing input device is logged and the stream opens output-only, so input
    // regions receive nothing.
    if (wantsInput && !inputInfo) {
        logWarn("input device unavailable");
    } else if (inputInfo) {
        inputParams.device = inputDevice;
        // Capture is one 16-bit channel, so processInput() takes one sample per frame; low latency
        // is requested on input.
        inputParams.channelCount = 1;
        inputParams.sampleFormat = paInt16;
        inputParams.suggestedLatency = inputInfo->defaultLowInputLatency;
        in = &inputParams;
    }
    const int outputDevice = Audio::getOutputDevice();
    const PaDeviceInfo* outputInfo = outputDevice >= 0 ? Pa_GetDeviceInfo(outputDevice) : nullptr;
    // Without an output device the stream is opened with no output side.
    if (!outputInfo) {
        logWarn("output device unavailable");
    } else {
        outputParams.device = outputDevice;
        // Output is mono as well: processOutput() writes one sample per frame and takes only the
        // left channel of stereo regions. High latency is requested on output.
        outputParams.channelCount = 1;
        outputParams.sampleFormat = paInt16;
        outputParams.suggestedLatency = outputInfo->defaultHighOutputLatency;
        out = &outputParams;
    }

    // Closes a stream left over from an earlier run before opening another. m_playing is false at
    // this point, so this close's finish step emits nothing.
    stopLocked();
    // Set before opening, so that a failed open still emits finished() through onFinished().
    m_playing.store(true);

    // Up to five attempts, one second apart; each failure closes a half-opened stream without
    // ending the run.
    constexpr int kAttempts = 5;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        logDebug("opening stream on (inputDevice=%d outputDevice=%d)", in ? inputDevice : -1,
                 out ? outputDevice : -1);
        PaStream* stream = nullptr;
        // Opens at 44100 Hz whatever the buffers' rate, and the host picks the block size.
        // paClipOff is used because scaled() clamps samples itself.
        PaError err = Pa_OpenStream(&stream, in, out, 44100.0, paFramesPerBufferUnspecified, paClipOff,
                                    paAudioCallback, this);
        if (err != paNoError) {
            logHostError();
            logError("failed to open stream (%s)", Pa_GetErrorText(err));
        } else {
            m_stream.reset(stream);
            // Set before starting, so the stream going inactive for any reason reaches
            // onStreamFinished().
            Pa_SetStreamFinishedCallback(stream, paStreamFinished);
            if (const PaStreamInfo* info = Pa_GetStreamInfo(stream)) {
                logDebug("outputLatency=%.3f inputLatency=%.3f sampleRate=%.3f", info->outputLatency,
                         info->inputLatency, info->sampleRate);
                m_reportedLatency = info->inputLatency + info->outputLatency;
                Audio::setLastReportedLatency(m_reportedLatency);
            }
            err = Pa_StartStream(stream);
            if (err == paNoError) {
                // Registered only once started. m_streamRegistered later tells closeStreamLocked()
                // to check whether the audio layer has already closed the stream.
                Audio::addActiveAudioHandle(stream);
                m_streamRegistered = true;
                // Runs in the sequencer's thread, where the QTimer has to be started.
                QMetaObject::invokeMethod(this, [this] { startWatchdog(); });
                return ResultOk;
            }
            logError("failed to start stream (%s)", Pa_GetErrorText(err));
            logHostError();
        }
        logWarn("attempting to recover audio");
        // Close a half-opened stream, keeping the run alive for the next attempt.
        closeStreamLocked(false);
        if (attempt < kAttempts)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // The run is over: release whoever waits for its end.
    onFinished();
    return ResultStreamFailed;
}

int AudioSequencer::stop(bool lockHeld)
{
    logEntry();
    // lockHeld lets a caller that already holds m_lock skip taking it; the mutex is recursive
    // either way.
    if (lockHeld)
        return stopLocked();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return stopLocked();
}

int AudioSequencer::stopLocked()
{
    return closeStreamLocked(true);
}

// finishStep decides whether closing ends the run; play() passes false between open attempts.
// abort is passed on to skip the graceful stop.
int AudioSequencer::closeStreamLocked(bool finishStep, bool abort)
{
    if (!m_stream)
        return ResultOk;
    PaStream* stream = m_stream.get();
    if (m_streamRegistered && !Audio::hasActiveAudioHandle(stream)) {
        // Already closed by the audio layer's shutdown; the handle must not be touched again.
        m_stream.release();
        m_streamRegistered = false;
        if (finishStep)
            onFinished();
        return ResultOk;
    }
    // m_closing tells onStreamFinished(), which PortAudio calls while the stream stops, that the
    // end was requested, so no warning is logged.
    m_closing.store(true);
    const bool closed = stopAndCloseStream(stream, abort);
    m_closing.store(false);
    // A stream that failed to close stays in m_stream, so refuseWhileOpen() keeps refusing new
    // regions.
    if (!closed)
        return ResultStreamFailed; // still recorded and registered
    m_stream.release();            // closed above
    // Deregistered here by hand, because release() bypassed the deleter that would do it.
    Audio::delActiveAudioHandle(stream);
    m_streamRegistered = false;
    if (finishStep)
        onFinished();
    return ResultOk;
}

void AudioSequencer::startWatchdog()
{
    // The run's clock starts together with the watchdog, once the stream has started.
    m_runClock.start();
    mp_watchdog->start();
}

void AudioSequencer::checkRun()
{
    // Read without the lock first, so checking a finished run only stops the timer.
    if (!m_playing.load()) {
        mp_watchdog->stop();
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    PaStream* stream = m_stream.get();
    // Example: a 10 s timeline may run for at least 20 s, or longer when m_overrunLimit exceeds 10
    // s, before it is stopped.
    const double elapsed = double(m_runClock.elapsed()) / 1000.0;
    const bool active = stream && Pa_IsStreamActive(stream) == 1;
    // A busy machine makes a healthy stream late by a share of its length; a stalled one never ends.
    if (active && elapsed <= m_duration + std::max(m_overrunLimit, m_duration))
        return;
    mp_watchdog->stop();
    if (!m_playing.load())
        return; // ended while this check waited for the lock
    if (active)
        logError("the stream has not reached the end of its timeline (%.2f s) after %.2f s; stopping it", m_duration,
                 elapsed);
    else
        logError("the stream stopped without reaching the end of its timeline (%.2f s); ending the run", m_duration);
    // Closed with abort and a finish step, since a stalled device never drains what it holds.
    if (stream)
        closeStreamLocked(true, true);
    // A stream that could not be closed stays with the audio layer; the run is over all the same.
    onFinished();
}

void AudioSequencer::onFinished()
{
    // exchange() lets only the first of the ending paths emit, whatever thread it runs on. Called
    // from the callback, finished() is emitted on the audio thread.
    if (m_playing.exchange(false))
        emit finished();
}

// ---- sequencer: audio thread ----------------------------------------------------------------

int AudioSequencer::processStream(const void* input, void* output, unsigned long frames, double callbackTime,
                                  double inputAdcTime, double outputDacTime)
{
    // Without stream info, process() gets no timing and ends the stream at once.
    PaStream* stream = m_stream.get();
    const PaStreamInfo* info = stream ? Pa_GetStreamInfo(stream) : nullptr;
    if (!info)
        return process(static_cast<const short*>(input), static_cast<short*>(output), frames, nullptr);
    StreamTiming timing;
    timing.inputLatency = info->inputLatency;
    timing.outputLatency = info->outputLatency;
    timing.sampleRate = info->sampleRate;
    timing.callbackTime = callbackTime;
    timing.inputAdcTime = inputAdcTime;
    timing.outputDacTime = outputDacTime;
    return process(static_cast<const short*>(input), static_cast<short*>(output), frames, &timing);
}

void AudioSequencer::onStreamFinished()
{
    // A stream that ended without reaching the end of its timeline (the host API gave up, or the
    // callback failed) still ends the run once for whoever waits for finished().
    if (m_playing.load() && !m_closing.load())
        logWarn("stream ended before the end of the timeline");
    onFinished();
}

int AudioSequencer::failFromCallback(const char* message)
{
    debugLog(LOG_ERROR_LEVEL, tw_log_channel_, "audioCallback", __FILE__, __LINE__, "%s", message);
    // The stream ends here; owners waiting for the end of the run still hear about it.
    onFinished();
    // CallbackComplete makes PortAudio finish the stream, which then calls onStreamFinished(); the
    // run has already ended here.
    return CallbackComplete;
}

int AudioSequencer::process(const short* input, short* output, unsigned long frames, const StreamTiming* timing)
{
    // Without timing there is no window to place regions in, so the stream ends.
    if (!timing)
        return CallbackComplete;

    // The first kWarmupInvocations output blocks are silence and do not advance the timeline,
    // whose frame count starts after them.
    if (output) {
        const int c = m_invocations++;
        if (c < kWarmupInvocations) {
            std::fill(output, output + frames, short(0));
            return CallbackContinue;
        }
    }

    const double rate = timing->sampleRate > 0 ? timing->sampleRate : double(m_sampleRate);
    // Time is counted in frames delivered since the warm-up, not read from the stream clock.
    const double t0 = double(m_totalFrames) / rate;
    const double dt = double(frames) / rate;
    m_totalFrames += uint32_t(frames);
    ++m_invocations;
    // With an output, the first block after the warm-up reaches this count, because each such
    // block increments m_invocations twice. The timeline's zero becomes the moment that block's
    // first frame reaches the speaker.
    if (m_invocations == kWarmupInvocations + 2) {
        m_startTime = t0 + timing->outputLatency;
        m_playing.store(true);
        emit started();
    }
    // The output window is when this block will be heard on the timeline; the input window is when
    // this block's samples were captured. Example: with zero set at 0.1 s (t0 0, output latency
    // 0.1), then at t0 1.0 with input latency 0.02, the output window starts at 1.0 and the input
    // window at 0.88.
    const double outStart = t0 + timing->outputLatency - m_startTime;
    const double outEnd = outStart + dt;
    const double inStart = t0 - timing->inputLatency - m_startTime;
    const double inEnd = inStart + dt;

    // An invocation is late when it comes more than 5 ms after the audio of the previous one
    // was due. The stream clock tells; the timeline's times are counted in frames and cannot.
    if (timing->callbackTime > 0 && m_lastCallbackTime > 0) {
        const double gap = timing->callbackTime - m_lastCallbackTime;
        // Example: after a 10 ms block, a callback 16 ms later is 6 ms over and counts as late.
        if (gap - m_lastBufferLength > 0.005) {
            const unsigned n = g_jitterCount.fetch_add(1, std::memory_order_relaxed);
            // Only the first late invocation and every 500th after it are logged.
            if (n % 500 == 0)
                logWarn("time elapsed between invocations is unexpectedly high (%f)", gap);
        }
    }
    m_lastCallbackTime = timing->callbackTime;
    m_lastBufferLength = dt;
    // Only a duplex stream with valid times gives a capture-to-playback span to measure.
    if (input && output && timing->inputAdcTime > 0 && timing->outputDacTime > 0)
        m_streamRoundTrip.store(m_roundTrip.update(timing->outputDacTime - timing->inputAdcTime),
                                std::memory_order_relaxed);

    // Markers fire once the captured input has reached them.
    const int markerCount = int(m_markerRegions.size());
    while (m_currentMarkerIndex + 1 < markerCount && m_markerRegions[size_t(m_currentMarkerIndex + 1)]->getPosition() <= inEnd) {
        ++m_currentMarkerIndex;
        mp_currentMarker = m_markerRegions[size_t(m_currentMarkerIndex)].get();
        // Each marker fires once as the cursor passes it; one without a listener is passed over
        // silently. The event is posted to the listener's thread.
        if (mp_currentMarker->getListener())
            QCoreApplication::postEvent(mp_currentMarker->getListener(),
                                        new AudioSequencerMarkerEvent(mp_currentMarker->getId(),
                                                                      mp_currentMarker->getPosition()),
                                        Qt::NormalEventPriority);
    }

    // Output is filled before input is delivered; a failure in either returns at once.
    if (output) {
        const int rc = processOutput(output, frames, outStart, outEnd, rate);
        if (rc != CallbackContinue)
            return rc;
    }
    if (input) {
        const int rc = processInput(input, frames, inStart, inEnd, rate);
        if (rc != CallbackContinue)
            return rc;
    }

    // Ending on the input window, which trails the output window by both latencies, lets the last
    // region be played and captured before CallbackComplete stops the stream.
    if (inEnd > m_duration) {
        onFinished();
        return CallbackComplete;
    }
    return CallbackContinue;
}

int AudioSequencer::processOutput(short* output, unsigned long frames, double outStart, double outEnd, double rate)
{
    // Read once per block; each sample is then scaled and clamped by scaled().
    const double volume = Audio::getOutputVolume();
    unsigned long written = 0;
    unsigned long remaining = frames;
    while (remaining > 0) {
        AudioOutputRegion* region = mp_currentOutput;
        // Continues the current region from where the previous block left it.
        if (region && region->getRemaining() > 0) {
            const int16_t* samples = region->mp_audioBuffer->getSampleData();
            const int64_t count = region->getLength();
            const bool stereo = region->mp_audioBuffer->getChannelCount() == 2;
            int64_t index = region->m_currentIndex;
            // One sample per mono output frame; for a stereo buffer the right sample is skipped.
            // Example: L0 R0 L1 R1 plays as L0, L1.
            while (remaining > 0 && index < count) {
                output[written++] = scaled(volume, samples[index]);
                ++index;
                if (stereo && index < count)
                    ++index;
                --remaining;
            }
            region->m_currentIndex = index;
            continue;
        }
        // Look for the next region that starts in this window.
        mp_currentOutput = nextRegion(m_outputRegions, m_currentOutputIndex, outStart, outEnd, rate);
        if (!mp_currentOutput) {
            // With no region starting in this window, the rest of the block is silence.
            std::fill(output + written, output + frames, short(0));
            return CallbackContinue;
        }
        // The number of frames of silence before the region begins, counted from the window's
        // start.
        const unsigned long offset = frameOffset(mp_currentOutput->getPosition(), outStart, rate);
        // Each of these checks, when it fails, ends the stream through failFromCallback().
        if (offset > frames)
            return failFromCallback("computed frame offset does not fall into current invocation");
        if (offset < written)
            return failFromCallback("overlapping output regions not supported");
        const unsigned long zeros = offset - written;
        if (zeros > remaining)
            return failFromCallback("remainingOutputFrames underflow (2)");
        std::fill(output + written, output + offset, short(0));
        written = offset;
        remaining -= zeros;
    }
    return CallbackContinue;
}

int AudioSequencer::processInput(const short* input, unsigned long frames, double inStart, double inEnd, double rate)
{
    // consumed is the index of the next captured frame; capture is mono, one sample per frame.
    unsigned long consumed = 0;
    unsigned long remaining = frames;
    while (remaining > 0) {
        AudioInputRegion* region = mp_currentInput;
        if (region && region->getRemaining() > 0) {
            AudioSequencerInputListener* listener = region->mp_listener;
            int64_t left = region->getRemaining();
            // newBlock() is called once per region per block, before that region's samples, with
            // the block's capture time and the current round trip.
            if (listener)
                listener->newBlock(inStart, m_roundTrip.current());
            while (remaining > 0 && left > 0) {
                if (listener)
                    listener->newSample(inStart, input[consumed]);
                ++consumed;
                --remaining;
                --left;
                // m_processed counts the frames delivered to this region.
                ++region->m_processed;
            }
            continue;
        }
        mp_currentInput = nextRegion(m_inputRegions, m_currentInputIndex, inStart, inEnd, rate);
        if (!mp_currentInput)
            return CallbackContinue; // the rest of the buffer is discarded
        const unsigned long offset = frameOffset(mp_currentInput->getPosition(), inStart, rate);
        if (offset > frames)
            return failFromCallback("computed frame offset does not fall into current invocation");
        if (offset < consumed)
            return failFromCallback("overlapping input regions not supported");
        const unsigned long skipped = offset - consumed;
        if (skipped > remaining)
            return failFromCallback("remainingInputFrames underflow (2)");
        // Frames before the region's start are skipped, not delivered.
        consumed = offset;
        remaining -= skipped;
    }
    return CallbackContinue;
}
