/*
 * These helpers are shared by the audio tests. The fixture path is built from the source-root
 * macro. The sine generator rounds each sample of a mono tone. The frequency estimate interpolates
 * where the signal crosses zero going up, and measures the cycles between the first and last such
 * crossing.
 */
#include "OggFixture.h"

#include <cmath>

namespace audiotest {

QString toneFixturePath()
{
    return QStringLiteral(TONWICK_SOURCE_ROOT "/tests/audio/data/tone3s.ogg");
}

std::vector<int16_t> sine(double frequency, double seconds, double amplitude, int rate)
{
    const size_t n = size_t(seconds * rate);
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = int16_t(std::lround(amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate)));
    return out;
}

double zeroCrossingFrequency(const int16_t* samples, size_t count, int rate)
{
    // Fractional crossing positions, so that a short stretch still gives a precise figure.
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < count; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            // The straight line between the two samples crosses zero at this fraction; for −100
            // then 300 that is 100/400 = 0.25. The divisor is positive, because the earlier sample
            // is negative and the later one is not.
            const double frac = double(-samples[i - 1]) / double(samples[i] - samples[i - 1]);
            const double at = double(i - 1) + frac;
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    // At least two crossings are needed to span one full cycle; with fewer, the result is 0.
    if (crossings < 2)
        return 0.0;
    // With 221 crossings spread over 11025 samples at 44100 Hz: 220 × 44100 / 11025 = 880 Hz.
    return double(crossings - 1) * rate / (last - first);
}

} // namespace audiotest
