// The input level meter: its reports on fed samples, meters that run side by side, and a real
// capture from the virtual microphone.
#include "CalibrationTestSupport.h"

#include "exercise/calibration/InputLevelMeter.h"

#include <QSignalSpy>

using namespace calibtest;

namespace {

class InputLevelMeterTest : public CalibrationTest {};

std::vector<double> levels(const QSignalSpy& spy)
{
    std::vector<double> out;
    for (const QList<QVariant>& args : spy)
        out.push_back(args.at(0).toDouble());
    return out;
}

TEST_F(InputLevelMeterTest, ReportsEvery250SamplesTheMeanOfTheSamplesBetween)
{
    InputLevelMeter meter;
    QSignalSpy spy(&meter, &InputLevelMeter::newInputLevel);
    // The first sample reports the empty sum; then 249 samples add up, the 250th reports.
    for (int i = 0; i < 250 * 4; ++i)
        meter.newSample(0.0, i < 250 ? short(16384) : short(-32767));
    const std::vector<double> got = levels(spy);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_DOUBLE_EQ(got[0], 0.0);
    EXPECT_NEAR(got[1], 249.0 * 16384.0 / 32767.0 / 250.0, 1e-12);
    EXPECT_NEAR(got[2], 249.0 / 250.0, 1e-12); // full scale: just under 1
    EXPECT_NEAR(got[3], 249.0 / 250.0, 1e-12);
}

TEST_F(InputLevelMeterTest, TwoMetersKeepTheirOwnSums)
{
    InputLevelMeter loud;
    InputLevelMeter silent;
    QSignalSpy loudSpy(&loud, &InputLevelMeter::newInputLevel);
    QSignalSpy silentSpy(&silent, &InputLevelMeter::newInputLevel);
    for (int i = 0; i < 1000; ++i) {
        loud.newSample(0.0, short(32767));
        silent.newSample(0.0, short(0));
        if (i % 3 == 0)
            silent.newSample(0.0, short(0)); // a stream with other buffer sizes
    }
    for (double level : levels(silentSpy))
        EXPECT_EQ(level, 0.0);
    const std::vector<double> got = levels(loudSpy);
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_NEAR(got[i], 249.0 / 250.0, 1e-12);
}

TEST_F(InputLevelMeterTest, HearsTheMicrophone)
{
    if (!haveSound())
        GTEST_SKIP() << "no sound server (run under tools/headless)";
    InputLevelMeter meter;
    std::vector<double> got;
    QObject::connect(
        &meter, &InputLevelMeter::newInputLevel, &meter, [&got](double level) { got.push_back(level); },
        Qt::QueuedConnection);
    meter.start();
    ASSERT_TRUE(waitFor([&] { return got.size() > 50; }, 10000)) << "no levels from the capture";
    {
        SinkPlayer player;
        player.play("mic", sine(440.0, 1.5, 0.5));
        // A report whose window straddles the tone's start is lower than the tone's level: wait for
        // a run of whole windows inside the tone (0.1 s of it) before the tone stops.
        ASSERT_TRUE(waitFor([&] {
            return std::count_if(got.begin(), got.end(), [](double l) { return l > 0.2; }) >= 18;
        },
                            10000))
            << "the tone never showed";
    }
    meter.stop();
    EXPECT_TRUE(anyLineContains(lines, "start"));
    EXPECT_TRUE(anyLineContains(lines, "stop"));
    // The mean of |sin| at half scale is 0.5 x 2/pi = 0.318.
    const double top = *std::max_element(got.begin(), got.end());
    EXPECT_NEAR(top, 0.318, 0.05);
    const size_t count = got.size();
    waitFor([] { return false; }, 300);
    EXPECT_LE(got.size(), count + 30) << "reports went on after stop";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
