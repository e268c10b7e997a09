// Device choice, lists and the stream registry, over a described set of host APIs and devices.
#include "audio/Audio.h"
#include "audio/AudioSequencer.h"
#include "debug/Debugging.h"
#include "support/LogCapture.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <portaudio.h>

#include <string>
#include <vector>

namespace {

// One device of the described machine; hostApi is an index into the machine's apis, and inputs and
// outputs become its channel counts, where zero means the device cannot serve that direction.
struct Device {
    std::string name;
    int hostApi;
    int inputs;
    int outputs;
};

// defaultInput and defaultOutput are device indices, or -1 for none, copied into the host API info
// that build() produces.
struct HostApi {
    PaHostApiTypeId type;
    std::string name;
    int defaultInput;
    int defaultOutput;
};

// The described machine; the backend functions read it.
struct FakeMachine {
    // Returned by the fake init; any value other than paNoError makes Audio::initialize() fail.
    int initResult = paNoError;
    // Zero or a positive value is ignored, and the count is then the size of deviceInfos.
    int deviceCountOverride = 0; // a negative value is returned as the device count
    // What the machine-wide default device queries return; -1 is PortAudio's paNoDevice.
    int defaultInput = -1;
    int defaultOutput = -1;
    std::vector<HostApi> apis;
    std::vector<Device> devices;
    // Filled by build(); their name fields point into the strings of devices and apis, so build()
    // must run again after either vector changes.
    std::vector<PaDeviceInfo> deviceInfos;
    std::vector<PaHostApiInfo> apiInfos;
    // Records of what the backend was asked to do; stopped and closed keep the streams in call
    // order.
    int initCalls = 0;
    int terminateCalls = 0;
    std::vector<PaStream*> stopped;
    std::vector<PaStream*> closed;

    void build()
    {
        deviceInfos.clear();
        for (const auto& d : devices) {
            PaDeviceInfo info{};
            info.name = d.name.c_str();
            info.hostApi = d.hostApi;
            info.maxInputChannels = d.inputs;
            info.maxOutputChannels = d.outputs;
            deviceInfos.push_back(info);
        }
        apiInfos.clear();
        for (const auto& a : apis) {
            PaHostApiInfo info{};
            info.type = a.type;
            info.name = a.name.c_str();
            info.defaultInputDevice = a.defaultInput;
            info.defaultOutputDevice = a.defaultOutput;
            apiInfos.push_back(info);
        }
    }
};

// The backend lambdas capture nothing, so they reach the running test's machine through this
// pointer, which SetUp sets and TearDown clears.
FakeMachine* g_machine = nullptr;

// Each entry answers from g_machine; the error text is always "fake error", which the
// failed-initialisation log line shows.
const Audio::Backend kFake = {
    [] { ++g_machine->initCalls; return g_machine->initResult; },
    [] { ++g_machine->terminateCalls; return int(paNoError); },
    [](int) { return "fake error"; },
    [] { return g_machine->deviceCountOverride < 0 ? g_machine->deviceCountOverride : int(g_machine->deviceInfos.size()); },
    [](int i) -> const PaDeviceInfo* {
        // An index outside the described devices yields nullptr rather than reading past the
        // vector.
        if (i < 0 || i >= int(g_machine->deviceInfos.size()))
            return nullptr;
        return &g_machine->deviceInfos[size_t(i)];
    },
    [] { return int(g_machine->apiInfos.size()); },
    [](int i) -> const PaHostApiInfo* {
        if (i < 0 || i >= int(g_machine->apiInfos.size()))
            return nullptr;
        return &g_machine->apiInfos[size_t(i)];
    },
    [] { return g_machine->defaultInput; },
    [] { return g_machine->defaultOutput; },
    [](PaStream* s) { g_machine->stopped.push_back(s); return int(paNoError); },
    [](PaStream* s) { g_machine->closed.push_back(s); return int(paNoError); },
};

class Devices : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_machine = &machine;
        Audio::setBackendForTesting(&kFake);
        // Only the test's own sink remains, so lines holds just the messages logged during this
        // test.
        QsLogging::Logger::instance().clearDestinations();
        QsLogging::Logger::instance().addDestination(new twtest::LineSink(&lines));
        // Lowest level, so every message the tests count, down to the entry trace, reaches lines.
        debugSetLevel(LOG_TRACE_LEVEL);
    }
    void TearDown() override
    {
        Audio::setBackendForTesting(nullptr);
        QsLogging::Logger::instance().clearDestinations();
        debugSetLevel(LOG_INFO_LEVEL);
        g_machine = nullptr;
    }
    // Number of captured lines containing text as a case-sensitive substring.
    int count(const char* text) const { return lines.filter(QString::fromUtf8(text)).size(); }

    // A Linux-like machine: ALSA with "pulse" and "default", both duplex.
    void alsaMachine()
    {
        // Devices 0 ("pulse") and 1 ("default") are both on host API 0 with 32 channels each way.
        machine.apis = {{paALSA, "ALSA", 0, 0}};
        machine.devices = {{"pulse", 0, 32, 32}, {"default", 0, 32, 32}};
        machine.defaultInput = 1;
        machine.defaultOutput = 1;
        machine.build();
    }

    FakeMachine machine;
    QStringList lines;
};

