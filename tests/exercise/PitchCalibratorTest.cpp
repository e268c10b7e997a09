// The microphone calibration: the loudest sample and what it becomes, the results it stores, a
// calibrator without a detector, and the pitch test on the virtual microphone.
#include "CalibrationTestSupport.h"

#include "exercise/calibration/PitchCalibrator.h"
#include "pitch/MicrophonePipeline.h"

#include <QSignalSpy>

using namespace calibtest;

namespace {

// The fixture's written settings, their write order and the captured log lines are what the
// assertions below read.
class PitchCalibratorTest : public CalibrationTest {};

TEST_F(PitchCalibratorTest, TheLoudestSampleBecomesThePeakAmplitude)
{
    struct Case {
        std::vector<short> samples;
        bool calibrated;
        double peakAmplitude;
    };
    // The peak is the largest absolute sample over 32768. Here 16384 gives 0.5, times 1.5 is 0.75,
    // and 8192 gives 0.25, doubled to 0.5. The value 200 gives 0.0061, below 0.01, so nothing was
    // heard and 1.0 is stored. Full scale gives 1.0, times 1.5 is 1.5, held at 1. An empty capture
    // fails like silence.
    const Case cases[] = {
        {{100, 16384, -3000}, true, 0.75}, // peak 0.5: min(1, 0.75)
        {{8192}, true, 0.5},               // peak 0.25: twice
        {{200, -150}, false, 1.0},         // peak 0.0061: nothing heard
        {{10000, -20000, 5}, true, 20000.0 / 32768.0 * 1.5},
        {{-32768}, true, 1.0}, // full scale: 1.5, limited to 1
        {{}, false, 1.0},
    };
    // A fresh calibrator and an empty written map per case mean the stored keys come from this
    // case alone.
    for (const Case& c : cases) {
        written.clear();
        PitchCalibrator calibrator;
        QSignalSpy calibrated(&calibrator, &PitchCalibrator::calibratedChanged);
        QSignalSpy progress(&calibrator, &PitchCalibrator::progressChanged);
        QSignalSpy failReason(&calibrator, &PitchCalibrator::failReasonChanged);
        for (short s : c.samples)
            calibrator.calibrationListener()->newSample(0.0, s);
        // calibrate always sets progress to 100 with one progressChanged. Success emits
        // calibratedChanged, and failure emits failReasonChanged instead.
        calibrator.calibrate();
        EXPECT_EQ(calibrator.calibrated(), c.calibrated);
        EXPECT_EQ(calibrator.progress(), 100);
        EXPECT_EQ(progress.count(), 1);
        EXPECT_EQ(calibrated.count(), c.calibrated ? 1 : 0);
        EXPECT_EQ(failReason.count(), c.calibrated ? 0 : 1);
        EXPECT_EQ(calibrator.failReason(),
                  c.calibrated ? QString() : QString("Could not detect your input.  Is the microphone working?"));
        EXPECT_EQ(written.value("input_mic_noise_floor").toDouble(), 0.0);
        EXPECT_NEAR(written.value("input_mic_peak_amplitude").toDouble(), c.peakAmplitude, 1e-9);
        EXPECT_EQ(written.value("input_mic_calibrated").toBool(), c.calibrated);
        // The last three writes must be the noise floor, then the peak, then the calibrated flag,
        // in that order.
        EXPECT_EQ(order.mid(order.size() - 3),
                  QStringList({"input_mic_noise_floor", "input_mic_peak_amplitude", "input_mic_calibrated"}));
    }
    // The -20000 sample beats the earlier 10000 by absolute value, so it is logged as the new
    // maximum.
    EXPECT_TRUE(anyLineContains(lines, "new max: 20000"));
}

TEST_F(PitchCalibratorTest, DerivedPeakAmplitudeAtItsBounds)
{
    EXPECT_EQ(PitchCalibrator::derivedPeakAmplitude(0.0), 1.0);
    EXPECT_EQ(PitchCalibrator::derivedPeakAmplitude(0.0099), 1.0);
    EXPECT_DOUBLE_EQ(PitchCalibrator::derivedPeakAmplitude(0.01), 0.02);
    EXPECT_DOUBLE_EQ(PitchCalibrator::derivedPeakAmplitude(0.4999), 0.9998);
    EXPECT_DOUBLE_EQ(PitchCalibrator::derivedPeakAmplitude(0.5), 0.75);
    EXPECT_DOUBLE_EQ(PitchCalibrator::derivedPeakAmplitude(0.7), 1.0);
}

TEST_F(PitchCalibratorTest, StartCaptureResetsAndCalibrateKeepsTheLastMaximum)
{
    PitchCalibrator calibrator;
    EXPECT_EQ(calibrator.gmnCode(), "[]");
    // Without a prior capture the maximum is 0: nothing heard.
    calibrator.calibrate();
    EXPECT_FALSE(calibrator.calibrated());
    // One sample of 12000 (about 0.37 of full scale) is enough to succeed, yet calibrate does not
    // clear the earlier reason.
    calibrator.calibrationListener()->newSample(0.0, 12000);
    calibrator.calibrate();
    EXPECT_TRUE(calibrator.calibrated());
    EXPECT_FALSE(calibrator.failReason().isEmpty()) << "the earlier failure stays until a new capture";

    QSignalSpy calibrated(&calibrator, &PitchCalibrator::calibratedChanged);
    QSignalSpy progress(&calibrator, &PitchCalibrator::progressChanged);
    // Setting calibrated to true through the property system makes the reset in startCapture a
    // real change, so it emits once more.
    calibrator.setProperty("calibrated", true);
    EXPECT_EQ(calibrated.count(), 1);
    // startCapture clears calibrated, progress, the fail reason and the listener's maximum, with
    // one calibratedChanged and one progressChanged.
    calibrator.startCapture();
    EXPECT_FALSE(calibrator.calibrated());
    EXPECT_EQ(calibrator.progress(), 0);
    EXPECT_TRUE(calibrator.failReason().isEmpty());
    EXPECT_EQ(calibrated.count(), 2);
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(calibrator.calibrationListener()->maximum(), 0);
    calibrator.stopCapture();
    calibrator.abortCalibration();
    EXPECT_TRUE(anyLineContains(lines, "abortCalibration entered"));
}

// A default-built calibrator has no detector: startTest logs that, the tester listener has none,
// and no test note is emitted.
TEST_F(PitchCalibratorTest, WithoutADetectorThePitchTestReportsNothing)
{
    PitchCalibrator calibrator;
    QSignalSpy notes(&calibrator, &PitchCalibrator::testNote);
    calibrator.startTest();
    EXPECT_TRUE(anyLineContains(lines, "no pitch detector")) << lines.join('\n').toStdString();
    EXPECT_FALSE(calibrator.testerListener()->detector());
    calibrator.stopTest();
    EXPECT_EQ(notes.count(), 0);
}

TEST_F(PitchCalibratorTest, ThePitchTestNamesWhatTheMicrophoneHears)
{
    if (!haveSound())
        GTEST_SKIP() << "no sound server (run under tools/headless)";
    // Only this calibrator gets the microphone detector. A 440 Hz sine at half scale for 1.5 s
    // goes into the virtual mic, and the test waits up to 15 s for it to be named A4.
    PitchCalibrator calibrator(createMicrophonePitchDetector());
    QStringList heard;
    QObject::connect(&calibrator, &PitchCalibrator::testNote, &calibrator,
                     [&heard](const QString& note, int octave) { heard << note + QString::number(octave); });
    calibrator.startTest();
    SinkPlayer player;
    player.play("mic", sine(440.0, 1.5, 0.5));
    EXPECT_TRUE(waitFor([&] { return heard.contains("A4"); }, 15000)) << heard.join(' ').toStdString();
    calibrator.stopTest();
    EXPECT_TRUE(anyLineContains(lines, "onNoteEvent A04"));
}

TEST_F(PitchCalibratorTest, CalibratesOnTheMicrophone)
{
    if (!haveSound())
        GTEST_SKIP() << "no sound server (run under tools/headless)";
    PitchCalibrator calibrator;
    // A capture the sound server starved (its stream never started) is tried once more.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        calibrator.startCapture();
        SinkPlayer player;
        player.play("mic", sine(330.0, 1.0, 0.25));
        if (waitFor([&] { return calibrator.calibrationListener()->maximum() > 8000; }, 10000))
            break;
        calibrator.stopCapture();
    }
    // The predicate is never true, so this call simply waits 300 ms while more samples arrive
    // before calibrate reads the maximum.
    waitFor([] { return false; }, 300);
    calibrator.calibrate();
    calibrator.stopCapture();
    EXPECT_TRUE(calibrator.calibrated());
    // A quarter of full scale comes back as about a quarter: twice that is stored.
    EXPECT_NEAR(written.value("input_mic_peak_amplitude").toDouble(), 0.5, 0.03);
}

} // namespace

// The tests spin the event loop through processEvents and waitFor, which needs this application
// object to exist first.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
