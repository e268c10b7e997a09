// The mains' hum: a microphone near a power supply or a badly earthed amplifier picks up 50 or
// 60 Hz and its harmonics, a pitch that holds as no voice or instrument does.
#pragma once

#include <cmath>

constexpr int kMainsHarmonics = 8; // the highest harmonic taken for hum (480 Hz at 60 Hz)

// How far (semitones) `frequency` lies from the nearest of the first kMainsHarmonics harmonics
// of the mains frequency `base`.
inline double distanceFromHarmonic(double frequency, double base)
{
    if (frequency <= 0 || base <= 0)
        return 1e9;
    const double harmonic = std::round(frequency / base);
    if (harmonic < 1 || harmonic > kMainsHarmonics)
        return 1e9;
    return std::fabs(12.0 * std::log2(frequency / (harmonic * base)));
}

// The mains frequency (50 or 60 Hz) `frequency` is a harmonic of, within `semitones`; the nearer
// of the two where both are that near (300 Hz is both); 0 where neither is.
inline double mainsBase(double frequency, double semitones)
{
    const double from50 = distanceFromHarmonic(frequency, 50.0);
    const double from60 = distanceFromHarmonic(frequency, 60.0);
    if (std::min(from50, from60) > semitones)
        return 0;
    return from60 <= from50 ? 60.0 : 50.0;
}