TEST_F(Devices, InitializeOnceAndRetryAfterFailure)
{
    alsaMachine();
    // paNoError is 0, so this is -1, which the expected log line shows.
    machine.initResult = paNoError - 1; // any error code
    EXPECT_FALSE(Audio::initialize());
    EXPECT_EQ(count("failed to initialize portaudio (-1 : fake error)"), 1);
    // A failed start leaves no output device selected.
    EXPECT_EQ(Audio::getOutputDevice(), -1);

    machine.initResult = paNoError;
    EXPECT_TRUE(Audio::initialize());
    EXPECT_EQ(Audio::getInputDevice(), 1);
    EXPECT_EQ(Audio::getOutputDevice(), 1);
    // The closing parenthesis anchors the match to the end of the selection summary line.
    EXPECT_EQ(count("selectedInputDevice=1 selectedOutputDevice=1)"), 1);
    // type=8 is PortAudio's value for paALSA, and deviceCount is 0 because build() never sets that
    // field of PaHostApiInfo.
    EXPECT_EQ(count("detected host API (type=8 name=\"ALSA\" deviceCount=0 defaultInputDevice=0 defaultOutputDevice=0)"), 1);

    lines.clear();
    // Already initialised: init is not called again, so initCalls stays at 2 (the failed start and
    // the successful one).
    EXPECT_TRUE(Audio::initialize());
    EXPECT_EQ(machine.initCalls, 2);
    // Only the entry trace.
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains("initialize entered...")) << lines[0].toStdString();
}

TEST_F(Devices, DirectSoundDevicesAndDefaultsWin)
{
    // Both the machine-wide defaults (0, 1) and MME's defaults point at MME devices, yet
    // DirectSound's defaults, 3 ("Mic") and 2 ("Speakers"), are the ones chosen.
    machine.apis = {{paMME, "MME", 0, 1}, {paDirectSound, "Windows DirectSound", 3, 2}};
    machine.devices = {{"Mic (MME)", 0, 2, 0}, {"Speakers (MME)", 0, 0, 2}, {"Speakers", 1, 0, 2}, {"Mic", 1, 2, 0}, {"Headset", 1, 1, 2}};
    machine.defaultInput = 0;
    machine.defaultOutput = 1;
    machine.build();
    ASSERT_TRUE(Audio::initialize());
    EXPECT_EQ(Audio::getInputDevice(), 3);
    EXPECT_EQ(Audio::getOutputDevice(), 2);
    // The lists hold only DirectSound devices that have channels in that direction: inputs 3 and
    // 4, outputs 2 and 4.
    EXPECT_EQ(Audio::inputDeviceList(), QStringList({"Mic", "Headset"}));
    EXPECT_EQ(Audio::outputDeviceList(), QStringList({"Speakers", "Headset"}));
    Audio::setOutputDevice("Speakers (MME)"); // outside the filter: nothing changes
    EXPECT_EQ(Audio::getOutputDevice(), 2);
    Audio::setOutputDevice("Headset");
    // "Headset" is device 4, the only DirectSound device with both inputs and outputs.
    EXPECT_EQ(Audio::getOutputDevice(), 4);
    EXPECT_EQ(Audio::getOutputDeviceName(), "Headset");
}

