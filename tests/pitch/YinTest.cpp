// The YIN estimator on tones across the sung and played range, on noise and on silence.
#include "pitch/YinEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kRate = 11025;
constexpr double kPi = 3.14159265358979323846;

std::vector<double> tone(double frequency, int length, int harmonics)
{
    std::vector<double> out(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        double v = 0;
        for (int k = 1; k <= harmonics; ++k)
            if (k * frequency < kRate / 2)
                v += std::sin(2 * kPi * k * frequency * i / kRate + 0.3 * k) / k;
        out[static_cast<size_t>(i)] = 0.3 * v;
    }
    return out;
}

TEST(Yin, FindsTheFundamentalAcrossTheRange)
{
    struct Case {
        double frequency;
        int harmonics;
    };
    // C2 (a low cello or bass voice) to E6 (a high flute), pure and rich.
    const Case cases[] = {{65.41, 6}, {110.0, 1}, {146.83, 8}, {261.63, 5}, {440.0, 1}, {587.33, 4}, {880.0, 3}, {1318.5, 2}};
    YinEstimator yin;
    for (const Case& c : cases) {
        const std::vector<double> x = tone(c.frequency, yin.frameLength(), c.harmonics);
        const YinResult r = yin.estimate(x.data());
        ASSERT_GT(r.frequency, 0) << c.frequency;
        EXPECT_NEAR(12 * std::log2(r.frequency / c.frequency), 0.0, 0.15) << c.frequency << " Hz read as " << r.frequency;
        EXPECT_LT(r.aperiodicity, 0.1) << c.frequency;
    }
}

TEST(Yin, APeriodLongerThanTheRangeHasNoPitch)
{
    // The mains' hum at 50 Hz (or a growl below the lowest voice) has its dip beyond the longest
    // lag: the difference still falls there, and the estimator must not read the edge of its
    // range as a pitch. A tone just inside the range still has its own.
    YinEstimator yin;
    for (const double frequency : {50.0, 40.0}) {
        const std::vector<double> x = tone(frequency, yin.frameLength(), 5);
        EXPECT_EQ(yin.estimate(x.data()).frequency, 0) << frequency << " Hz";
    }
    const std::vector<double> x = tone(62.0, yin.frameLength(), 5);
    EXPECT_NEAR(yin.estimate(x.data()).frequency, 62.0, 0.5);
}

TEST(Yin, NoiseIsAperiodicAndSilenceHasNoPitch)
{
    YinEstimator yin;
    std::vector<double> x(static_cast<size_t>(yin.frameLength()));
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 0.1);
    for (double& v : x)
        v = noise(rng);
    EXPECT_GT(yin.estimate(x.data()).aperiodicity, 0.3);

    std::fill(x.begin(), x.end(), 0.0);
    const YinResult silent = yin.estimate(x.data());
    EXPECT_EQ(silent.frequency, 0);
    EXPECT_EQ(silent.aperiodicity, 1);
}

TEST(Yin, UpdatingFrameByFrameGivesWhatComputingAnewGives)
{
    // A gliding tone with noise, read in frames 64 samples apart, as the tracker reads it.
    YinEstimator updated;
    YinEstimator fresh;
    const int hop = 64;
    std::vector<double> x(static_cast<size_t>(updated.frameLength() + 200 * hop));
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 0.01);
    double phase = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        phase += 2 * kPi * (150.0 + 0.05 * static_cast<double>(i)) / kRate;
        x[i] = 0.4 * std::sin(phase) + 0.2 * std::sin(2 * phase) + noise(rng);
    }
    for (int k = 0; k < 200; ++k) {
        const double* frame = x.data() + k * hop;
        const YinResult a = updated.estimate(frame, k == 0 ? 0 : hop);
        const YinResult b = fresh.estimate(frame);
        ASSERT_NEAR(a.frequency, b.frequency, 1e-6 * b.frequency) << k;
        ASSERT_NEAR(a.aperiodicity, b.aperiodicity, 1e-9) << k;
    }
}

} // namespace
