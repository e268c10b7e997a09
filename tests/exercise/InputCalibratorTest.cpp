// The process-wide calibrator: its meter, its calibrator with the microphone's detector
// configuration, its latency measurements, and results that reach the settings.
#include "CalibrationTestSupport.h"

#include "exercise/MicNoteInputSource.h"
#include "exercise/NoteInputManager.h"
#include "exercise/calibration/InputCalibrator.h"
#include "settings/Settings.h"

using namespace calibtest;

namespace {

// The names of a detector's heuristics in order, to compare how two detectors are set up.
std::vector<std::string> heuristicNames(const PitchDetector* d)
{
    std::vector<std::string> out;
    for (const auto& h : d->heuristics())
        out.push_back(h->name());
    return out;
}

TEST(InputCalibrator, HoldsAMeterACalibratorWithTheMicrophonesDetectorAndTheLatency)
{
    InputCalibrator* c = InputCalibrator::instance();
    ASSERT_EQ(c, InputCalibrator::instance());
    ASSERT_NE(c->inputLevelMeter(), nullptr);
    ASSERT_NE(c->calibrator(), nullptr);
    ASSERT_NE(c->latency(), nullptr);
    EXPECT_EQ(c->property("inputLevelMeter").value<QObject*>(), c->inputLevelMeter());
    EXPECT_EQ(c->property("calibrator").value<QObject*>(), c->calibrator());
    const PitchDetector* mine = c->calibrator()->detector();
    const PitchDetector* mic = NoteInputManager::instance()->micSource()->detector();
    ASSERT_TRUE(mine);
    ASSERT_TRUE(mic);
    // The calibrator has a detector of its own, not the microphone's, configured alike in chunk
    // size, sub-chunks and heuristics.
    EXPECT_NE(mine, mic);
    EXPECT_EQ(mine->chunkSize(), mic->chunkSize());
    EXPECT_EQ(mine->subChunkCount(), mic->subChunkCount());
    EXPECT_EQ(heuristicNames(mine), heuristicNames(mic));
}

TEST(InputCalibrator, ResultsReachTheSettingsAndTheMicrophone)
{
    QStringList asserted;
    // Collects failed assertion expressions in `asserted` for this test.
    debugSetAssertHandler([&asserted](const char* e, const char*, int, const char*, const QString&) { asserted << e; });
    Settings* settings = Settings::instance(); // installs itself as the place for results
    NoteInputManager::instance()->initialize();
    PitchCalibrator* calibrator = InputCalibrator::instance()->calibrator();
    // One sample into the calibrator's listener, then calibrate; the result lands both in the
    // settings and in the microphone source's detector.
    calibrator->calibrationListener()->newSample(0.0, 8192);
    calibrator->calibrate();
    EXPECT_TRUE(settings->input_mic_calibrated());
    EXPECT_DOUBLE_EQ(settings->input_mic_peak_amplitude(), 0.5);
    EXPECT_DOUBLE_EQ(NoteInputManager::instance()->micSource()->detector()->peakAmplitude(), 0.5);
    // calibrationsettings::write stores a named value and reports success; the setting reads it
    // back.
    EXPECT_TRUE(calibrationsettings::write("input_latency_ms", 104.0));
    EXPECT_DOUBLE_EQ(settings->input_latency_ms(), 104.0);
    // No learner's store in this process: every write is the store's assertion, and the values
    // hold all the same.
    EXPECT_TRUE(asserted.contains("db"));
    // Replaced before `asserted` goes out of scope, since the previous handler captured it by
    // reference; the new handler ignores assertions.
    debugSetAssertHandler([](const char*, const char*, int, const char*, const QString&) {});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