TEST_F(Devices, MissingDefaultsFallBackToTheFirstEligibleDevice)
{
    // With no defaults anywhere, the first device that has input channels is "usb mic" (1), and
    // the first that has outputs is "hdmi" (0).
    machine.apis = {{paALSA, "ALSA", -1, -1}};
    machine.devices = {{"hdmi", 0, 0, 8}, {"usb mic", 0, 1, 0}, {"analog", 0, 2, 2}};
    machine.build();
    ASSERT_TRUE(Audio::initialize());
    EXPECT_EQ(Audio::getInputDevice(), 1);
    EXPECT_EQ(Audio::getOutputDevice(), 0);
    EXPECT_EQ(count("could not detect default input device, fallback: usb mic"), 1);
    EXPECT_EQ(count("could not detect default output device, fallback: hdmi"), 1);
    EXPECT_EQ(count("- analog ; hostApi=0"), 2); // listed once per direction
}

TEST_F(Devices, NoDevicesLeavesNothingSelected)
{
    machine.apis = {{paALSA, "ALSA", -1, -1}};
    machine.build();
    ASSERT_TRUE(Audio::initialize());
    EXPECT_EQ(Audio::getInputDevice(), -1);
    EXPECT_EQ(Audio::getOutputDevice(), -1);
    EXPECT_EQ(Audio::getInputDeviceName(), "Unknown Input Device");
    EXPECT_EQ(Audio::getOutputDeviceName(), "Unknown Output Device");
}

TEST_F(Devices, SameNameSelectsFirstOutputAndLastInput)
{
    machine.apis = {{paALSA, "ALSA", 0, 0}};
    // "twin" appears at 0 and 2; "Twin" at 3 differs only in case.
    machine.devices = {{"twin", 0, 2, 2}, {"other", 0, 2, 2}, {"twin", 0, 2, 2}, {"Twin", 0, 2, 2}};
    machine.defaultInput = 1;
    machine.defaultOutput = 1;
    machine.build();
    ASSERT_TRUE(Audio::initialize());
    Audio::setOutputDevice("twin");
    Audio::setInputDevice("twin");
    // Output selection keeps the first match by name, and input selection the last.
    EXPECT_EQ(Audio::getOutputDevice(), 0);
    EXPECT_EQ(Audio::getInputDevice(), 2);
    Audio::setInputDevice("TWIN"); // names are case-sensitive
    EXPECT_EQ(Audio::getInputDevice(), 2);
    EXPECT_EQ(count("setting output device to \"twin\" (id=0 hostApi=0)"), 1);
    EXPECT_EQ(count("setting input device to \"twin\" (id=2 hostApi=0)"), 1);
}

TEST_F(Devices, NegativeDeviceCountIsLoggedAndChangesNothing)
{
    alsaMachine();
    ASSERT_TRUE(Audio::initialize());
    // paNotInitialized is -10000, which the log prints as the 32-bit hex 0xffffd8f0.
    machine.deviceCountOverride = paNotInitialized;
    lines.clear();
    EXPECT_TRUE(Audio::inputDeviceList().isEmpty());
    Audio::setOutputDevice("pulse");
    EXPECT_EQ(Audio::getOutputDevice(), 1);
    // Logged once by inputDeviceList() and once by setOutputDevice(), which keeps device 1.
    EXPECT_EQ(count("Pa_CountDevices returned 0xffffd8f0"), 2);
}

