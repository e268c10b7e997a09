/*
 * Turns a stream of samples into onset times. Each frame is windowed and transformed, its largest
 * spectral peaks are found and linked to the previous frame's peaks, and the detection value is
 * the sum of each peak's change in amplitude, or its full amplitude when it has no link.
 * OnsetPeakPicker compares each value with an adaptive threshold built from the last ten values
 * and confirms a local maximum one value late. DefaultOnsetDetectionStrategy owns one detection
 * function and one picker, buffers incoming chunks, slides a frame along them by the hop and
 * reports each confirmed onset to the PitchDetector as a sample position. PeakAnalysis holds the
 * buffers for one frame size and the two most recent peak lists, so replacing it discards the
 * tracking history.
 */
#include "pitch/OnsetDetection.h"

#include "debug/Debugging.h"

#include <kissfft/kissfft.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>

TW_LOG_CHANNEL("pitch-dods");

namespace {
constexpr double kPi = 3.14159265358979323846;
// Starting value for each nearest-peak search. Any gap within the matching interval is smaller, so
// it only means that nothing has been found yet.
constexpr double kSearchBound = 44100;
} // namespace

// --- OnsetDetectionFunction ---

void OnsetDetectionFunction::applyWindow(double* frame) const
{
    if (m_window.empty())
        return;
    // Never reads past the window or past the frame size, and a negative frame size windows
    // nothing.
    const size_t n = std::min(m_window.size(), static_cast<size_t>(std::max(m_frameSize, 0)));
    for (size_t i = 0; i < n; ++i)
        frame[i] *= m_window[i];
}

// --- PeakAnalysis ---

PeakAnalysis::PeakAnalysis(int size)
    : frameSize(std::max(size, 2)), numBins(frameSize / 2 + 1), binWidth(44100.0 / frameSize)
{
    // Symmetric Hann window: the denominator is N-1, so the first and last samples are 0. Clamping
    // the frame size to at least 2 keeps that denominator above zero. For 512 samples there are
    // 257 bins of about 86.13 Hz each.
    window.resize(static_cast<size_t>(frameSize));
    for (int i = 0; i < frameSize; ++i)
        window[static_cast<size_t>(i)] = 0.5 * (1 - std::cos(2 * kPi * i / (frameSize - 1)));
    fftIn.resize(static_cast<size_t>(frameSize));
    magnitudes.resize(static_cast<size_t>(numBins));
    // Even sizes use the kissfft real transform with a half-length plan, which gives N/2 complex
    // values. Odd sizes need a complex plan of the full length, which gives N values; only the
    // first numBins of them are read.
    if (frameSize % 2 == 0) {
        fft = std::make_unique<kissfft<double>>(static_cast<size_t>(frameSize / 2), false);
        fftOut.resize(static_cast<size_t>(frameSize / 2));
    } else {
        fullFft = std::make_unique<kissfft<double>>(static_cast<size_t>(frameSize), false);
        fftOut.resize(static_cast<size_t>(frameSize));
    }
}

PeakAnalysis::~PeakAnalysis() = default;

// --- PeakODF ---

PeakODF::PeakODF()
{
    rebuildAnalysis();
}

PeakODF::~PeakODF() = default;

void PeakODF::setFrameSize(int size)
{
    OnsetDetectionFunction::setFrameSize(size);
    rebuildAnalysis();
}

void PeakODF::rebuildAnalysis()
{
    // Only maxPeaks survives a rebuild. The threshold and matching interval go back to their
    // defaults, and both peak lists start empty.
    const int maxPeaks = mp_analysis ? mp_analysis->maxPeaks : 20;
    mp_analysis = std::make_unique<PeakAnalysis>(m_frameSize);
    mp_analysis->maxPeaks = maxPeaks;
}

void PeakODF::clearPeaks()
{
    mp_analysis->previousPeaks.clear();
    mp_analysis->olderPeaks.clear();
}

