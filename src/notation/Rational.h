/*
 * Exact fractions that are kept reduced with a positive denominator. Arithmetic uses 64-bit terms
 * while the products are small, and falls back to 128-bit terms, approximating when even that does
 * not fit.
 */
#pragma once
// Exact fractions of a whole note: every date and duration of the engine.
#include <QString>
#include <cstdint>

namespace gmn {

class Rational {
public:
    // Defaults to 0/1.
    constexpr Rational() = default;
    // Normalizes the value: a zero denominator gives 0/1, signs move to the numerator, the
    // fraction is reduced, and terms above half the int64 range are approximated.
    Rational(int64_t num, int64_t den = 1);

    int64_t num() const { return m_num; }
    int64_t den() const { return m_den; }
    double toDouble() const { return double(m_num) / double(m_den); }
    bool isZero() const { return m_num == 0; }

    Rational operator+(const Rational& o) const;
    Rational operator-(const Rational& o) const;
    Rational operator*(const Rational& o) const;
    Rational operator/(const Rational& o) const; // division by zero gives 0
    Rational& operator+=(const Rational& o) { return *this = *this + o; }
    Rational& operator-=(const Rational& o) { return *this = *this - o; }
    Rational& operator*=(const Rational& o) { return *this = *this * o; }

    // Comparing terms is enough because every value is kept reduced with a positive denominator.
    bool operator==(const Rational& o) const { return m_num == o.m_num && m_den == o.m_den; }
    bool operator!=(const Rational& o) const { return !(*this == o); }
    bool operator<(const Rational& o) const;
    bool operator>(const Rational& o) const { return o < *this; }
    // Both built from operator<, so only that one operator compares values.
    bool operator<=(const Rational& o) const { return !(o < *this); }
    bool operator>=(const Rational& o) const { return !(*this < o); }

    QString toString() const; // "3/8"

private:
    void normalize();
    int64_t m_num = 0;
    int64_t m_den = 1; // always > 0, fraction always reduced
};

Rational max(const Rational& a, const Rational& b);
Rational min(const Rational& a, const Rational& b);

} // namespace gmn