TEST_F(Devices, RegistryAndShutdown)
{
    // Made-up addresses: the fake backend only records them, so they are never dereferenced.
    auto* a = reinterpret_cast<PaStream*>(0x1000);
    auto* b = reinterpret_cast<PaStream*>(0x2000);

    // Terminate before any initialisation does nothing at all.
    Audio::addActiveAudioHandle(a);
    Audio::terminate();
    EXPECT_EQ(machine.terminateCalls, 0);
    EXPECT_TRUE(machine.stopped.empty());
    Audio::delActiveAudioHandle(a);

    alsaMachine();
    ASSERT_TRUE(Audio::initialize());
    // A null stream is not registered.
    Audio::addActiveAudioHandle(nullptr);
    EXPECT_EQ(Audio::activeAudioHandleCount(), 0);
    Audio::addActiveAudioHandle(a);
    Audio::addActiveAudioHandle(b);
    Audio::delActiveAudioHandle(reinterpret_cast<PaStream*>(0x3000)); // absent: nothing changes
    EXPECT_EQ(Audio::activeAudioHandleCount(), 2);
    EXPECT_TRUE(Audio::hasActiveAudioHandle(b));

    // Each registered stream is stopped and closed in registration order, then PortAudio is
    // terminated once and the registry is emptied.
    Audio::terminate();
    EXPECT_EQ(machine.stopped, std::vector<PaStream*>({a, b}));
    EXPECT_EQ(machine.closed, std::vector<PaStream*>({a, b}));
    EXPECT_EQ(machine.terminateCalls, 1);
    EXPECT_EQ(Audio::activeAudioHandleCount(), 0);
    EXPECT_FALSE(Audio::isInitialized());

    // The next initialize starts PortAudio again.
    EXPECT_TRUE(Audio::initialize());
    // The count is 2 because terminate cleared the initialised state left by the first start.
    EXPECT_EQ(machine.initCalls, 2);
}

TEST_F(Devices, PlayWithoutDevicesGivesUpAfterFiveAttemptsAndEndsTheRun)
{
    machine.apis = {{paALSA, "ALSA", -1, -1}};
    machine.build();
    AudioSequencer seq(44100, 2);
    int finished = 0;
    QObject::connect(&seq, &AudioSequencer::finished, [&] { ++finished; });
    // The listener discards samples; only its presence makes the run need an input device.
    struct : AudioSequencerInputListener {
        void newSample(double, short) override {}
    } microphone;
    seq.addSilence(1.0, 0.0, true);
    seq.addInput(&microphone, 0.5, 0.0, true); // a run that listens needs the input device
    ASSERT_EQ(seq.prepare(), 0);
    // With no devices, opening the stream fails five times, and each failure is followed by a
    // recovery attempt.
    EXPECT_EQ(seq.play(), AudioSequencer::ResultStreamFailed);
    EXPECT_EQ(count("input device unavailable"), 1);
    EXPECT_EQ(count("output device unavailable"), 1);
    EXPECT_EQ(count("failed to open stream"), 5);
    EXPECT_EQ(count("attempting to recover audio"), 5);
    // The run is over: waiters hear about it once, and the timeline can be prepared again.
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(seq.isPlaying());
    EXPECT_EQ(seq.prepare(), 0);
    EXPECT_EQ(Audio::activeAudioHandleCount(), 0);

    // Playback alone does not ask for the microphone.
    lines.clear();
    // Empties the timeline so the second run is playback only.
    seq.clear();
    seq.addSilence(1.0, 0.0, true);
    ASSERT_EQ(seq.prepare(), 0);
    EXPECT_EQ(seq.play(), AudioSequencer::ResultStreamFailed);
    EXPECT_EQ(count("input device unavailable"), 0);
    EXPECT_EQ(count("output device unavailable"), 1);
    // finished fires once per failed run, so the count reaches 2.
    EXPECT_EQ(finished, 2);
}

} // namespace
