// The settings object on a real store: first load, stored values, texts that do not convert, a
// store that refuses writes, and what each audio setting drives.
#include "SettingsTestSupport.h"

#include "audio/Audio.h"
#include "exercise/ImitationQuestionEngine.h"
#include "exercise/KeyboardNoteInputSource.h"
#include "exercise/MicNoteInputSource.h"
#include "exercise/NoteInput.h"
#include "exercise/NoteInputManager.h"
#include "pitch/MicrophonePipeline.h"
#include "score/PlaybackInstrument.h"
#include "settings/SettingText.h"
#include "settings/Settings.h"

#include <QMetaProperty>

#include <QSignalSpy>

using namespace settingstest;

namespace {

// The fixture supplies the store db, the captured log lines, the stored rows, the recorded
// assertions, refuseWrites and exec.
class SettingsTest : public StoreTest {};

// The property names in the order load is expected to reset them. The first-load test requires
// each reset line to come after the previous name's, and a property left out of this list is
// simply not checked.
const char* const kNames[] = {
    "output_device",
    "output_volume",
    "input_device",
    "input_sensitivity",
    "input_mic_noise_floor",
    "input_mic_peak_amplitude",
    "input_mic_calibrated",
    "input_default_clapping",
    "input_default_playing",
    "input_default_singing",
    "input_detector",
    "input_latency_ms",
    "tap_latency_ms",
    "playback_instrument",
    "voice_range_low",
    "voice_range_high",
};

// The result of initialize is ignored so that the test runs with or without a sound device. The
// devices read here must still be selected after load, because the default rows hold only
// placeholders that name no device.
TEST_F(SettingsTest, FirstLoadStoresEveryDefaultAndKeepsTheAudioDevices)
{
    (void)Audio::initialize(); // the devices the audio layer chose itself, when there is sound
    const int output = Audio::getOutputDevice();
    const int input = Audio::getInputDevice();

    Settings settings(&db);
    settings.load();

    // The default texts are stored as written, not passed through toText. That is why the noise
    // floor and peak amplitude rows read "0.00" and "1.00" while toText(0.0) would give "0".
    const QMap<QString, QString> expected = {
        {"output_device", "<defaultOutputDevice>"},
        {"output_volume", "0.9"},
        {"input_device", "<defaultInputDevice>"},
        {"input_sensitivity", "0.9"},
        {"input_mic_noise_floor", "0.00"},
        {"input_mic_peak_amplitude", "1.00"},
        {"input_mic_calibrated", "false"},
        {"input_default_clapping", "keyboard"},
        {"input_default_playing", "mic"},
        {"input_default_singing", "mic"},
        {"input_detector", "tracker"},
        {"input_latency_ms", "0"},
        {"tap_latency_ms", "0"},
        {"playback_instrument", "0"},
        {"voice_range_low", "0"},
        {"voice_range_high", "0"},
    };
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(settings.defaults(), expected);
    EXPECT_EQ(Audio::getOutputDevice(), output);
    EXPECT_EQ(Audio::getInputDevice(), input);
    // Load also pushes the defaults to the audio layer, not only into the properties.
    EXPECT_DOUBLE_EQ(Audio::getOutputVolume(), 0.9);
    EXPECT_DOUBLE_EQ(Audio::getInputSensitivity(), 0.9);
    EXPECT_DOUBLE_EQ(settings.input_mic_peak_amplitude(), 1.0);
    EXPECT_EQ(settings.input_detector(), "tracker");
    // Loaded in declaration order, each one reset to its default and then reported.
    int last = -1;
    for (const char* name : kNames) {
        const QString line = QString("resetting property to default %1 = ").arg(name);
        int at = -1;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(line)) {
                at = i;
                break;
            }
        EXPECT_GT(at, last) << name;
        last = at;
    }
    // The loaded lines print doubles with six decimals and booleans as 0 or 1, unlike the stored
    // text.
    EXPECT_TRUE(anyLineContains(lines, "loaded property output_volume = 0.900000"));
    EXPECT_TRUE(anyLineContains(lines, "loaded property input_mic_calibrated = 0"));
    EXPECT_TRUE(anyLineContains(lines, "loaded property input_default_clapping = keyboard"));
    EXPECT_TRUE(assertions().isEmpty()) << assertions().join(", ").toStdString();

