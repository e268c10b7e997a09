#include "pitch/WaveletStrategy.h"

#include "debug/Debugging.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

TW_LOG_CHANNEL("pitch-wavl");

namespace {

constexpr double kRate = 44100.0;
constexpr int kMaxLevels = 6;
constexpr int kMaxDistanceFactor = 3000; // Hz: the highest fundamental a level resolves exactly

int analysedLength(int count)
{
    if (count <= 2)
        return std::max(count, 0);
    int length = 1;
    while (length * 2 <= count)
        length *= 2;
    return length;
}

} // namespace

void WaveletStrategy::reset()
{
    m_prevPitch = -1;
    m_pitchConfidence = -1;
}

// The time-domain wavelet method of E. Larson and R. Maddox, "Real-time time-domain pitch tracking
// using wavelets" (2005). At each level of a Haar fast lifting wavelet transform (the
// approximation: the mean of each pair of samples, so every level halves the rate), the local
// maxima and minima that reach 75 % of the window's largest excursion from its mean are collected,
// one per half-wave between mean crossings and at least delta samples apart (delta: the period of
// the highest fundamental looked for, 3000 Hz, at that level's rate). The distances from each
// extremum to the next two of its kind are counted; their mode (within delta, a tie going to the
// doubled distance) is refined to the weighted mean around it. When the modes of two successive
// levels agree (one twice the other, within 2 delta), the period is found; otherwise the signal is
// transformed once more, for at most six levels.
// The smoothing from window to window (dynamicProcess) is not part of that method.
double WaveletStrategy::computeWaveletPitch(const std::vector<double>& samples, int start, int count)
{
    if (start < 0 || count <= 0 || static_cast<size_t>(start) >= samples.size())
        return 0;
    count = std::min(count, static_cast<int>(samples.size()) - start);
    const int length = analysedLength(count);
    std::vector<double> s(samples.begin() + start, samples.begin() + start + length);

    double maxValue = 0, minValue = 0, sum = 0;
    for (double v : s) {
        maxValue = std::max(maxValue, v);
        minValue = std::min(minValue, v);
        sum += v;
    }
    const double mean = sum / length;
    const double threshold = 0.75 * std::max(maxValue - mean, mean - minValue);

    std::vector<int> minima(static_cast<size_t>(length)), maxima(static_cast<size_t>(length));
    std::vector<int> histogram(static_cast<size_t>(length));
    double previousMode = -1;
    int n = length;
    for (int level = 0;;) {
        const int delta = static_cast<int>(kRate / (std::pow(2.0, level) * kMaxDistanceFactor));
        if (n <= 2)
            return 0;

        // Extrema that reach the amplitude threshold, at least delta apart.
        int minCount = 0, maxCount = 0;
        double previousSlope = -1000;
        int lastMin = -1000000, lastMax = -1000000;
        bool lookingForMin = false, lookingForMax = false;
        for (int i = 2; i < n; ++i) {
            const double a = s[static_cast<size_t>(i - 1)] - mean;
            const double b = s[static_cast<size_t>(i)] - mean;
            const double slope = b - a;
            if (a <= 0 && b > 0)
                lookingForMax = true;
            if (a >= 0 && b < 0)
                lookingForMin = true;
            if (previousSlope > -1000) {
                if (lookingForMin && previousSlope < 0 && slope >= 0 && std::fabs(b) >= threshold && i > lastMin + delta) {
                    minima[static_cast<size_t>(minCount++)] = i;
                    lookingForMin = false;
                    lastMin = i;
                }
                if (lookingForMax && previousSlope > 0 && slope <= 0 && std::fabs(b) >= threshold && i > lastMax + delta) {
                    maxima[static_cast<size_t>(maxCount++)] = i;
                    lookingForMax = false;
                    lastMax = i;
                }
            }
            previousSlope = slope;
        }
        if (minCount == 0 && maxCount == 0)
            return 0;

        // Distances between each extremum and the next two of its kind.
        std::fill(histogram.begin(), histogram.end(), 0);
        auto addDistances = [&](const std::vector<int>& positions, int count) {
            for (int i = 0; i < count; ++i)
                for (int j = 1; j <= 2 && i + j < count; ++j)
                    ++histogram[static_cast<size_t>(std::abs(positions[static_cast<size_t>(i + j)] - positions[static_cast<size_t>(i)]))];
        };
        addDistances(minima, minCount);
        addDistances(maxima, maxCount);

        // The most frequent distance, give or take delta; on a tie, its double wins.
        // The window sum over d-delta .. d+delta slides along with d.
        int bestDistance = -1, bestSum = -1;
        int summed = 0;
        for (int k = 0; k <= std::min(n - 1, delta); ++k)
            summed += histogram[static_cast<size_t>(k)];
        for (int d = 0; d < n; ++d) {
            if (d > 0) {
                if (d + delta <= n - 1)
                    summed += histogram[static_cast<size_t>(d + delta)];
                if (d - delta - 1 >= 0)
                    summed -= histogram[static_cast<size_t>(d - delta - 1)];
            }
            if (summed > bestSum) {
                bestSum = summed;
                bestDistance = d;
            } else if (summed == bestSum && d == 2 * bestDistance) {
                bestDistance = d;
            }
        }

        // Refine to the count-weighted mean around the best distance.
        double weighted = 0;
        int weight = 0;
        for (int k = std::max(0, bestDistance - delta); k <= std::min(length - 1, bestDistance + delta); ++k) {
            const int c = histogram[static_cast<size_t>(k)];
            if (c > 0) {
                weighted += static_cast<double>(k) * c;
                weight += c;
            }
        }
        // A level without a usable mode can neither match nor be matched by the next one.
        const double mode = weight > 0 ? weighted / weight : -1;

        if (mode > -1 && previousMode > -1 && std::fabs(2 * mode - previousMode) <= 2 * delta)
            return kRate / (std::pow(2.0, level - 1) * previousMode);

        previousMode = mode;
        ++level;
        if (level >= kMaxLevels)
            return 0;

        n /= 2;
        for (int i = 0; i < n; ++i)
            s[static_cast<size_t>(i)] = (s[static_cast<size_t>(2 * i)] + s[static_cast<size_t>(2 * i + 1)]) / 2;
    }
}

