/*
 * Builds buffers and derives their duration and growth from the interleaved sample vector.
 */
#include "audio/AudioBuffer.h"

AudioBuffer::AudioBuffer(int channelCount, int sampleFormat, int sampleRate)
    : m_channelCount(channelCount), m_sampleFormat(sampleFormat), m_sampleRate(sampleRate)
{
}

AudioBuffer::~AudioBuffer() = default;

double AudioBuffer::getDuration() const
{
    if (m_sampleRate <= 0 || m_channelCount <= 0)
        return 0.0;
    // 88200 samples at 44100 Hz and 2 channels give 1.0 s. A non-positive rate or channel count
    // gives 0 instead of dividing by zero.
    return double(m_samples.size()) / double(m_sampleRate) / double(m_channelCount);
}

void AudioBuffer::appendSamples(const int16_t* samples, int64_t count)
{
    if (!samples || count <= 0)
        return;
    m_samples.insert(m_samples.end(), samples, samples + count);
}
