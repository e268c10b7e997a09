/*
 * Builds the round-trip probe once and finds it again in a capture. makeProbe() places eight
 * Hann-windowed bursts of band-limited noise at the fixed onsets, each scaled to half full scale,
 * and lets no burst sample round to zero. probe() caches the result and stereoProbe() copies it
 * into both channels. find() scores every lag by normalised correlation over the probe's non-zero
 * samples only, and checkBursts() then rechecks each burst on its own within 1 ms of the chosen
 * lag. Both scans treat zero as silence.
 */
#include "LatencyProbe.h"

#include <algorithm>
#include <cmath>

namespace latencyprobe {

namespace {

// Onsets (ms) with no common spacing: shifted copies of the train never line up again.
constexpr int kOnsetsMs[] = {0, 97, 233, 311, 487, 542, 701, 838};
constexpr int kBurstSamples = 441; // 10 ms
constexpr double kAmplitude = 0.5;

// Noise band-limited to about 500 to 4500 Hz (two band-pass sections around 1.5 kHz): it passes
// loudspeakers, microphones and resamplers alike, and a fraction of a sample of delay costs it
// little correlation (white noise loses half of it at half a sample).
std::vector<double> bandNoise(uint32_t& state, int count)
{
    // A band-pass biquad at 1500 Hz with Q 0.5 (alpha = sin(w0) / (2Q)); b1 is zero in this form,
    // so only b0 and b2 appear, each divided by a0.
    const double w0 = 2.0 * M_PI * 1500.0 / kSampleRate;
    const double alpha = std::sin(w0) / (2.0 * 0.5);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w0) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<double> x(static_cast<size_t>(count));
    for (double& v : x) {
        // A linear congruential step on the shared state, so each burst draws different noise; the
        // top 24 bits minus 2^23, divided by 2^23, give a value in [-1, 1).
        state = state * 1664525u + 1013904223u;
        v = double(int32_t(state >> 8) - (1 << 23)) / double(1 << 23);
    }
    // The same section runs twice in direct form I, each pass starting from zero state, which
    // squares the band-pass response.
    for (int section = 0; section < 2; ++section) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : x) {
            const double y = b0 * v + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    return x;
}

std::vector<int16_t> makeProbe()
{
    // The last onset plus one burst: 838 * 44100 / 1000 = 36955 in integer arithmetic, plus 441,
    // gives 37396 samples.
    const int length = kOnsetsMs[std::size(kOnsetsMs) - 1] * kSampleRate / 1000 + kBurstSamples;
    std::vector<int16_t> out(size_t(length), 0);
    uint32_t state = 0x2545F491u; // fixed: the same probe in every run
    for (int onsetMs : kOnsetsMs) {
        const int start = onsetMs * kSampleRate / 1000;
        std::vector<double> burst = bandNoise(state, kBurstSamples);
        double peak = 0.0;
        for (int i = 0; i < kBurstSamples; ++i) {
            // A Hann window taken at half-sample points, so neither end is exactly zero; the peak
            // is kept for the scaling below.
            burst[size_t(i)] *= 0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / kBurstSamples);
            peak = std::max(peak, std::abs(burst[size_t(i)]));
        }
        for (int i = 0; i < kBurstSamples; ++i) {
            // Scaled so the largest sample is half full scale, about 16384. find() and
            // checkBursts() skip zeros as silence, so a zero here would drop that sample from the
            // correlation and split the burst into two runs.
            const long v = std::lround(burst[size_t(i)] / peak * kAmplitude * 32767.0);
            out[size_t(start + i)] = int16_t(v == 0 ? 1 : v); // a burst has no silent sample
        }
    }
    return out;
}

} // namespace

const std::vector<int16_t>& probe()
{
    // A function-local static, built on the first call and then shared by every caller.
    static const std::vector<int16_t> p = makeProbe();
    return p;
}

std::vector<int16_t> stereoProbe()
{
    const std::vector<int16_t>& p = probe();
    std::vector<int16_t> out(p.size() * 2);
    for (size_t i = 0; i < p.size(); ++i)
        out[2 * i] = out[2 * i + 1] = p[i];
    return out;
}

