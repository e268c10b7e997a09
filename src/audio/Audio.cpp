/*
 * Keeps the process's single audio state: whether PortAudio is initialised, the chosen host API,
 * the input and output device indices, output volume, input sensitivity, last reported latency,
 * and the streams the sequencers have started. Every PortAudio call here goes through the Backend
 * table that g_backend points to, which is normally kPortAudio's thin wrappers, so tests can
 * describe devices by swapping it. initialize() picks the default devices and, when a DirectSound
 * host API exists, limits device lists and name lookups to it. The stream list and initialize()
 * take one mutex; volume, sensitivity and latency are atomics so the audio thread can read them
 * without it.
 */
#include "audio/Audio.h"

#include "debug/Debugging.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

TW_LOG_CHANNEL("audio");

namespace {

// Plain functions that forward to PortAudio, so kPortAudio can hold them as function pointers
// matching Backend's signatures.
int paInitializeCall() { return Pa_Initialize(); }
int paTerminateCall() { return Pa_Terminate(); }
const char* paErrorText(int code) { return Pa_GetErrorText(code); }
int paDeviceCount() { return Pa_GetDeviceCount(); }
const PaDeviceInfo* paDeviceInfo(int index) { return Pa_GetDeviceInfo(index); }
int paHostApiCount() { return Pa_GetHostApiCount(); }
const PaHostApiInfo* paHostApiInfo(int index) { return Pa_GetHostApiInfo(index); }
int paDefaultInput() { return Pa_GetDefaultInputDevice(); }
int paDefaultOutput() { return Pa_GetDefaultOutputDevice(); }
int paStop(PaStream* s) { return Pa_StopStream(s); }
int paClose(PaStream* s) { return Pa_CloseStream(s); }

// Aggregate initialisation fills Backend's fields in declaration order, so this list must follow
// the order of the struct's members.
const Audio::Backend kPortAudio = {paInitializeCall, paTerminateCall, paErrorText, paDeviceCount, paDeviceInfo,
                                   paHostApiCount, paHostApiInfo, paDefaultInput, paDefaultOutput, paStop, paClose};

// setBackendForTesting() repoints this; passing null restores kPortAudio.
const Audio::Backend* g_backend = &kPortAudio;

bool g_initialized = false;
// -1 means no host API restriction; initialize() sets it to the index of a DirectSound host API
// when one is found. The device indices likewise use a negative value for none chosen.
int g_hostApiFilter = -1;
int g_inputDevice = -1;
int g_outputDevice = -1;
// Read by the audio thread for each output sample, so it must be an atomic that never falls back
// to a lock.
std::atomic<double> g_outputVolume{1.0};
static_assert(std::atomic<double>::is_always_lock_free, "the output volume must be one lock-free 64-bit value");
std::atomic<double> g_inputSensitivity{1.0};
std::atomic<double> g_lastReportedLatency{0.0};
// Streams the sequencers have started; closeAllStreams() stops and closes each one before
// PortAudio is terminated.
std::vector<PaStream*> g_activeAudioHandles;

std::mutex& audioMutex()
{
    // Allocated once and never deleted, so the mutex is never destroyed during static destruction
    // and stays usable by any late caller.
    static auto* m = new std::mutex;
    return *m;
}

enum class Direction { Input,
                       Output };

// Null unless the device has info and a name, belongs to the filtered host API when one is set,
// and has at least one channel in `dir`.
const PaDeviceInfo* eligible(int index, Direction dir)
{
    const PaDeviceInfo* info = g_backend->deviceInfo(index);
    if (!info || !info->name)
        return nullptr;
    if (g_hostApiFilter != -1 && info->hostApi != g_hostApiFilter)
        return nullptr;
    const int channels = dir == Direction::Input ? info->maxInputChannels : info->maxOutputChannels;
    return channels > 0 ? info : nullptr;
}

// Names come in device-index order, eligible devices only; a negative count is a PortAudio error
// code and gives an empty list.
QStringList deviceList(Direction dir)
{
    QStringList names;
    const int n = g_backend->deviceCount();
    if (n < 0) {
        logError("Pa_CountDevices returned 0x%x\n", n);
        return names;
    }
    for (int i = 0; i < n; ++i) {
        if (const PaDeviceInfo* info = eligible(i, dir)) {
            logInfo("- %s ; hostApi=%d", info->name, info->hostApi);
            names.append(QString::fromLocal8Bit(info->name));
        }
    }
    return names;
}

// Any index PortAudio has no named device for, -1 included, gives the `unknown` text.
QString deviceName(int index, const char* unknown)
{
    const PaDeviceInfo* info = g_backend->deviceInfo(index);
    if (!info || !info->name)
        return QString::fromLatin1(unknown);
    return QString::fromLocal8Bit(info->name);
}

} // namespace

