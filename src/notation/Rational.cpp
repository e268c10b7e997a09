#include "notation/Rational.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace gmn {

namespace {

using Wide = __int128;

Wide wideGcd(Wide a, Wide b)
{
    if (a < 0)
        a = -a;
    if (b < 0)
        b = -b;
    while (b != 0) {
        Wide t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Reduces num/den and brings it into 64 bits. Values that do not fit (only
// reachable with absurd durations in hostile input) are approximated by
// scaling both terms down, which keeps the value close and never overflows.
Rational fromWide(Wide num, Wide den)
{
    if (den == 0)
        return Rational(0, 1);
    if (den < 0) {
        num = -num;
        den = -den;
    }
    Wide g = wideGcd(num, den);
    if (g > 1) {
        num /= g;
        den /= g;
    }
    const Wide limit = Wide(std::numeric_limits<int64_t>::max() / 2);
    if (num <= limit && num >= -limit && den <= limit)
        return Rational(int64_t(num), int64_t(den));
    // Too large for exact terms: the nearest fraction with a smaller denominator,
    // saturated when the value itself is out of range.
    const long double value = (long double)num / (long double)den;
    const long double cap = 4.0e18L;
    if (value >= cap || value <= -cap)
        return Rational(value > 0 ? int64_t(cap) : -int64_t(cap), 1);
    long double magnitude = value < 0 ? -value : value;
    long double maxDen = cap / (magnitude > 1.0L ? magnitude : 1.0L);
    if (maxDen > (long double)den)
        maxDen = (long double)den;
    int64_t d = maxDen < 1.0L ? 1 : int64_t(maxDen);
    return Rational(int64_t(llroundl(value * (long double)d)), d);
    return Rational(int64_t(num), int64_t(den));
}

} // namespace

Rational::Rational(int64_t num, int64_t den)
    : m_num(num), m_den(den)
{
    normalize();
}

void Rational::normalize()
{
    if (m_den == 0) {
        m_num = 0;
        m_den = 1;
        return;
    }
    const int64_t lim = std::numeric_limits<int64_t>::max() / 2;
    if (m_num > lim || m_num < -lim || m_den > lim || m_den < -lim) {
        *this = fromWide(Wide(m_num), Wide(m_den));
        return;
    }
    if (m_den < 0) {
        m_num = -m_num;
        m_den = -m_den;
    }
    int64_t g = std::gcd(m_num < 0 ? -m_num : m_num, m_den);
    if (g > 1) {
        m_num /= g;
        m_den /= g;
    }
}

namespace {
// Terms small enough that products fit in 64 bits: the common case, done without 128-bit division.
inline bool small(const Rational& a, const Rational& b)
{
    const int64_t lim = int64_t(1) << 30;
    return a.num() < lim && a.num() > -lim && a.den() < lim && b.num() < lim && b.num() > -lim && b.den() < lim;
}
} // namespace

Rational Rational::operator+(const Rational& o) const
{
    if (small(*this, o)) {
        if (m_den == o.m_den)
            return Rational(m_num + o.m_num, m_den);
        return Rational(m_num * o.m_den + o.m_num * m_den, m_den * o.m_den);
    }
    return fromWide(Wide(m_num) * o.m_den + Wide(o.m_num) * m_den, Wide(m_den) * o.m_den);
}

Rational Rational::operator-(const Rational& o) const
{
    if (small(*this, o)) {
        if (m_den == o.m_den)
            return Rational(m_num - o.m_num, m_den);
        return Rational(m_num * o.m_den - o.m_num * m_den, m_den * o.m_den);
    }
    return fromWide(Wide(m_num) * o.m_den - Wide(o.m_num) * m_den, Wide(m_den) * o.m_den);
}

Rational Rational::operator*(const Rational& o) const
{
    if (small(*this, o))
        return Rational(m_num * o.m_num, m_den * o.m_den);
    return fromWide(Wide(m_num) * o.m_num, Wide(m_den) * o.m_den);
}

Rational Rational::operator/(const Rational& o) const
{
    if (o.m_num == 0)
        return Rational(0, 1);
    return fromWide(Wide(m_num) * o.m_den, Wide(m_den) * o.m_num);
}

bool Rational::operator<(const Rational& o) const
{
    if (small(*this, o))
        return m_num * o.m_den < o.m_num * m_den;
    return Wide(m_num) * o.m_den < Wide(o.m_num) * m_den;
}

QString Rational::toString() const
{
    return QStringLiteral("%1/%2").arg(m_num).arg(m_den);
}

Rational max(const Rational& a, const Rational& b)
{
    return a < b ? b : a;
}

Rational min(const Rational& a, const Rational& b)
{
    return b < a ? b : a;
}

} // namespace gmn