    // A second start reads the same rows back and writes them unchanged.
    lines.clear();
    // A second object on the same store finds every row already present, so nothing is reset and
    // the rows are written back unchanged.
    Settings again(&db);
    again.load();
    EXPECT_EQ(rows(), expected);
    EXPECT_FALSE(anyLineContains(lines, "resetting property to default"));
}

// Stored rows written before load override the defaults and reach the audio layer. The input
// latency may be fractional and the tap latency negative.
TEST_F(SettingsTest, StoredValuesAreLoadedAndApplied)
{
    ASSERT_EQ(db.saveSetting("output_volume", "0.25"), edufrmwk::RC_OK);
    ASSERT_EQ(db.saveSetting("input_sensitivity", "0.4"), edufrmwk::RC_OK);
    ASSERT_EQ(db.saveSetting("input_mic_calibrated", "true"), edufrmwk::RC_OK);
    ASSERT_EQ(db.saveSetting("input_mic_peak_amplitude", "0.5"), edufrmwk::RC_OK);
    ASSERT_EQ(db.saveSetting("input_detector", "classic"), edufrmwk::RC_OK);
    ASSERT_EQ(db.saveSetting("input_latency_ms", "104.5"), edufrmwk::RC_OK);
    ASSERT_EQ(db.saveSetting("tap_latency_ms", "-20"), edufrmwk::RC_OK);
    Settings settings(&db);
    settings.load();
    EXPECT_DOUBLE_EQ(settings.output_volume(), 0.25);
    EXPECT_DOUBLE_EQ(Audio::getOutputVolume(), 0.25);
    EXPECT_DOUBLE_EQ(Audio::getInputSensitivity(), 0.4);
    EXPECT_TRUE(settings.input_mic_calibrated());
    EXPECT_DOUBLE_EQ(settings.input_mic_peak_amplitude(), 0.5);
    EXPECT_EQ(settings.input_detector(), "classic");
    EXPECT_DOUBLE_EQ(settings.input_latency_ms(), 104.5);
    EXPECT_DOUBLE_EQ(settings.tap_latency_ms(), -20.0);
    EXPECT_EQ(rows().value("output_volume"), "0.25");
    EXPECT_TRUE(anyLineContains(lines, "loaded property input_mic_calibrated = 1"));
    EXPECT_TRUE(anyLineContains(lines, "loaded property input_detector = classic"));
}

// Each refused text is logged as a WARN naming the property and the text, its row is rewritten
// with the default text, and the property takes its default. A text of the right type but outside
// its range counts as refused: a volume of 7, a sensitivity of -0.3, a peak amplitude of 0, an
// input latency of -40, program 128, key 300.
TEST_F(SettingsTest, StoredTextsThatDoNotConvertFallBackToTheDefault)
{
    struct Case {
        const char* name;
        const char* stored;
        const char* storedAfter;
    };
    const Case cases[] = {
        {"output_volume", "loud", "0.9"},
        {"output_volume", "7", "0.9"}, // beyond full scale
        {"input_sensitivity", "-0.3", "0.9"},
        {"input_mic_peak_amplitude", "0", "1.00"}, // would divide the signal by zero
        {"input_mic_noise_floor", "nan", "0.00"},
        {"input_mic_calibrated", "maybe", "false"},
        {"input_detector", "neural", "tracker"},
        {"input_latency_ms", "-40", "0"}, // a round trip is never negative
        {"tap_latency_ms", "", "0"},
        {"playback_instrument", "128", "0"}, // General MIDI has programs 0-127
        {"playback_instrument", "-1", "0"},
        {"playback_instrument", "flute", "0"},
        {"playback_instrument", "73.5", "0"},
        {"voice_range_low", "E2", "0"}, // MIDI keys, not names
        {"voice_range_high", "300", "0"},
    };
    for (const Case& c : cases) {
        // The log is cleared so that the warning search sees only this load. Rows rewritten by
        // earlier cases stay in the store for later ones.
        lines.clear();
        ASSERT_EQ(db.saveSetting(c.name, c.stored), edufrmwk::RC_OK);
        Settings settings(&db);
        settings.load();
        EXPECT_EQ(rows().value(c.name), c.storedAfter) << c.name << " = " << c.stored;
        const QString warn = QString("stored text of %1 does not convert: \"%2\"; using its default").arg(c.name, c.stored);
        EXPECT_TRUE(anyLineContains(lines, warn)) << c.name << " = " << c.stored;
        EXPECT_TRUE(linesWith(lines, warn).contains("WARN")) << linesWith(lines, warn).toStdString();
        // The default text is converted with the property's own meta type, just as load converts
        // it, so that the comparison uses the same type.
        const QMetaObject* meta = settings.metaObject();
        const int type = meta->property(meta->indexOfProperty(c.name)).userType();
        EXPECT_EQ(settings.property(c.name), *settingtext::fromText(type, settings.defaultText(c.name))) << c.name;
    }
    // After the last volume and instrument cases, the audio layer and the rendering are left on
    // their defaults.
    EXPECT_DOUBLE_EQ(Audio::getOutputVolume(), 0.9);
    EXPECT_EQ(playbackinstrument::program(), playbackinstrument::kDefaultProgram);
    EXPECT_TRUE(assertions().isEmpty()) << assertions().join(", ").toStdString();
}