std::vector<SpectralPeak> PeakODF::findPeaks(const double* frame)
{
    PeakAnalysis& a = *mp_analysis;
    const int n = a.frameSize;
    for (int i = 0; i < n; ++i)
        a.fftIn[static_cast<size_t>(i)] = frame[i] * a.window[static_cast<size_t>(i)];

    // Squared magnitudes: comparing them orders bins exactly as the magnitudes would, and only
    // the peaks need the square root.
    std::vector<double>& power = a.magnitudes;
    // Used only to read the phase of the kept peaks.
    auto bin = [&a, n](int k) {
        if (a.fft) {
            // Bin 0 and bin n/2 are packed into the real and imaginary parts of the first value.
            if (k == 0)
                return std::complex<double>(a.fftOut[0].real(), 0);
            if (k == n / 2)
                return std::complex<double>(a.fftOut[0].imag(), 0);
        }
        return a.fftOut[static_cast<size_t>(k)];
    };
    if (a.fft) {
        a.fft->transform_real(a.fftIn.data(), a.fftOut.data());
    } else {
        // The odd-size plan is complex to complex, so the real input is copied into complex values
        // first.
        std::vector<std::complex<double>> in(a.fftIn.begin(), a.fftIn.end());
        a.fullFft->transform(in.data(), a.fftOut.data());
    }
    {
        // The standard lays out each std::complex<double> as a real and an imaginary double, so
        // element k sits at 2k and 2k+1.
        const double* re = reinterpret_cast<const double*>(a.fftOut.data()); // re, im interleaved
        const int plain = a.fft ? n / 2 : a.numBins;                         // bins stored as they are
        // For even sizes this loop covers bins 1 to n/2-1, and DC and Nyquist are taken from the
        // packed first value below. For odd sizes it covers all numBins directly.
        for (int k = a.fft ? 1 : 0; k < plain; ++k)
            power[static_cast<size_t>(k)] = re[2 * k] * re[2 * k] + re[2 * k + 1] * re[2 * k + 1];
        if (a.fft) {
            power[0] = re[0] * re[0];
            power[static_cast<size_t>(n / 2)] = re[1] * re[1];
        }
    }

    std::vector<SpectralPeak> peaks;
    const double thresholdPower = a.peakThreshold * a.peakThreshold;
    // A peak must be strictly above both neighbours, so a flat top yields none, and the first and
    // last bins are never peaks. The threshold is squared to match the powers: 0.1 becomes 0.01.
    // Frequency is the bin centre with no interpolation, so bin 10 at 512 samples is about 861.3
    // Hz.
    for (int k = 1; k <= a.numBins - 2; ++k) {
        const double p = power[static_cast<size_t>(k)];
        if (p > power[static_cast<size_t>(k - 1)] && p > power[static_cast<size_t>(k + 1)] && p > thresholdPower) {
            SpectralPeak peak;
            peak.amplitude = static_cast<float>(std::sqrt(p));
            peak.frequency = static_cast<float>(k * a.binWidth);
            peak.bin = k;
            peaks.push_back(peak);
        }
    }
    // Largest first; among equal amplitudes the later bin goes first. Keep the largest, then
    // order by frequency.
    const size_t keep = static_cast<size_t>(std::max(a.maxPeaks, 0));
    auto larger = [](const SpectralPeak& x, const SpectralPeak& y) {
        return x.amplitude > y.amplitude || (x.amplitude == y.amplitude && x.bin > y.bin);
    };
    if (peaks.size() > keep) {
        // Sorts only when there are too many peaks. The tie rule makes the choice among equal
        // amplitudes the same on every run.
        std::partial_sort(peaks.begin(), peaks.begin() + static_cast<std::ptrdiff_t>(keep), peaks.end(), larger);
        peaks.resize(keep);
    }
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const SpectralPeak& x, const SpectralPeak& y) { return x.frequency < y.frequency; });
    // Phase is computed after trimming, so atan2 runs only for the kept peaks.
    for (SpectralPeak& peak : peaks) {
        const std::complex<double> c = bin(peak.bin);
        peak.phase = static_cast<float>(std::atan2(c.imag(), c.real()));
    }
    return peaks;
}