namespace Audio {

bool initialize()
{
    logEntry();
    // The lock makes concurrent first calls initialise PortAudio only once. g_initialized is set
    // only at the very end, so a failed attempt is retried by the next call.
    std::lock_guard<std::mutex> lock(audioMutex());
    if (g_initialized)
        return true;
    logInfo("initializing...");
    const int e = g_backend->initialize();
    if (e != paNoError) {
        logError("failed to initialize portaudio (%d : %s)", e, g_backend->errorText(e));
        return false;
    }
    g_inputDevice = g_backend->defaultInputDevice();
    g_outputDevice = g_backend->defaultOutputDevice();
    const int apis = g_backend->hostApiCount();
    // When several DirectSound host APIs are reported, the last one wins. Without one the filter
    // stays -1 and PortAudio's global defaults stand.
    for (int i = 0; i < apis; ++i) {
        const PaHostApiInfo* api = g_backend->hostApiInfo(i);
        if (!api)
            continue;
        logInfo("detected host API (type=%d name=\"%s\" deviceCount=%d defaultInputDevice=%d defaultOutputDevice=%d)",
                int(api->type), api->name ? api->name : "", api->deviceCount, api->defaultInputDevice,
                api->defaultOutputDevice);
        if (api->type == paDirectSound) {
            g_hostApiFilter = i;
            g_inputDevice = api->defaultInputDevice;
            g_outputDevice = api->defaultOutputDevice;
        }
    }
    logInfo("selectedInputDevice=%d selectedOutputDevice=%d)", g_inputDevice, g_outputDevice);
    // A negative default falls back to the device named like the first eligible one; with no
    // eligible device the index stays negative.
    if (g_inputDevice < 0) {
        const QStringList list = inputDeviceList();
        if (!list.isEmpty()) {
            logInfo("could not detect default input device, fallback: %s", qPrintable(list.first()));
            setInputDevice(list.first());
        }
    }
    if (g_outputDevice < 0) {
        const QStringList list = outputDeviceList();
        if (!list.isEmpty()) {
            logInfo("could not detect default output device, fallback: %s", qPrintable(list.first()));
            setOutputDevice(list.first());
        }
    }
    g_initialized = true;
    return true;
}

void terminate()
{
    logEntry();
    // Registered streams are closed before Pa_Terminate so none outlives the library; the
    // terminate result is ignored.
    if (!g_initialized)
        return;
    closeAllStreams();
    g_backend->terminate();
    g_initialized = false;
}

bool isInitialized() { return g_initialized; }

void closeAllStreams()
{
    logEntry();
    std::lock_guard<std::mutex> lock(audioMutex());
    // Iterates over a copy, then clears the list. Stop and close results are ignored, so a stream
    // that fails to close is dropped from the registry anyway.
    const std::vector<PaStream*> snapshot = g_activeAudioHandles;
    for (PaStream* s : snapshot) {
        g_backend->stopStream(s);
        g_backend->closeStream(s);
    }
    g_activeAudioHandles.clear();
}

// Null is ignored. A handle added twice is stored twice, and delActiveAudioHandle() removes one
// entry per call.
void addActiveAudioHandle(PaStream* handle)
{
    logEntry();
    if (!handle)
        return;
    std::lock_guard<std::mutex> lock(audioMutex());
    g_activeAudioHandles.push_back(handle);
}

void delActiveAudioHandle(PaStream* handle)
{
    logEntry();
    std::lock_guard<std::mutex> lock(audioMutex());
    // Removes the first matching entry only; an unknown handle changes nothing.
    auto it = std::find(g_activeAudioHandles.begin(), g_activeAudioHandles.end(), handle);
    if (it != g_activeAudioHandles.end())
        g_activeAudioHandles.erase(it);
}

int activeAudioHandleCount()
{
    std::lock_guard<std::mutex> lock(audioMutex());
    return int(g_activeAudioHandles.size());
}

// The sequencer asks this to tell whether closeAllStreams() has already closed its stream.
bool hasActiveAudioHandle(PaStream* handle)
{
    std::lock_guard<std::mutex> lock(audioMutex());
    return std::find(g_activeAudioHandles.begin(), g_activeAudioHandles.end(), handle) != g_activeAudioHandles.end();
}

QStringList inputDeviceList()
{
    logEntry();
    return deviceList(Direction::Input);
}

QStringList outputDeviceList()
{
    logEntry();
    return deviceList(Direction::Output);
}

namespace {

// The device of that exact name in `direction`; with several of that name the last input and
// the first output win. -1 when there is none (or the devices cannot be counted).
int deviceNamed(const QString& name, Direction direction)
{
    const int n = g_backend->deviceCount();
    if (n < 0) {
        logError("Pa_CountDevices returned 0x%x\n", n);
        return -1;
    }
    // Names are compared as bytes in the local 8-bit encoding, the same encoding deviceList()
    // decoded them from.
    const QByteArray wanted = name.toLocal8Bit();
    int found = -1;
    for (int i = 0; i < n; ++i) {
        const PaDeviceInfo* info = eligible(i, direction);
        if (!info || wanted != info->name)
            continue;
        logInfo("setting %s device to \"%s\" (id=%d hostApi=%d)", direction == Direction::Input ? "input" : "output",
                info->name, i, info->hostApi);
        found = i;
        // The input scan continues so that the last match wins; the output scan stops at the
        // first.
        if (direction == Direction::Output)
            break;
    }
    return found;
}

} // namespace

void setInputDevice(const QString& name)
{
    logTrace("%s: name=%s", __func__, qPrintable(name));
    const int device = deviceNamed(name, Direction::Input);
    // An unknown name leaves the current device in place.
    if (device >= 0)
        g_inputDevice = device;
}

void setOutputDevice(const QString& name)
{
    logTrace("%s: name=%s", __func__, qPrintable(name));
    const int device = deviceNamed(name, Direction::Output);
    if (device >= 0)
        g_outputDevice = device;
}

int getInputDevice()
{
    logEntry();
    return g_inputDevice;
}

int getOutputDevice()
{
    logEntry();
    return g_outputDevice;
}

QString getInputDeviceName()
{
    logEntry();
    return deviceName(g_inputDevice, "Unknown Input Device");
}

QString getOutputDeviceName()
{
    logEntry();
    return deviceName(g_outputDevice, "Unknown Output Device");
}

void setOutputVolume(double value)
{
    logTrace("%s: val=%.2lf", __func__, value);
    // Stored unclamped; the sequencer clamps each scaled sample to the 16-bit range. Relaxed order
    // is enough because no other data is published with the value.
    g_outputVolume.store(value, std::memory_order_relaxed);
}

// Called for every output sample on the audio thread: no entry trace here.
double getOutputVolume() { return g_outputVolume.load(std::memory_order_relaxed); }

void setLastReportedLatency(double seconds) { g_lastReportedLatency.store(seconds, std::memory_order_relaxed); }

double lastReportedLatency() { return g_lastReportedLatency.load(std::memory_order_relaxed); }

void setInputSensitivity(double value)
{
    logEntry();
    g_inputSensitivity.store(value, std::memory_order_relaxed);
}

double getInputSensitivity()
{
    logEntry();
    return g_inputSensitivity.load(std::memory_order_relaxed);
}

void setBackendForTesting(const Backend* backend)
{
    std::lock_guard<std::mutex> lock(audioMutex());
    // Resets the device choices and forgets registered handles without stopping or closing them;
    // PortAudio itself is not terminated.
    g_backend = backend ? backend : &kPortAudio;
    g_initialized = false;
    g_hostApiFilter = -1;
    g_inputDevice = -1;
    g_outputDevice = -1;
    g_activeAudioHandles.clear();
}

} // namespace Audio