Match find(const std::vector<int16_t>& captured, const std::vector<int16_t>& reference, int expectedAt, int minLag,
           int maxLag)
{
    // Keeps only the indices and values of the reference's non-zero samples, so the gaps between
    // bursts cost no work and whatever the capture holds there is ignored.
    std::vector<int> at;
    std::vector<double> weight;
    double referenceEnergy = 0.0;
    for (size_t i = 0; i < reference.size(); ++i) {
        if (reference[i] == 0)
            continue;
        at.push_back(int(i));
        weight.push_back(reference[i]);
        referenceEnergy += double(reference[i]) * reference[i];
    }
    Match best;
    if (at.empty() || referenceEnergy <= 0.0)
        return best;
    const int n = int(captured.size());
    // One slot per lag, which needs minLag not above maxLag.
    std::vector<double> score(size_t(maxLag - minLag + 1), 0.0);
    std::vector<double> energyAt(score.size(), 0.0);
    for (int lag = minLag; lag <= maxLag; ++lag) {
        const int base = expectedAt + lag;
        // Lags whose window would run past either end of the capture, or that meet only zeros,
        // keep a score and level of 0.
        if (base < 0 || base + at.back() >= n)
            continue;
        double dot = 0.0;
        double energy = 0.0;
        const int16_t* x = captured.data() + base;
        for (size_t k = 0; k < at.size(); ++k) {
            const double v = x[at[k]];
            dot += weight[k] * v;
            energy += v * v;
        }
        if (energy <= 0.0)
            continue;
        // Cosine similarity over the burst positions: 1 for an exact copy at any gain, so a quiet
        // microphone still scores high.
        score[size_t(lag - minLag)] = dot / std::sqrt(referenceEnergy * energy);
        energyAt[size_t(lag - minLag)] = energy;
    }
    size_t top = 0;
    // The first highest score wins; if every score is 0, the lag is minLag with confidence 0.
    for (size_t i = 1; i < score.size(); ++i)
        if (score[i] > score[top])
            top = i;
    best.lag = int(top) + minLag;
    best.confidence = std::max(0.0, score[top]);
    best.level = std::sqrt(energyAt[top] / double(at.size())) / 32768.0;
    // kSampleRate / 500 = 88 samples; scores this close to the peak are its own shoulders and are
    // left out of the runner-up.
    const int guard = kSampleRate / 500; // 2 ms
    for (size_t i = 0; i < score.size(); ++i)
        if (std::abs(int(i) - int(top)) > guard)
            best.runnerUp = std::max(best.runnerUp, score[i]);
    return best;
}

void checkBursts(const std::vector<int16_t>& captured, const std::vector<int16_t>& reference, int expectedAt,
                 Match& match)
{
    match.bursts = 0;
    match.burstsAgreeing = 0;
    // 44100 / 1000 = 44 samples, so each burst may sit up to 1 ms either side of the overall lag.
    const int slack = kSampleRate / 1000;
    const int n = int(captured.size());
    size_t i = 0;
    // Each run of consecutive non-zero reference samples counts as one burst; the probe has eight
    // such runs.
    while (i < reference.size()) {
        if (reference[i] == 0) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < reference.size() && reference[end] != 0)
            ++end;
        ++match.bursts;
        double best = 0.0;
        for (int lag = match.lag - slack; lag <= match.lag + slack; ++lag) {
            const int base = expectedAt + lag + int(i);
            if (base < 0 || base + int(end - i) > n)
                continue;
            double dot = 0, er = 0, ex = 0;
            for (size_t k = i; k < end; ++k) {
                const double r = reference[k];
                const double x = captured[size_t(base) + (k - i)];
                dot += r * x;
                er += r * r;
                ex += x * x;
            }
            if (er > 0 && ex > 0)
                best = std::max(best, dot / std::sqrt(er * ex));
        }
        // A burst lost to a gap or glitch scores low here even when the whole train matched.
        if (best > 0.5)
            ++match.burstsAgreeing;
        i = end;
    }
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    // Sorts the by-value copy: {3, 1, 4, 2} becomes 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5; {5, 1,
    // 3} gives 3.
    std::sort(values.begin(), values.end());
    const size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : 0.5 * (values[m - 1] + values[m]);
}

} // namespace latencyprobe