void PeakODF::trackPeaks(std::vector<SpectralPeak>& current)
{
    PeakAnalysis& a = *mp_analysis;
    std::vector<SpectralPeak>& previous = a.previousPeaks;
    const double interval = a.matchingInterval;
    // Greedy matching in the frequency order of the previous peaks. Example: previous peaks at 400
    // and 500 Hz, current peak at 490. For 400, the nearest free peak is 490, but the nearest
    // unmatched previous peak to 490 is 500, and there is no free peak below 490, so 400 stays
    // unlinked. Then 500 links to 490.
    for (size_t qi = 0; qi < previous.size() && !current.empty(); ++qi) {
        const SpectralPeak& q = previous[qi];
        // The closest free current peak.
        int c = -1;
        double best = kSearchBound;
        for (size_t i = 0; i < current.size(); ++i) {
            if (current[i].backward >= 0)
                continue;
            const double d = std::fabs(static_cast<double>(current[i].frequency) - q.frequency);
            // Ties keep the earlier index, that is the lower frequency.
            if (d < interval && d < best) {
                best = d;
                c = static_cast<int>(i);
            }
        }
        if (c < 0)
            continue;
        const float cf = current[static_cast<size_t>(c)].frequency;
        // Is q also the closest unmatched previous peak to it?
        int e = -1;
        best = kSearchBound;
        // Previous peaks that are already linked cannot claim c, so each peak gets at most one
        // link in each direction.
        for (size_t i = 0; i < previous.size(); ++i) {
            if (previous[i].forward >= 0)
                continue;
            const double d = std::fabs(static_cast<double>(previous[i].frequency) - cf);
            if (d < interval && d < best) {
                best = d;
                e = static_cast<int>(i);
            }
        }
        if (e == static_cast<int>(qi)) {
            current[static_cast<size_t>(c)].backward = static_cast<int>(qi);
            previous[qi].forward = c;
            continue;
        }
        // Otherwise try the free current peak just below c.
        int g = -1;
        best = kSearchBound;
        for (size_t i = 0; i < current.size(); ++i) {
            if (static_cast<int>(i) == c || current[i].backward >= 0 || !(current[i].frequency < cf))
                continue;
            const double d = static_cast<double>(cf) - current[i].frequency;
            if (d < best) {
                best = d;
                g = static_cast<int>(i);
            }
        }
        if (g >= 0 && std::fabs(static_cast<double>(current[static_cast<size_t>(g)].frequency) - q.frequency) < interval) {
            current[static_cast<size_t>(g)].backward = static_cast<int>(qi);
            previous[qi].forward = g;
        }
    }
    // The old previous list, with its forward links, becomes the older list. The current peaks are
    // copied in as the previous list, and their backward links index into the older list.
    a.olderPeaks = std::move(a.previousPeaks);
    a.previousPeaks = current;
}

double PeakODF::process_frame(int size, const double* frame)
{
    // Rebuilding empties both peak lists, so on the next frame every peak counts with its full
    // amplitude.
    if (size != m_frameSize) {
        std::printf("Warning: size of signal passed to process_frame (%d) does not match frame_size (%d), updating frame size.\n",
                    size, m_frameSize);
        std::fflush(stdout);
        setFrameSize(size);
    }
    std::vector<SpectralPeak> peaks = findPeaks(frame);
    trackPeaks(peaks);
    // The tracked peaks now form the previous list; their backward links point into the older list.
    const std::vector<SpectralPeak>& tracked = mp_analysis->previousPeaks;
    double sum = 0;
    for (const SpectralPeak& p : tracked)
        sum += peakDistance(p);
    return sum;
}

double PeakAmpDifferenceODF::peakDistance(const SpectralPeak& peak) const
{
    // Example: a new peak of amplitude 3.0 adds 3.0, and a peak of 3.0 linked to one of 2.5 adds
    // 0.5.
    if (peak.backward < 0)
        return peak.amplitude;
    const std::vector<SpectralPeak>& before = mp_analysis->olderPeaks;
    if (static_cast<size_t>(peak.backward) >= before.size())
        return peak.amplitude;
    return std::fabs(peak.amplitude - before[static_cast<size_t>(peak.backward)].amplitude);
}

// --- OnsetPeakPicker ---

OnsetPeakPicker::OnsetPeakPicker() : m_threshold(0.1f), m_noiseRatio(0.05f)
{
    std::fill(std::begin(m_history), std::end(m_history), 0.0);
}

