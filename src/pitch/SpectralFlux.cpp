#include "pitch/SpectralFlux.h"

#include <algorithm>
#include <cmath>
#include <kissfft/kissfft.hh>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

SpectralFlux::SpectralFlux(int frameSize) : m_size(std::max(16, frameSize & ~1))
{
    m_window.resize(static_cast<size_t>(m_size));
    for (int i = 0; i < m_size; ++i)
        m_window[static_cast<size_t>(i)] = 0.5 * (1 - std::cos(2 * kPi * i / (m_size - 1)));
    m_input.resize(static_cast<size_t>(m_size));
    m_output.resize(static_cast<size_t>(m_size / 2));
    m_previous.assign(static_cast<size_t>(m_size / 2), 0.0);
    m_current.assign(static_cast<size_t>(m_size / 2), 0.0);
    mp_fft = std::make_unique<kissfft<double>>(static_cast<size_t>(m_size / 2), false);
}

SpectralFlux::~SpectralFlux() = default;

void SpectralFlux::reset()
{
    m_havePrevious = false;
}

double SpectralFlux::next(const double* frame)
{
    for (int i = 0; i < m_size; ++i)
        m_input[static_cast<size_t>(i)] = frame[i] * m_window[static_cast<size_t>(i)];
    mp_fft->transform_real(m_input.data(), m_output.data());
    const size_t bins = m_output.size();
    // Log magnitudes (bin 0 carries DC and Nyquist packed together; it is left out).
    m_current[0] = 0;
    for (size_t k = 1; k < bins; ++k)
        m_current[k] = std::log1p(100.0 * std::sqrt(std::norm(m_output[k])));
    double flux = 0;
    if (m_havePrevious) {
        // Against the largest of each bin's neighbours in the last frame, so that vibrato moving
        // a partial by a bin brings nothing new.
        for (size_t k = 1; k < bins; ++k) {
            const double before = std::max({m_previous[k - 1], m_previous[k], k + 1 < bins ? m_previous[k + 1] : 0.0});
            const double rise = m_current[k] - before;
            if (rise > 0)
                flux += rise;
        }
    }
    m_previous.swap(m_current);
    m_havePrevious = true;
    return flux;
}
