/*
 * Keeps the last samples in a ring and computes Hann-windowed FFT power spectra only when asked,
 * for frames centred at given times. series sums the power at a key's harmonic bins, contrast
 * subtracts another key's sum in dB, and mixWeight fits each frame as a least-squares mix of two
 * reference spectra. add only writes the ring. spectrumAt maps a time to a frame start and returns
 * null unless the whole frame is still held, and powerSpectrum caches the latest kKeptFrames
 * spectra by start sample. reset clears the ring, the count and that cache, since start samples
 * count again from zero.
 */
#include "pitch/HarmonicSalience.h"

#include <algorithm>
#include <cmath>
#include <kissfft/kissfft.hh>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLowestMixFrequency = 60; // Hz

// Equal temperament with key 69 at 440 Hz; fractional keys carry tuning. Key 81 gives 880 Hz.
double frequencyOf(double key)
{
    return 440.0 * std::pow(2.0, (key - 69.0) / 12.0);
}

} // namespace

// The frame size is rounded down to an even number of at least 16 (1023 becomes 1022, 10 becomes
// 16). maxFrequency is capped at half the sample rate.
HarmonicSalience::HarmonicSalience(double sampleRate, int frameSize, double keptSeconds, double maxFrequency)
    : m_rate(sampleRate), m_size(std::max(16, frameSize & ~1)), m_maxFrequency(std::min(maxFrequency, sampleRate / 2))
{
    // The ring always holds at least one frame. With the defaults, 0.8 s at 11025 Hz is 8820
    // samples, well above 1024.
    const size_t kept = std::max(static_cast<size_t>(m_size), static_cast<size_t>(keptSeconds * sampleRate));
    m_ring.assign(kept, 0.0);
    m_window.resize(static_cast<size_t>(m_size));
    for (int i = 0; i < m_size; ++i)
        m_window[static_cast<size_t>(i)] = 0.5 * (1 - std::cos(2 * kPi * i / (m_size - 1)));
    m_input.resize(static_cast<size_t>(m_size));
    m_output.resize(static_cast<size_t>(m_size / 2));
    // Bin k lies at k * m_rate / m_size Hz. With the defaults, 60 Hz is bin 5 (5.57 truncated) and
    // 3800 Hz is bin 352, both within the 512 output bins.
    m_lowBin = static_cast<size_t>(kLowestMixFrequency * m_size / m_rate);
    m_highBin = std::max(m_lowBin, std::min(m_output.size(), static_cast<size_t>(m_maxFrequency * m_size / m_rate)));
    // kissfft is built at half size because transform_real packs m_size real samples into m_size/2
    // complex ones.
    mp_fft = std::make_unique<kissfft<double>>(static_cast<size_t>(m_size / 2), false);
}

HarmonicSalience::~HarmonicSalience() = default;

void HarmonicSalience::reset()
{
    std::fill(m_ring.begin(), m_ring.end(), 0.0);
    m_count = 0;
    m_frames.clear();
}

void HarmonicSalience::add(double sample)
{
    // Sample i goes to slot i % size, overwriting the oldest once the ring is full.
    m_ring[m_count % m_ring.size()] = sample;
    ++m_count;
}

// Keeps each harmonic h*f0 below m_maxFrequency, unless it lies within three bins of a harmonic of
// other or third. Bins at the edges are dropped because compute also reads b-1 and b+1. With bins
// of about 10.77 Hz (tolerance about 32 Hz), key 57 (220 Hz) against key 64 (329.6 Hz) loses its
// 3rd harmonic at 660 Hz, next to 659.3 Hz.
std::vector<size_t> HarmonicSalience::partialBins(double key, double other, double third) const
{
    std::vector<size_t> bins;
    const double binWidth = m_rate / m_size;
    const double f0 = frequencyOf(key);
    auto near = [binWidth](double f, double key) {
        if (key < 0)
            return false;
        const double fo = frequencyOf(key);
        // The nearest harmonic is at least the first, so a frequency below fo is compared with fo
        // itself.
        const double nearest = std::max(1.0, std::round(f / fo));
        return std::fabs(f - nearest * fo) < 3.0 * binWidth;
    };
    for (int h = 1; h * f0 < m_maxFrequency; ++h) {
        const double f = h * f0;
        if (near(f, other) || near(f, third))
            continue;
        const size_t b = static_cast<size_t>(std::lround(f / binWidth));
        if (b >= 1 && b + 1 < m_output.size())
            bins.push_back(b);
    }
    return bins;
}

std::vector<SaliencePoint> HarmonicSalience::series(double from, double to, double step, double key, double other)
{
    return compute(from, to, step, partialBins(key, other), nullptr);
}

std::vector<SaliencePoint> HarmonicSalience::contrast(double from, double to, double step, double key, double other, double third)
{
    // other's own partials, without those it shares with key or third. With none left there is
    // nothing to subtract, and no point is returned.
    const std::vector<size_t> against = partialBins(other, key, third);
    if (against.empty())
        return {};
    return compute(from, to, step, partialBins(key, other, third), &against);
}

