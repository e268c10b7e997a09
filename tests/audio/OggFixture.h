// Small helpers shared by the audio tests.
#pragma once

#include "audio/AudioSequencer.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace audiotest {

// The committed Ogg Vorbis fixture: 3 s of stereo 44100 Hz, 440 Hz left, 660 Hz right.
QString toneFixturePath();

// Mono sine samples.
std::vector<int16_t> sine(double frequency, double seconds, double amplitude, int rate = 44100);

// Frequency from positive-going zero crossings of a clean tone.
double zeroCrossingFrequency(const int16_t* samples, size_t count, int rate = 44100);

// Collects every delivered input sample (the audio thread writes, the test reads afterwards).
class CollectingInput : public AudioSequencerInputListener {
public:
    explicit CollectingInput(size_t reserve = 0)
    {
        samples.reserve(reserve);
        times.reserve(reserve);
    }
    void newSample(double time, short sample) override
    {
        times.push_back(time);
        samples.push_back(sample);
    }
    std::vector<double> times;
    std::vector<int16_t> samples;
};

} // namespace audiotest
