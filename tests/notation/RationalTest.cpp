/*
 * Tests gmn::Rational, the exact fraction type behind musical dates and durations. It checks
 * normal form, exact arithmetic and comparison, and how results stay in range when their terms
 * outgrow int64.
 */
#include "notation/Rational.h"

#include <gtest/gtest.h>

#include <limits>

using gmn::Rational;

TEST(Rational, NormalisesSignAndCommonFactors)
{
    // Construction divides out common factors and keeps the sign on the numerator. A zero
    // numerator yields 0/1, and so does a zero denominator, so 7/0 becomes 0/1.
    struct Case {
        int64_t num, den, wantNum, wantDen;
    } cases[] = {
        {2, 4, 1, 2},
        {-3, -9, 1, 3},
        {3, -6, -1, 2},
        {0, 5, 0, 1},
        {7, 0, 0, 1},
    };
    for (const Case& c : cases) {
        Rational r(c.num, c.den);
        EXPECT_EQ(r.num(), c.wantNum) << c.num << "/" << c.den;
        EXPECT_EQ(r.den(), c.wantDen) << c.num << "/" << c.den;
    }
}

TEST(Rational, ArithmeticIsExact)
{
    // triplet eighths add up to a quarter, dotted values keep their thirds
    Rational third(1, 12);
    EXPECT_EQ(third + third + third, Rational(1, 4));
    EXPECT_EQ(Rational(1, 4) * Rational(3, 2), Rational(3, 8));
    EXPECT_EQ(Rational(3, 8) - Rational(1, 2), Rational(-1, 8));
    EXPECT_EQ(Rational(3, 4) / Rational(3, 8), Rational(2));
    EXPECT_EQ(Rational(1, 3) / Rational(0), Rational(0)); // no division by zero
    EXPECT_TRUE(Rational(1, 3) < Rational(1, 2));
    EXPECT_TRUE(Rational(-1, 2) < Rational(1, 1000));
    EXPECT_EQ(gmn::max(Rational(5, 8), Rational(2, 3)), Rational(2, 3));
    EXPECT_EQ(Rational(9, 16).toString(), QString("9/16"));
}

TEST(Rational, HugeTermsStayInRangeAndClose)
{
    // big is a third of the int64 maximum, so the exact denominator of big/7 + 1/big, 7 * big,
    // cannot be stored. The sum must still have a positive denominator and lie within a relative
    // 1e-9 of big/7. The product big * big / 15 must stay positive.
    const int64_t big = std::numeric_limits<int64_t>::max() / 3;
    Rational a(big, 7), b(1, big);
    Rational sum = a + b; // the exact denominator would not fit
    EXPECT_GT(sum.den(), 0);
    EXPECT_NEAR(sum.toDouble(), double(big) / 7.0, double(big) * 1e-9);
    Rational prod = Rational(big, 3) * Rational(big, 5);
    EXPECT_GT(prod.toDouble(), 0.0);
}
