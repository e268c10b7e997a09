#include "notation/Rational.h"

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
    while (num > limit || num < -limit || den > limit) {
        num /= 2;
        den /= 2;
        if (den == 0)
            den = 1;
    }
    return Rational(int64_t(num), int64_t(den));
}

} // namespace

Rational::Rational(int64_t num, int64_t den)
    : m_num(num)
    , m_den(den)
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

Rational Rational::operator+(const Rational& o) const
{
    return fromWide(Wide(m_num) * o.m_den + Wide(o.m_num) * m_den, Wide(m_den) * o.m_den);
}

Rational Rational::operator-(const Rational& o) const
{
    return fromWide(Wide(m_num) * o.m_den - Wide(o.m_num) * m_den, Wide(m_den) * o.m_den);
}

Rational Rational::operator*(const Rational& o) const
{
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
