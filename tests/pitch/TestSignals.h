// Signals made for the detection tests, and a decoder for the recorded piano samples.
#pragma once

#include "pitch/PitchEvent.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace testsignals {

// Rate of every generated signal, and the rate the piano recordings are resampled to.
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

inline std::vector<double> sine(double frequency, double seconds, double amplitude = 0.5)
{
    // The length truncates: 0.05 s gives 2205 samples, and the phase starts at 0.
    std::vector<double> out(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * std::sin(2 * kPi * frequency * static_cast<double>(i) / kRate);
    return out;
}

struct Tone {
    double frequency = 440;
    double seconds = 0.5;
    double amplitude = 0.5;
    double attack = 0.015;     // linear rise
    double release = 0.1;      // linear fall at the end of the note
    double vibratoDepth = 0.0; // fraction of the frequency
    double vibratoRate = 5.5;  // Hz
    int harmonics = 1;         // partials with amplitude 1/k
};

// A tone with attack, release, vibrato and harmonics, appended to out. The phase is continuous.
inline void appendTone(std::vector<double>& out, const Tone& t)
{
    // The sample count truncates, and the phase restarts at 0 on each call, so consecutive tones
    // do not join in phase.
    const size_t n = static_cast<size_t>(t.seconds * kRate);
    double phase = 0;
    // The harmonic sum bounds |v|; for 5 harmonics it is 1 + 1/2 + 1/3 + 1/4 + 1/5 ≈ 2.283, so the
    // peak never exceeds amplitude.
    double norm = 0;
    for (int k = 1; k <= t.harmonics; ++k)
        norm += 1.0 / k;
    for (size_t i = 0; i < n; ++i) {
        const double time = static_cast<double>(i) / kRate;
        // Vibrato swings the frequency by ±depth; depth 0.008 at 440 Hz gives ±3.52 Hz.
        const double f = t.frequency * (1 + t.vibratoDepth * std::sin(2 * kPi * t.vibratoRate * time));
        phase += 2 * kPi * f / kRate;
        double env = 1;
        // With attack 0 this test is never true, so there is no division by zero.
        if (time < t.attack)
            env = time / t.attack;
        const double remaining = t.seconds - time;
        // The release curve is quadratic: with release 0.04 and 0.02 s left, the factor is 0.5² =
        // 0.25. With release 0 this branch never runs, because remaining is always positive.
        if (remaining < t.release)
            env = std::min(env, std::max(0.0, remaining / t.release) * std::max(0.0, remaining / t.release));
        double v = 0;
        for (int k = 1; k <= t.harmonics; ++k)
            v += std::sin(k * phase) / k;
        out.push_back(t.amplitude * env * v / norm);
    }
}

inline void addNoise(std::vector<double>& samples, double level, unsigned seed = 7)
{
    // A fixed seed makes the noise repeat exactly across runs and calls.
    std::mt19937 rng(seed);
    std::normal_distribution<double> dist(0, level);
    for (double& s : samples)
        s += dist(rng);
}

inline PitchEvent expectedNote(int note, int octave, double time)
{
    return PitchEvent{-1, note, octave, time, 0};
}

// Decodes an Ogg Vorbis file with oggdec into mono doubles in full-scale units; empty on failure.
inline std::vector<double> decodeOgg(const std::string& path, int* rate = nullptr)
{
    char tmpl[] = "/tmp/tw_pitch_oggXXXXXX";
    // mkstemp fills in the Xs with a unique name and creates the file; it is closed at once
    // because oggdec writes to it by path.
    const int fd = mkstemp(tmpl);
    if (fd < 0)
        return {};
    close(fd);
    const std::string wav = tmpl;
    // -b 16 asks for 16-bit samples, which the parser below assumes; stderr is discarded.
    const std::string cmd = "oggdec -Q -b 16 -o '" + wav + "' '" + path + "' 2>/dev/null";
    std::vector<double> out;
    // A nonzero exit status leaves out empty, and the temporary file is still removed.
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream in(wav, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Little-endian readers for the WAV header fields.
        auto u32 = [&](size_t p) { return uint32_t(uint8_t(bytes[p])) | uint32_t(uint8_t(bytes[p + 1])) << 8 | uint32_t(uint8_t(bytes[p + 2])) << 16 | uint32_t(uint8_t(bytes[p + 3])) << 24; };
        auto u16 = [&](size_t p) { return uint16_t(uint8_t(bytes[p]) | uint8_t(bytes[p + 1]) << 8); };
        int channels = 1;
        // Skips the 12-byte RIFF header and walks the chunks, each an 8-byte id and size followed
        // by its data.
        size_t pos = 12;
        while (pos + 8 <= bytes.size()) {
            const std::string id(bytes.data() + pos, 4);
            const size_t size = u32(pos + 4);
            if (id == "fmt " && pos + 16 <= bytes.size()) {
                // In fmt, the channel count lies 10 bytes and the sample rate 12 bytes from the
                // chunk's start.
                channels = u16(pos + 10);
                if (rate)
                    *rate = static_cast<int>(u32(pos + 12));
            } else if (id == "data") {
                // The end is clamped to the bytes actually read, in case the declared size runs
                // past the file.
                const size_t end = std::min(bytes.size(), pos + 8 + size);
                // Each frame of 2·channels bytes is averaged to one mono value in [-1, 1).
                for (size_t p = pos + 8; p + 2 * channels <= end; p += 2 * channels) {
                    double sum = 0;
                    for (int c = 0; c < channels; ++c)
                        sum += static_cast<int16_t>(u16(p + 2 * c)) / 32768.0;
                    out.push_back(sum / channels);
                }
                break;
            }
            // Chunks are padded to an even size, so an odd size skips one more byte.
            pos += 8 + size + (size & 1);
        }
    }
    std::remove(wav.c_str());
    return out;
}

// Linear-interpolation resampling, enough for pitch work on recorded notes.
inline std::vector<double> resample(const std::vector<double>& in, int fromRate, int toRate)
{
    if (fromRate == toRate || in.empty())
        return in;
    // step is input samples per output sample; 48000 to 44100 gives about 1.088, so 2 s of input
    // becomes about 88200 samples.
    const double step = static_cast<double>(fromRate) / toRate;
    std::vector<double> out;
    out.reserve(static_cast<size_t>(in.size() / step) + 1);
    // pos + 1 < size keeps in[i + 1] inside the input; the last input sample itself is never
    // output.
    for (double pos = 0; pos + 1 < static_cast<double>(in.size()); pos += step) {
        const size_t i = static_cast<size_t>(pos);
        const double frac = pos - static_cast<double>(i);
        out.push_back(in[i] * (1 - frac) + in[i + 1] * frac);
    }
    return out;
}

} // namespace testsignals
