// The salience of a key's partials in the recent signal: which key sounds, what two keys share,
// and which frames the kept samples can give.
#include "pitch/HarmonicSalience.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kRate = 11025;
constexpr double kPi = 3.14159265358979323846;

// A tone of six partials on key, then on next from `change` seconds.
void play(HarmonicSalience& salience, double key, double next, double change, double seconds)
{
    double phase = 0;
    for (int i = 0; i < static_cast<int>(seconds * kRate); ++i) {
        const double t = i / kRate;
        phase += 2 * kPi * 440.0 * std::pow(2.0, ((t < change ? key : next) - 69) / 12) / kRate;
        double v = 0;
        for (int k = 1; k <= 6; ++k)
            v += std::sin(k * phase) / k;
        salience.add(0.2 * v);
    }
}

} // namespace

TEST(HarmonicSalience, TheSoundingKeyStandsOutAgainstItsNeighbours)
{
    HarmonicSalience salience(kRate, 1024, 0.8);
    play(salience, 57, 59, 0.5, 1.0);
    const double step = 0.05;
    // A3 until 0.5 s, B3 after it: the kept 0.8 s reach back to 0.2 s.
    const std::vector<SaliencePoint> rising = salience.contrast(0.0, 1.0, step, 59, 57);
    ASSERT_FALSE(rising.empty());
    EXPECT_GE(rising.front().time, 0.2 + 512 / kRate - 1e-9);
    EXPECT_LE(rising.back().time, 1.0 - 512 / kRate + 1e-9);
    for (const SaliencePoint& p : rising) {
        if (p.time < 0.4) {
            EXPECT_LT(p.salience, -20) << p.time;
        } else if (p.time > 0.6) {
            EXPECT_GT(p.salience, 20) << p.time;
        }
    }
    // Against each other the two keys mirror.
    const std::vector<SaliencePoint> falling = salience.contrast(0.0, 1.0, step, 57, 59);
    ASSERT_EQ(falling.size(), rising.size());
    for (size_t i = 0; i < rising.size(); ++i)
        EXPECT_NEAR(falling[i].salience, -rising[i].salience, 1e-6);
    // A key a semitone away from the one sounding hears little of it.
    const std::vector<SaliencePoint> b = salience.series(0.7, 0.9, step, 59);
    const std::vector<SaliencePoint> c = salience.series(0.7, 0.9, step, 60, 59);
    ASSERT_EQ(b.size(), c.size());
    ASSERT_FALSE(b.empty());
    for (size_t i = 0; i < b.size(); ++i)
        EXPECT_GT(b[i].salience - c[i].salience, 20);
}

TEST(HarmonicSalience, SharedPartialsCountForNeitherKey)
{
    HarmonicSalience salience(kRate, 1024, 0.8);
    play(salience, 57, 57, 0, 0.5);
    // Every partial of the octave above is one of the key's own: nothing is left to compare.
    EXPECT_TRUE(salience.contrast(0.1, 0.4, 0.05, 69, 57).empty());
    EXPECT_TRUE(salience.series(0.1, 0.4, 0.05, 69, 57).empty());
    // Of the octave below, only the odd partials are its own: they are not heard in A3, and
    // A3 has no partial of its own left to stand against them.
    const std::vector<SaliencePoint> own = salience.series(0.1, 0.4, 0.05, 57);
    const std::vector<SaliencePoint> below = salience.series(0.1, 0.4, 0.05, 45, 57);
    ASSERT_FALSE(below.empty());
    ASSERT_EQ(below.size(), own.size());
    for (size_t i = 0; i < below.size(); ++i)
        EXPECT_GT(own[i].salience - below[i].salience, 20) << below[i].time;
    EXPECT_TRUE(salience.contrast(0.1, 0.4, 0.05, 45, 57).empty());
    // After reset nothing is kept.
    salience.reset();
    EXPECT_TRUE(salience.series(0.0, 0.5, 0.05, 57).empty());
}

TEST(HarmonicSalience, EachFrameIsAMixOfTwoSoundsHeardAlone)
{
    // A3 alone, then C#4 at half its later strength joins it, then C#4 alone. Against the two
    // spectra heard alone, C#4's share of each frame: nothing, a half, all of it.
    HarmonicSalience salience(kRate, 1024, 0.8);
    double a = 0, b = 0;
    for (int i = 0; i < static_cast<int>(1.3 * kRate); ++i) {
        const double t = i / kRate;
        a += 2 * kPi * 220.0 / kRate;
        b += 2 * kPi * 440.0 * std::pow(2.0, (61 - 69) / 12.0) / kRate;
        const double held = t < 1.0 ? 1.0 : 0.0;
        const double next = t < 0.8 ? 0.0 : t < 1.0 ? 0.5
                                                    : 1.0;
        double v = 0;
        for (int k = 1; k <= 6; ++k)
            v += (held * std::sin(k * a) + next * std::sin(k * b + k)) / k;
        salience.add(0.1 * v);
    }
    const double step = 128 / kRate;
    const std::vector<MixPoint> share = salience.mixWeight(0.55, 1.25, step, 0.6, 0.7, 1.15, 1.25);
    ASSERT_FALSE(share.empty());
    for (const MixPoint& p : share) {
        if (p.time < 0.75) {
            EXPECT_NEAR(p.weight, 0.0, 0.02) << p.time;
        } else if (p.time > 0.85 && p.time < 0.95) {
            EXPECT_NEAR(p.weight, 0.5, 0.1) << p.time;
        } else if (p.time > 1.05) {
            EXPECT_NEAR(p.weight, 1.0, 0.05) << p.time;
        }
    }
    // Two stretches of the same sound leave the split undecided.
    EXPECT_TRUE(salience.mixWeight(0.55, 0.75, step, 0.55, 0.6, 0.65, 0.7).empty());
}
