// The DC blocker: an offset goes, the voices' range passes.
#include "pitch/DcBlocker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// The blocker's gain (dB) on a sine at frequency, measured after it settled.
double gainDb(double frequency)
{
    DcBlocker blocker(kRate);
    double in = 0, out = 0;
    const int settle = static_cast<int>(kRate / 2);
    for (int i = 0; i < 2 * settle; ++i) {
        const double x = std::sin(2 * kPi * frequency * i / kRate);
        const double y = blocker.next(x);
        if (i >= settle) {
            in += x * x;
            out += y * y;
        }
    }
    return 10 * std::log10(out / in);
}

TEST(DcBlocker, RemovesAnOffsetAndKeepsTheVoicesRange)
{
    DcBlocker blocker(kRate);
    double last = 1;
    for (int i = 0; i < kRate / 10; ++i)
        last = blocker.next(0.05);
    EXPECT_LT(std::fabs(last), 1e-5) << "an offset of 0.05 after 100 ms";

    struct Case {
        double frequency;
        double lowestDb;
    };
    // The corner, the lowest sung note (C2), a bass's usual notes, the middle of the range.
    const Case cases[] = {{20, -3.5}, {65.4, -0.5}, {110, -0.15}, {440, -0.01}};
    for (const Case& c : cases) {
        const double g = gainDb(c.frequency);
        EXPECT_GE(g, c.lowestDb) << c.frequency << " Hz";
        EXPECT_LE(g, 0.01) << c.frequency << " Hz";
    }
}

TEST(DcBlocker, ResetForgetsThePast)
{
    DcBlocker blocker(kRate);
    for (int i = 0; i < 100; ++i)
        (void)blocker.next(0.5);
    blocker.reset();
    EXPECT_EQ(blocker.next(0.0), 0.0);
}

} // namespace
