// The process-wide audio layer over PortAudio: initialisation, device choice and lists, output
// volume, input sensitivity and the registry of open streams. Free functions over one set of
// file-scope variables; the only place that initialises and terminates PortAudio.
#pragma once

#include <QString>
#include <QStringList>

typedef void PaStream;
struct PaDeviceInfo;
struct PaHostApiInfo;

namespace Audio {

// Initialises PortAudio once and chooses the default devices; true when initialised.
// Later calls return true at once.
[[nodiscard]] bool initialize();
// Closes every registered stream and terminates PortAudio, when initialised.
void terminate();
bool isInitialized();

// Stops and closes every registered stream; errors are ignored.
void closeAllStreams();
void addActiveAudioHandle(PaStream* handle);
void delActiveAudioHandle(PaStream* handle);
int activeAudioHandleCount();
bool hasActiveAudioHandle(PaStream* handle);

QStringList inputDeviceList();
QStringList outputDeviceList();
// Exact, case-sensitive name; with several devices of that name the last one wins.
void setInputDevice(const QString& name);
// Exact, case-sensitive name; with several devices of that name the first one wins.
void setOutputDevice(const QString& name);
int getInputDevice();
int getOutputDevice();
QString getInputDeviceName();
QString getOutputDeviceName();

// Gain multiplied into every output sample by the sequencer callback; stored unclamped.
// Lock-free: read on the audio thread for every sample.
void setOutputVolume(double value);
double getOutputVolume();
void setInputSensitivity(double value);
double getInputSensitivity();

// The input plus output latency (s) PortAudio reported for the stream opened last; 0 before the
// first. The sequencer's timeline already allows for it; what a measured round trip exceeds it
// by is what the note input still has to correct.
void setLastReportedLatency(double seconds);
double lastReportedLatency();

// The PortAudio calls the layer makes. Tests replace them to describe host APIs and devices;
// passing null restores PortAudio itself. Also resets the layer to its initial state.
struct Backend {
    int (*initialize)();
    int (*terminate)();
    const char* (*errorText)(int code);
    int (*deviceCount)();
    const PaDeviceInfo* (*deviceInfo)(int index);
    int (*hostApiCount)();
    const PaHostApiInfo* (*hostApiInfo)(int index);
    int (*defaultInputDevice)();
    int (*defaultOutputDevice)();
    int (*stopStream)(PaStream* stream);
    int (*closeStream)(PaStream* stream);
};
void setBackendForTesting(const Backend* backend);

} // namespace Audio