bool OnsetPeakPicker::isOnset(double value)
{
    // h0 is the value from the previous call. It is judged against its older neighbour, the value
    // just passed in, and the threshold set on the previous call. This is why each confirmation
    // comes one value late.
    const double h0 = m_history[0];
    const bool onset = h0 > m_threshold && h0 > value && h0 > m_history[1] && h0 > 0;

    double sorted[kHistoryLength];
    double sum = 0;
    for (int i = 0; i < kHistoryLength; ++i) {
        sorted[i] = m_history[i];
        sum += m_history[i];
    }
    // With ten values, the fifth smallest is the lower of the two middle values.
    std::nth_element(sorted, sorted + 4, sorted + kHistoryLength);
    const double median = sorted[4]; // the lower of the two middle values
    // Example: ten history values of 0.2 with no earlier peak give 0.2 + 1.35 × 0.2 = 0.47.
    m_threshold = m_medianWeight * median + m_meanWeight * (sum / kHistoryLength) + m_noiseRatio * m_largestPeak;

    for (int i = kHistoryLength - 1; i > 0; --i)
        m_history[i] = m_history[i - 1];
    m_history[0] = value;
    // The largest peak is updated after the threshold is computed, so a new peak raises the
    // threshold only from the next call on.
    if (onset)
        m_largestPeak = std::max(m_largestPeak, h0);
    return onset;
}

// --- DefaultOnsetDetectionStrategy ---

struct DefaultOnsetDetectionStrategy::State {
    PeakAmpDifferenceODF odf;
    OnsetPeakPicker picker;
    std::vector<double> buffer;
    size_t consumed = 0; // leading buffer samples already hopped over
    // Input samples from reset to the start of the next frame; this is the index sent with an
    // onset.
    long long position = 0;
};

DefaultOnsetDetectionStrategy::DefaultOnsetDetectionStrategy(int frameSize, int hopSize, int samplingRate)
    : m_frameSize(std::max(frameSize, 2)), m_hopSize(std::max(hopSize, 1)), m_samplingRate(samplingRate)
{
    logTrace("frameSize=%d; hopSize=%d, samplingRate=%d", frameSize, hopSize, samplingRate);
    // The constructor shares reset, so a new strategy and a reset one start with the same fresh
    // state.
    reset();
}

DefaultOnsetDetectionStrategy::~DefaultOnsetDetectionStrategy() = default;

void DefaultOnsetDetectionStrategy::reset()
{
    auto state = std::make_unique<State>();
    // Sets the frame size on the detection function, which rebuilds its analysis for that size.
    state->odf.setFrameSize(m_frameSize);
    state->odf.setHopSize(m_hopSize);
    state->odf.setSamplingRate(m_samplingRate);
    mp_state = std::move(state);
}

size_t DefaultOnsetDetectionStrategy::bufferedSamples() const
{
    // Samples not yet passed over by a hop. Some of them may still be read by the next frame.
    return mp_state->buffer.size() - mp_state->consumed;
}

void DefaultOnsetDetectionStrategy::process(const SampleChunk& chunk, PitchDetector& detector)
{
    State& s = *mp_state;
    // Drop what earlier hops consumed before appending, so the buffer stays about one frame long.
    if (s.consumed > 0) {
        s.buffer.erase(s.buffer.begin(), s.buffer.begin() + static_cast<std::ptrdiff_t>(s.consumed));
        s.consumed = 0;
    }
    s.buffer.insert(s.buffer.end(), chunk.begin(), chunk.end());
    const size_t frame = static_cast<size_t>(m_frameSize);
    const size_t hop = static_cast<size_t>(m_hopSize);
    // Example: frame 512, hop 256, 1000 samples. Frames start at 0 and 256, after which 488
    // samples remain, which is fewer than a frame. The next call erases the consumed 512 before
    // appending.
    while (s.buffer.size() - s.consumed >= frame) {
        const double v = s.odf.process_frame(m_frameSize, s.buffer.data() + s.consumed);
        if (s.picker.isOnset(v))
            detector.submitOnset(static_cast<unsigned>(s.position));
        s.position += static_cast<long long>(hop);
        // The min keeps consumed within the buffer when the hop is longer than what remains.
        s.consumed += std::min(hop, s.buffer.size() - s.consumed);
    }
}