// The instrument of score playback: a stored program is loaded and reaches the score's
// rendering; a new one is stored and takes effect at once; a number that is no General MIDI
// program is refused and the current instrument kept.
TEST_F(SettingsTest, PlaybackInstrumentDrivesTheScoreRendering)
{
    // A stored program reaches the rendering on load. A program written later through setProperty,
    // as a page does, is stored and signalled once.
    ASSERT_EQ(db.saveSetting("playback_instrument", "52"), edufrmwk::RC_OK);
    Settings settings(&db);
    settings.load();
    EXPECT_EQ(settings.playback_instrument(), 52);
    EXPECT_EQ(playbackinstrument::program(), 52);
    EXPECT_TRUE(anyLineContains(lines, "loaded property playback_instrument = 52"));

    QSignalSpy changed(&settings, &Settings::changed_playback_instrument);
    EXPECT_TRUE(settings.setProperty("playback_instrument", 73)); // as the page writes it
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rows().value("playback_instrument"), "73");
    EXPECT_EQ(playbackinstrument::program(), 73);

    // Each out-of-range program is refused with a WARN. The property, the row and the rendering
    // keep 73.
    for (int bad : {128, -1, 1000}) {
        lines.clear();
        settings.set_playback_instrument(bad);
        EXPECT_EQ(settings.playback_instrument(), 73) << bad;
        EXPECT_EQ(rows().value("playback_instrument"), "73") << bad;
        EXPECT_EQ(playbackinstrument::program(), 73) << bad;
        const QString warn = QString("playback instrument %1 is not a General MIDI program; keeping 73").arg(bad);
        EXPECT_TRUE(linesWith(lines, warn).contains("WARN")) << lines.join('\n').toStdString();
    }
    // The signal count is still 1, so a refused program emits no change.
    EXPECT_EQ(changed.count(), 1);
    settings.set_playback_instrument(0);
    EXPECT_EQ(playbackinstrument::program(), 0);
}

// The slot reads the row at the moment of the signal, which proves the value is stored before
// changed_output_volume is emitted. A listener that rereads the store would otherwise see the old
// text.
TEST_F(SettingsTest, ASetterStoresNotifiesAndApplies)
{
    Settings settings(&db);
    settings.load();
    QSignalSpy changed(&settings, &Settings::changed_output_volume);
    QString storedWhenNotified;
    QObject::connect(&settings, &Settings::changed_output_volume, [&] { storedWhenNotified = rows().value("output_volume"); });
    settings.set_output_volume(0.5);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(storedWhenNotified, "0.5"); // stored before the change is announced
    EXPECT_EQ(rows().value("output_volume"), "0.5");
    EXPECT_DOUBLE_EQ(Audio::getOutputVolume(), 0.5);
    EXPECT_TRUE(anyLineContains(lines, "saved property output_volume = 0.5"));
    EXPECT_TRUE(anyLineContains(lines, "setOutputVolume entered"));

    // The same through the property system, as a page writes it.
    EXPECT_TRUE(settings.setProperty("input_sensitivity", 0.3));
    EXPECT_EQ(rows().value("input_sensitivity"), "0.3");
    EXPECT_DOUBLE_EQ(Audio::getInputSensitivity(), 0.3);
    EXPECT_TRUE(settings.setProperty("input_mic_calibrated", true));
    EXPECT_EQ(rows().value("input_mic_calibrated"), "true");

    // A value beyond the range is limited, with a WARN.
    lines.clear();
    // An over-range volume is clamped to 1 instead of refused, so the row reads "1" and the log
    // names both values.
    settings.set_output_volume(3.0);
    EXPECT_DOUBLE_EQ(settings.output_volume(), 1.0);
    EXPECT_EQ(rows().value("output_volume"), "1");
    EXPECT_TRUE(anyLineContains(lines, "output_volume = 3 is above its range; using 1"));

    // An unknown detector is refused and the stored one kept.
    QSignalSpy detector(&settings, &Settings::changed_input_detector);
    // An unknown detector is refused without a signal, while a known one is stored and signalled
    // once.
    settings.set_input_detector("neural");
    EXPECT_EQ(settings.input_detector(), "tracker");
    EXPECT_EQ(rows().value("input_detector"), "tracker");
    EXPECT_EQ(detector.count(), 0);
    settings.set_input_detector("classic");
    EXPECT_EQ(rows().value("input_detector"), "classic");
    EXPECT_EQ(detector.count(), 1);
}

