// The signal of the round-trip measurement and how it is found again in a capture: a train of
// short noise bursts at irregular onsets, so that its correlation has one sharp peak, and a
// sparse normalised cross-correlation over the bursts only.
#pragma once

#include <cstdint>
#include <vector>

namespace latencyprobe {

constexpr int kSampleRate = 44100;

// The probe as mono 16-bit samples, silent between its bursts.
const std::vector<int16_t>& probe();
// The probe as interleaved stereo, for an output region.
std::vector<int16_t> stereoProbe();

struct Match {
    int lag = 0;             // samples after `expectedAt` where the probe starts in the capture
    double confidence = 0.0; // normalised correlation at the lag, 0 to 1
    double runnerUp = 0.0;   // the best correlation more than 2 ms away from the lag
    double level = 0.0;      // RMS of the capture over the probe's bursts at the lag (full scale 1)
    int burstsAgreeing = 0;  // bursts that on their own correlate above 0.5 within 1 ms of the lag
    int bursts = 0;
};

// Looks for `reference` (mostly silent) in `captured`, starting at index `expectedAt + lag` for
// every lag in [minLag, maxLag]; only the reference's non-zero samples are compared.
Match find(const std::vector<int16_t>& captured, const std::vector<int16_t>& reference, int expectedAt, int minLag,
           int maxLag);

// Checks each burst of the probe on its own around `match.lag` (a capture with a gap or a
// glitch agrees only in part) and fills burstsAgreeing and bursts.
void checkBursts(const std::vector<int16_t>& captured, const std::vector<int16_t>& reference, int expectedAt,
                 Match& match);

// Median of the values (the mean of the middle two for an even count); 0 for none.
double median(std::vector<double> values);

} // namespace latencyprobe
