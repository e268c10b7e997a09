#include "pitch/YinEstimator.h"

#include <algorithm>
#include <cmath>

YinEstimator::YinEstimator(const YinSettings& settings) : m_settings(settings)
{
    m_minLag = std::max(2, static_cast<int>(std::floor(settings.sampleRate / settings.maxFrequency)));
    m_maxLag = std::max(m_minLag + 2, static_cast<int>(std::ceil(settings.sampleRate / settings.minFrequency)));
    m_diff.assign(static_cast<size_t>(m_maxLag + 2), 0.0);
}

namespace {

// Sum of squared differences of a[j] and a[j + tau] over j in [from, to).
inline double squaredDifference(const double* a, int tau, int from, int to)
{
    // Four running sums keep the adds independent of each other.
    double d0 = 0, d1 = 0, d2 = 0, d3 = 0;
    const double* b = a + tau;
    int j = from;
    for (; j + 4 <= to; j += 4) {
        const double e0 = a[j] - b[j];
        const double e1 = a[j + 1] - b[j + 1];
        const double e2 = a[j + 2] - b[j + 2];
        const double e3 = a[j + 3] - b[j + 3];
        d0 += e0 * e0;
        d1 += e1 * e1;
        d2 += e2 * e2;
        d3 += e3 * e3;
    }
    for (; j < to; ++j) {
        const double e = a[j] - b[j];
        d0 += e * e;
    }
    return (d0 + d1) + (d2 + d3);
}

} // namespace

YinResult YinEstimator::estimate(const double* x, int advancedBy)
{
    const int w = m_settings.window;
    const int lags = std::min(m_maxLag + 1, static_cast<int>(m_diff.size()) - 1);
    m_raw.resize(m_diff.size());
    // Rounding errors of the updates add up slowly; a full computation now and then clears them.
    const bool update = m_haveRaw && advancedBy > 0 && advancedBy < w && m_updates < 64;
    for (int tau = 1; tau <= lags; ++tau) {
        double& d = m_raw[static_cast<size_t>(tau)];
        if (update)
            d = std::max(0.0, d + squaredDifference(x, tau, w - advancedBy, w) - squaredDifference(x, tau, -advancedBy, 0));
        else
            d = squaredDifference(x, tau, 0, w);
    }
    m_updates = update ? m_updates + 1 : 0;
    m_haveRaw = true;
    // Cumulative mean normalised difference.
    double running = 0;
    m_diff[0] = 1;
    for (int tau = 1; tau <= lags; ++tau) {
        const double d = m_raw[static_cast<size_t>(tau)];
        running += d;
        m_diff[static_cast<size_t>(tau)] = running > 0 ? d * tau / running : 1.0;
    }
    const int last = std::min(m_maxLag, static_cast<int>(m_diff.size()) - 2);
    int best = -1;
    for (int tau = m_minLag; tau <= last; ++tau) {
        if (m_diff[static_cast<size_t>(tau)] < m_settings.threshold) {
            while (tau + 1 <= last && m_diff[static_cast<size_t>(tau + 1)] < m_diff[static_cast<size_t>(tau)])
                ++tau;
            best = tau;
            break;
        }
    }
    if (best < 0) {
        // No dip is deep enough: take the deepest, or the first dip nearly as deep, since the
        // deepest one of a blurred or mixed frame is often at a multiple of the period.
        int deepest = m_minLag;
        for (int tau = m_minLag + 1; tau <= last; ++tau)
            if (m_diff[static_cast<size_t>(tau)] < m_diff[static_cast<size_t>(deepest)])
                deepest = tau;
        best = deepest;
        const double nearly = m_diff[static_cast<size_t>(deepest)] + m_settings.dipMargin;
        for (int tau = m_minLag + 1; tau < deepest; ++tau) {
            const double v = m_diff[static_cast<size_t>(tau)];
            if (v <= nearly && v <= m_diff[static_cast<size_t>(tau - 1)] && v <= m_diff[static_cast<size_t>(tau + 1)]) {
                best = tau;
                break;
            }
        }
    }
    YinResult r;
    r.aperiodicity = std::min(1.0, std::max(0.0, m_diff[static_cast<size_t>(best)]));
    // Parabolic interpolation around the dip.
    double lag = best;
    const double y0 = m_diff[static_cast<size_t>(best - 1)];
    const double y1 = m_diff[static_cast<size_t>(best)];
    const double y2 = m_diff[static_cast<size_t>(best + 1)];
    const double denom = y0 - 2 * y1 + y2;
    if (best > 1 && denom > 0)
        lag += std::max(-0.5, std::min(0.5, 0.5 * (y0 - y2) / denom));
    if (best == m_minLag && y1 >= m_settings.threshold)
        return YinResult{}; // no period inside the range
    if (best == last && y2 < y1 && y1 >= m_settings.threshold)
        return YinResult{}; // the dip lies beyond the longest lag: a period longer than the range (the mains' hum)
    r.frequency = m_settings.sampleRate / lag;
    return r;
}