// The setters work without load. An unknown device name leaves the audio layer's device as it was,
// yet the name is still stored and a not-found line is logged.
TEST_F(SettingsTest, AnUnknownDeviceKeepsTheAudioLayersChoice)
{
    (void)Audio::initialize();
    const int output = Audio::getOutputDevice();
    const int input = Audio::getInputDevice();
    Settings settings(&db);
    settings.set_output_device("No Such Speaker");
    settings.set_input_device("No Such Microphone");
    EXPECT_EQ(Audio::getOutputDevice(), output);
    EXPECT_EQ(Audio::getInputDevice(), input);
    EXPECT_EQ(rows().value("output_device"), "No Such Speaker"); // it may come back later
    EXPECT_TRUE(anyLineContains(lines, "output device \"No Such Speaker\" not found"));
    EXPECT_TRUE(anyLineContains(lines, "input device \"No Such Microphone\" not found"));

    // The placeholder names no device and is not worth a warning.
    lines.clear();
    // The placeholder neither logs a warning nor changes the selected device.
    settings.set_output_device("<defaultOutputDevice>");
    EXPECT_FALSE(anyLineContains(lines, "not found"));
    EXPECT_EQ(Audio::getOutputDevice(), output);
}

// With writes refused, the setter still changes the property, emits once and applies the volume.
// Only the row keeps its old "0.9", and the failure is logged as an ERROR rather than raised as an
// assertion.
TEST_F(SettingsTest, ARefusedWriteIsLoggedAndTheValueHoldsForThisRun)
{
    Settings settings(&db);
    settings.load();
    refuseWrites();
    lines.clear();
    QSignalSpy changed(&settings, &Settings::changed_output_volume);
    settings.set_output_volume(0.4);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(settings.output_volume(), 0.4);
    EXPECT_DOUBLE_EQ(Audio::getOutputVolume(), 0.4);
    EXPECT_EQ(rows().value("output_volume"), "0.9");
    const QString error = linesWith(lines, "unable to save setting output_volume to database");
    EXPECT_TRUE(error.contains("ERROR")) << lines.join('\n').toStdString();
    EXPECT_TRUE(assertions().isEmpty()) << assertions().join(", ").toStdString();

    // Loading over a store that refuses every write applies the defaults all the same.
    exec("DELETE FROM settings");
    Settings fresh(&db);
    fresh.load();
    EXPECT_DOUBLE_EQ(fresh.output_volume(), 0.9);
    EXPECT_DOUBLE_EQ(Audio::getOutputVolume(), 0.9);
    EXPECT_TRUE(assertions().isEmpty()) << assertions().join(", ").toStdString();
}

// A Settings built without a store records an assertion mentioning "db" on each access, yet the
// setter still applies the volume. The list is cleared so that load's own assertion is checked on
// its own.
TEST_F(SettingsTest, WithoutAStoreEveryAccessIsAnAssertion)
{
    // No framework store exists in this process.
    Settings settings;
    settings.set_output_volume(0.6);
    EXPECT_TRUE(assertions().contains("db"));
    EXPECT_DOUBLE_EQ(Audio::getOutputVolume(), 0.6);
    assertions().clear();
    settings.load();
    EXPECT_TRUE(assertions().contains("db"));
}