const std::vector<double>& HarmonicSalience::powerSpectrum(unsigned long start)
{
    for (const Frame& f : m_frames)
        if (f.start == start)
            return f.power;
    // Builds the windowed frame from the ring, wrapping the index modulo its size.
    for (int i = 0; i < m_size; ++i)
        m_input[static_cast<size_t>(i)] = m_ring[(start + static_cast<unsigned long>(i)) % m_ring.size()] * m_window[static_cast<size_t>(i)];
    mp_fft->transform_real(m_input.data(), m_output.data());
    // As many frames as a stretch of the kept samples holds at the finest step asked for (one
    // pitch frame apart), the oldest given up first.
    Frame frame{start, {}};
    // Once the cache is full, the oldest frame's vector is reused for the new one.
    if (m_frames.size() >= kKeptFrames) {
        frame.power = std::move(m_frames.front().power);
        m_frames.pop_front();
    }
    frame.power.resize(m_output.size());
    for (size_t k = 0; k < m_output.size(); ++k)
        frame.power[k] = std::norm(m_output[k]);
    m_frames.push_back(std::move(frame));
    return m_frames.back().power;
}

std::vector<SaliencePoint> HarmonicSalience::compute(double from, double to, double step, const std::vector<size_t>& bins, const std::vector<size_t>* against)
{
    std::vector<SaliencePoint> out;
    if (bins.empty() || step <= 0)
        return out;
    // The strongest of a partial's bin and its neighbours: the partial may lie between two.
    auto power = [](const std::vector<double>& spectrum, const std::vector<size_t>& partials) {
        double sum = 0;
        for (size_t b : partials)
            sum += std::max({spectrum[b - 1], spectrum[b], spectrum[b + 1]});
        // Summed over the partials, then turned into dB; the 1e-12 keeps a silent frame away from
        // log10(0).
        return 10.0 * std::log10(sum + 1e-12);
    };
    // The 1e-9 lets `to` itself be included despite the accumulated rounding of t.
    for (double t = from; t <= to + 1e-9; t += step) {
        const std::vector<double>* spectrum = spectrumAt(t);
        if (!spectrum)
            continue;
        // Subtracting dB values is the log of the power ratio, so contrast does not depend on
        // overall loudness.
        out.push_back(SaliencePoint{t, power(*spectrum, bins) - (against ? power(*spectrum, *against) : 0.0)});
    }
    return out;
}

const std::vector<double>* HarmonicSalience::spectrumAt(double t)
{
    const double oldest = m_count > m_ring.size() ? static_cast<double>(m_count - m_ring.size()) : 0.0;
    const double newest = static_cast<double>(m_count); // one past the last sample
    // Example: at t = 0.5 s and 11025 Hz, round(5512.5) = 5513, and minus 512 the frame starts at
    // sample 5001. It needs 5001 >= oldest and 6025 <= m_count.
    const double first = std::round(t * m_rate) - m_size / 2.0;
    if (first < oldest || first + m_size > newest)
        return nullptr;
    return &powerSpectrum(static_cast<unsigned long>(first));
}

bool HarmonicSalience::magnitudes(double t, std::vector<double>& out)
{
    const std::vector<double>* power = spectrumAt(t);
    if (!power)
        return false;
    out.resize(m_highBin - m_lowBin);
    for (size_t k = m_lowBin; k < m_highBin; ++k)
        out[k - m_lowBin] = std::sqrt((*power)[k]);
    return true;
}

int HarmonicSalience::meanMagnitudes(double from, double to, double step, std::vector<double>& out)
{
    // When no frame qualifies, out stays all zeros and 0 is returned; the max keeps the division
    // from being by zero.
    out.assign(m_highBin - m_lowBin, 0.0);
    std::vector<double> frame;
    int n = 0;
    for (double t = from; t <= to + 1e-9; t += step) {
        if (!magnitudes(t, frame))
            continue;
        for (size_t i = 0; i < frame.size(); ++i)
            out[i] += frame[i];
        ++n;
    }
    for (double& v : out)
        v /= std::max(1, n);
    return n;
}

std::vector<MixPoint> HarmonicSalience::mixWeight(double from, double to, double step, double firstFrom, double firstTo, double secondFrom, double secondTo)
{
    std::vector<MixPoint> out;
    if (step <= 0 || m_highBin <= m_lowBin)
        return out;
    std::vector<double> a, b;
    // If either reference stretch has no frame within the kept samples, no weights are returned.
    if (meanMagnitudes(firstFrom, firstTo, step, a) == 0 || meanMagnitudes(secondFrom, secondTo, step, b) == 0)
        return out;
    double aa = 0, bb = 0, ab = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        aa += a[i] * a[i];
        bb += b[i] * b[i];
        ab += a[i] * b[i];
    }
    // Spectra alike (or silent) leave the split between them undecided.
    const double det = aa * bb - ab * ab;
    if (!(det > 1e-9 * aa * bb))
        return out;
    std::vector<double> x;
    for (double t = from; t <= to + 1e-9; t += step) {
        if (!magnitudes(t, x))
            continue;
        double xa = 0, xb = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            xa += x[i] * a[i];
            xb += x[i] * b[i];
        }
        // Cramer's rule on the normal equations [aa ab; ab bb][wa wb] = [xa xb].
        const double wa = (bb * xa - ab * xb) / det;
        double wb = (aa * xb - ab * xa) / det;
        // With the first sound's weight held at 0, the second's alone.
        if (wa < 0)
            wb = xb / bb;
        out.push_back(MixPoint{t, std::max(0.0, wb)});
    }
    return out;
}
