/*
 * Checks the metronome's bank of voices, the voice chosen for each mode and beat, and how
 * sequenceBeat puts voices into an AudioSequencer. voice() hands out the same buffer pointers on
 * every call, so the last test compares regions with the bank by address, and those regions do not
 * own their buffers.
 */
#include "ScoreTestSupport.h"

#include "audio/AudioBuffer.h"
#include "audio/AudioSequencer.h"
#include "score/Metronome.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>

namespace {

// Largest absolute value over all samples; each sample is widened to int first, since the absolute
// value of −32768 does not fit in int16_t.
int peak(const AudioBuffer& b)
{
    int p = 0;
    for (int16_t s : b.getSamples())
        p = std::max(p, std::abs(static_cast<int>(s)));
    return p;
}

TEST(Metronome, VoiceBankHasTheStatedLengthsAndSound)
{
    Metronome m;
    EXPECT_EQ(m.mode(), Metronome::ModeMonotone);
    for (int v = 0; v < Metronome::VoiceCount; ++v) {
        const AudioBuffer* b = Metronome::voice(v);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->getChannelCount(), 2);
        EXPECT_EQ(b->getSampleRate(), 44100);
        // Voices up to VoiceAccent are the clicks, 8820 long, a fifth of the 44100 of the others.
        const int64_t expected = v <= Metronome::VoiceAccent ? 8820 : 44100;
        EXPECT_EQ(b->getSampleCount(), expected) << "voice " << v;
        // Audible, and scaled down by the voice gain (0.4 for clicks, 0.3 for counts).
        const int p = peak(*b);
        EXPECT_GT(p, 2000) << "voice " << v;
        // The caps are the gains times full scale, rounded up: 0.4 × 32767 = 13106.8 and 0.3 ×
        // 32767 = 9830.1.
        EXPECT_LE(p, v <= Metronome::VoiceAccent ? 13108 : 9831) << "voice " << v;
    }
    // Indices outside 0 to VoiceCount − 1 give nullptr.
    EXPECT_EQ(Metronome::voice(Metronome::VoiceCount), nullptr);
    EXPECT_EQ(Metronome::voice(-1), nullptr);
    // Accent and normal click are different sounds.
    EXPECT_NE(Metronome::voice(Metronome::VoiceClick)->getSamples(), Metronome::voice(Metronome::VoiceAccent)->getSamples());
}

TEST(Metronome, VoiceForEveryModeAndBeat)
{
    struct Case {
        Metronome::Mode mode;
        int beat;
        int voice;
    } cases[] = {
        {Metronome::ModeNone, 0, -1},
        {Metronome::ModeMonotone, 0, Metronome::VoiceClick},
        {Metronome::ModeMonotone, 3, Metronome::VoiceClick},
        {Metronome::ModeAccented, 0, Metronome::VoiceAccent},
        {Metronome::ModeAccented, 1, Metronome::VoiceClick},
        {Metronome::ModeAccented, 7, Metronome::VoiceClick},
        {Metronome::ModeTalking, 0, Metronome::VoiceBeat1},
        {Metronome::ModeTalking, 5, Metronome::VoiceBeat6},
        // Measures of more than six beats: the rest get the normal click, never a crash.
        {Metronome::ModeTalking, 6, Metronome::VoiceClick},
        {Metronome::ModeTalking, 11, Metronome::VoiceClick},
        {Metronome::ModeTalking, -1, Metronome::VoiceClick},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Metronome::voiceForBeat(c.mode, c.beat), c.voice) << "mode " << c.mode << " beat " << c.beat;
    // Talking beats 0 to 5 must map to six consecutive voices starting at VoiceBeat1.
    for (int b = 0; b < 6; ++b)
        EXPECT_EQ(Metronome::voiceForBeat(Metronome::ModeTalking, b), Metronome::VoiceBeat1 + b);
}

TEST(Metronome, SequenceBeatPlacesSharedVoicesAtAbsolutePositions)
{
    AudioSequencer seq;
    seq.addSilence(1.0, 0.0, true); // absolute placement must ignore the current length
    Metronome m;
    m.setMode(Metronome::ModeAccented);
    // Beat 0 at 0.5 s and beat 1 at 0.25 s both fall inside the second of silence and still land
    // at exactly their given times.
    m.sequenceBeat(&seq, 0, 0.5);
    m.sequenceBeat(&seq, 1, 0.25);
    m.setMode(Metronome::ModeNone);
    // ModeNone adds no region, which is why four calls leave three regions.
    m.sequenceBeat(&seq, 0, 2.0);
    m.setMode(Metronome::ModeTalking);
    // Beat 8 is past the six counts and falls back to the click.
    m.sequenceBeat(&seq, 8, 3.0);

    const auto& regions = seq.outputRegions();
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_DOUBLE_EQ(regions[0]->getPosition(), 0.5);
    EXPECT_EQ(regions[0]->getBuffer(), Metronome::voice(Metronome::VoiceAccent));
    EXPECT_DOUBLE_EQ(regions[1]->getPosition(), 0.25);
    EXPECT_EQ(regions[1]->getBuffer(), Metronome::voice(Metronome::VoiceClick));
    EXPECT_DOUBLE_EQ(regions[2]->getPosition(), 3.0);
    EXPECT_EQ(regions[2]->getBuffer(), Metronome::voice(Metronome::VoiceClick));
    for (const auto& r : regions)
        EXPECT_FALSE(r->ownsBuffer());
    EXPECT_TRUE(scoretest::failedAssertions().isEmpty());
}

} // namespace
