/*
 * Holds a bank of short 16-bit voices, each loaded once from Qt resources and shared by every
 * Metronome. It also chooses which voice sounds on each beat for the current mode and hands that
 * voice's buffer to an AudioSequencer at a given position. The bank is built lazily by the
 * constructor or by voice(), whichever runs first.
 */
#include "score/Metronome.h"

#include "audio/AudioBuffer.h"
#include "audio/AudioSequencer.h"
#include "debug/Debugging.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <memory>

TW_LOG_CHANNEL("metronome");

// Q_INIT_RESOURCE is wrapped in a function at global scope, outside any namespace, as the macro
// requires.
static void initMetronomeResources() { Q_INIT_RESOURCE(metronome); }

namespace {

struct VoiceSource {
    const char* resource;
    double seconds;
    double gain;
};

const VoiceSource kVoiceSources[Metronome::VoiceCount] = {
    {":/metronome/click.pcm", 0.1, 0.4},
    {":/metronome/accent.pcm", 0.1, 0.4},
    {":/metronome/count-1.pcm", 0.5, 0.3},
    {":/metronome/count-2.pcm", 0.5, 0.3},
    {":/metronome/count-3.pcm", 0.5, 0.3},
    {":/metronome/count-4.pcm", 0.5, 0.3},
    {":/metronome/count-5.pcm", 0.5, 0.3},
    {":/metronome/count-6.pcm", 0.5, 0.3},
};

// Caps the samples copied into any one voice, whatever its length or file size.
constexpr int64_t kMaxVoiceSamples = 44100;

bool s_built = false;
std::array<std::unique_ptr<AudioBuffer>, Metronome::VoiceCount> s_voices;

} // namespace

Metronome::Metronome(QObject* parent) : QObject(parent)
{
    buildVoiceBank();
}

void Metronome::buildVoiceBank()
{
    if (s_built)
        return;
    // Set before loading, so a missing or short file is not retried on later calls. That voice
    // keeps only what was copied.
    s_built = true;
    initMetronomeResources();
    for (int v = 0; v < VoiceCount; ++v) {
        const VoiceSource& src = kVoiceSources[v];
        auto buffer = std::make_unique<AudioBuffer>(2, AudioBuffer::SampleFormatInt16, 44100);
        // The length counts interleaved samples: a 0.1 s click is 44100 × 0.1 × 2 = 8820 samples,
        // and a 0.5 s count is 44100.
        const int64_t length = static_cast<int64_t>(buffer->getSampleRate() * src.seconds * buffer->getChannelCount());
        buffer->resize(length);
        QFile file(QString::fromLatin1(src.resource));
        QByteArray data;
        if (file.open(QIODevice::ReadOnly))
            data = file.readAll();
        else
            logError("voice %s missing; it stays silent", src.resource);
        // Two bytes per sample; a trailing odd byte is ignored.
        const int64_t available = data.size() / 2;
        const int64_t count = std::min({length, available, kMaxVoiceSamples});
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
        int16_t* out = buffer->getSampleData();
        for (int64_t i = 0; i < count; ++i) {
            // Little-endian: the low byte comes first. The value is then scaled by the voice's
            // gain, e.g. 0.4 for clicks.
            const int16_t s = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            out[i] = static_cast<int16_t>(s * src.gain);
        }
        s_voices[v] = std::move(buffer);
    }
}

const AudioBuffer* Metronome::voice(int voice)
{
    buildVoiceBank();
    if (voice < 0 || voice >= VoiceCount)
        return nullptr;
    return s_voices[voice].get();
}

int Metronome::voiceForBeat(Mode mode, int beatNum)
{
    switch (mode) {
    case ModeNone:
        return -1;
    case ModeMonotone:
        return VoiceClick;
    case ModeAccented:
        // Beat 0 is the first beat of the measure and gets the accent.
        return beatNum == 0 ? VoiceAccent : VoiceClick;
    case ModeTalking:
        // A measure of more than six beats has no spoken count for the rest: click instead.
        if (beatNum < 0 || beatNum >= kTalkingBeats)
            return VoiceClick;
        // Beats 0..5 map to the spoken counts in order: beat 2 gives VoiceBeat3.
        return VoiceBeat1 + beatNum;
    }
    // Reached only for a mode value outside the enumeration.
    return -1;
}

void Metronome::sequenceBeat(AudioSequencer* sequencer, int beatNum, double position) const
{
    const int v = voiceForBeat(m_mode, beatNum);
    // Only a mode outside the enumeration can give -1 here, since ModeNone returns -1
    // deliberately.
    if (m_mode != ModeNone && v < 0)
        logWarn("unknown metronome mode %d; beat %d stays silent", static_cast<int>(m_mode), beatNum);
    if (v < 0 || !sequencer)
        return;
    sequencer->addOutput(const_cast<AudioBuffer*>(voice(v)), position, true, false);
}
