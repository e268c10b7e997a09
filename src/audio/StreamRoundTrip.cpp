/*
 * Filters the host's round trips: drops impossible reports, takes large moves at once and eases
 * toward small ones.
 */
#include "audio/StreamRoundTrip.h"

#include <cmath>

double StreamRoundTrip::update(double roundTrip)
{
    if (!std::isfinite(roundTrip) || roundTrip < 0.0 || roundTrip >= m_settings.longest)
        return m_value;
    if (m_value < 0.0 || std::abs(roundTrip - m_value) > m_settings.jump)
        m_value = roundTrip;
    else
        m_value += m_settings.smoothing * (roundTrip - m_value);
    return m_value;
}