double WaveletStrategy::dynamicProcess(double raw)
{
    double& P = m_prevPitch;
    int& K = m_pitchConfidence;
    auto closeTo = [&P](double x) { return std::fabs(std::trunc(P - x)) / x < 0.2; };
    double out;
    if (raw != 0 && raw != -1) {
        if (P == -1) {
            P = raw;
            K = 1;
            out = raw;
        } else if (closeTo(raw)) {
            P = raw;
            K = std::min(K + 1, 5);
            out = raw;
        } else if (K > 2 && closeTo(2 * raw)) {
            P = 2 * raw;
            out = 2 * raw;
        } else if (K > 2 && closeTo(raw / 2)) {
            P = raw / 2;
            out = raw / 2;
        } else if (K < 1) {
            P = raw;
            K = 1;
            out = raw;
        } else {
            K = K - 1;
            out = K > 0 ? P : 0;
        }
    } else if (P != -1 && K < 1) {
        P = -1;
        K = 0;
        out = 0;
    } else if (P != -1) {
        K = K - 1;
        out = K > 0 ? P : 0;
    } else {
        out = 0;
    }
    return out == -1 ? 0 : out;
}

void WaveletStrategy::process(const SampleChunk& chunk, PitchDetector& detector)
{
    const int subChunks = detector.subChunkCount();
    if (subChunks <= 0)
        return;
    const int window = detector.chunkSize() / subChunks + 1;
    const int available = static_cast<int>(chunk.size());
    for (int k = 0; k < subChunks; ++k) {
        const int start = k * window;
        const int count = std::max(0, std::min(window, available - start));
        const double raw = computeWaveletPitch(chunk, start, count);
        debugLog(LOG_TRACE_LEVEL, tw_log_channel_, "dywapitch_computepitch", __FILE__, __LINE__,
                 "raw pitch: %2.lf ; confidence: %.2lf", raw, static_cast<double>(m_pitchConfidence));
        detector.submitPitch(dynamicProcess(raw));
    }
}
