// In-memory sample container shared by every producer and consumer of audio.
//
// Samples are interleaved signed 16-bit values (for two channels: left, right, left, ...).
// Every buffer in the program uses the defaults: 2 channels, format 0 (signed 16-bit), 44100 Hz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class AudioBuffer {
public:
    // Sample format 0: signed 16-bit integers. The sequencer accepts no other format.
    enum { SampleFormatInt16 = 0 };

    explicit AudioBuffer(int channelCount = 2, int sampleFormat = SampleFormatInt16, int sampleRate = 44100);
    virtual ~AudioBuffer();

    AudioBuffer(const AudioBuffer&) = default;
    AudioBuffer& operator=(const AudioBuffer&) = default;

    int getChannelCount() const { return m_channelCount; }
    int getSampleFormat() const { return m_sampleFormat; }
    int getSampleRate() const { return m_sampleRate; }

    // Number of interleaved samples (not frames).
    int64_t getSampleCount() const { return static_cast<int64_t>(m_samples.size()); }
    // Seconds: sample count / sample rate / channel count.
    double getDuration() const;

    // The interleaved samples; producers append or resize freely.
    std::vector<int16_t>& getSamples() { return m_samples; }
    const std::vector<int16_t>& getSamples() const { return m_samples; }
    int16_t* getSampleData() { return m_samples.data(); }
    const int16_t* getSampleData() const { return m_samples.data(); }

    void appendSamples(const int16_t* samples, int64_t count);
    void resize(int64_t sampleCount) { m_samples.resize(static_cast<std::size_t>(sampleCount < 0 ? 0 : sampleCount)); }
    void clear() { m_samples.clear(); }

private:
    int m_channelCount;
    int m_sampleFormat;
    int m_sampleRate;
    std::vector<int16_t> m_samples;
};