TEST_F(SettingsTest, InputSettingsDriveTheNoteInput)
{
    NoteInputManager* mgr = NoteInputManager::instance();
    mgr->initialize();
    // Selecting the mic for clapping first proves that the keyboard seen after load comes from the
    // stored default.
    ASSERT_TRUE(mgr->selectSource("clapping", "mic"));
    Settings settings(&db);
    settings.load();
    // The first start makes the keyboard the clapping default; singing and playing hear the mic.
    EXPECT_EQ(mgr->clappingInput()->activeSource(), mgr->keyboardSource());
    EXPECT_EQ(mgr->singingInput()->activeSource(), mgr->micSource());
    EXPECT_EQ(mgr->playingInput()->activeSource(), mgr->micSource());

    // A default naming a source the input does not hold keeps the active one, with a WARN; the
    // text stays stored (a later version may offer that source).
    struct Case {
        const char* mode;
        const char* source;
    };
    // A warning counts if it names the unknown source or says "not a source".
    for (const Case& c : {Case{"singing", "keyboard"}, Case{"playing", "midi"}, Case{"clapping", "voice"}}) {
        lines.clear();
        NoteInputSource* before = mgr->input(c.mode)->activeSource();
        settings.setProperty((QString("input_default_") + c.mode).toLatin1(), QString(c.source));
        EXPECT_EQ(mgr->input(c.mode)->activeSource(), before) << c.mode << " " << c.source;
        EXPECT_EQ(rows().value(QString("input_default_") + c.mode), c.source);
        bool warned = false;
        for (const QString& l : lines)
            warned |= l.contains("WARN") && (l.contains(c.source) || l.contains("not a source"));
        EXPECT_TRUE(warned) << c.mode << " " << c.source << "\n"
                            << lines.join('\n').toStdString();
    }
    EXPECT_TRUE(assertions().isEmpty()) << assertions().join(", ").toStdString();
    // A valid default switches the active source at once.
    settings.set_input_default_clapping("mic");
    EXPECT_EQ(mgr->clappingInput()->activeSource(), mgr->micSource());

    // The calibration values reach the microphone's detector, the latencies the sources.
    settings.set_input_mic_peak_amplitude(0.5);
    settings.set_input_mic_noise_floor(0.02);
    EXPECT_DOUBLE_EQ(mgr->micSource()->detector()->peakAmplitude(), 0.5);
    EXPECT_DOUBLE_EQ(mgr->micSource()->detector()->noiseFloor(), 0.02);
    // The mic source's latency is the setting minus the latency last reported by the audio layer:
    // 0.112 s minus 0.0435 s gives 0.0685 s. The tap latency is only converted to seconds, so -15
    // ms gives -0.015 s.
    Audio::setLastReportedLatency(0.0435);
    settings.set_input_latency_ms(112.0);
    EXPECT_NEAR(mgr->micSource()->latency(), 0.112 - 0.0435, 1e-12);
    settings.set_input_detector("classic");
    EXPECT_EQ(microphoneInputDetector(*mgr->micSource()->detector()), InputDetector::Classic);
    settings.set_input_detector("tracker");
    EXPECT_EQ(microphoneInputDetector(*mgr->micSource()->detector()), InputDetector::Tracker);
    settings.set_tap_latency_ms(-15.0);
    EXPECT_NEAR(mgr->keyboardSource()->latency(), -0.015, 1e-12);
    // The voice range reaches the imitation questions once both ends are measured.
    settings.set_voice_range_low(40);
    EXPECT_FALSE(ImitationQuestionEngine::voiceRange().measured());
    settings.set_voice_range_high(64);
    EXPECT_EQ(ImitationQuestionEngine::voiceRange().low, 40);
    EXPECT_EQ(ImitationQuestionEngine::voiceRange().high, 64);
    EXPECT_EQ(rows().value("voice_range_high"), "64");
    settings.set_voice_range_low(0);
    settings.set_voice_range_high(0);
    EXPECT_FALSE(ImitationQuestionEngine::voiceRange().measured());
    // These process-wide latencies are reset so that later tests start from zero.
    Audio::setLastReportedLatency(0.0);
    settings.set_input_latency_ms(0.0);
    settings.set_tap_latency_ms(0.0);
}

TEST(SettingsInstance, OneObjectForTheWholeProcess)
{
    // Every call returns the same non-null object.
    EXPECT_EQ(Settings::instance(), Settings::instance());
    EXPECT_NE(Settings::instance(), nullptr);
}

} // namespace
