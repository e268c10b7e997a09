// Laying a score into an audio sequence: count-in, metronome track, rendered notes, overlays and
// markers. Nothing is played here; the regions are inspected. No item and no GUI application: the
// text is analysed by the functions of ScoreModel.h and laid out by a ScorePlayer.
#include "ScoreTestSupport.h"

#include "audio/AudioBuffer.h"
#include "audio/AudioSequencer.h"
#include "score/Metronome.h"
#include "score/MidiSynth.h"
#include "score/PlaybackInstrument.h"
#include "notation/GmnParser.h"
#include "score/ScoreModel.h"
#include "score/ScorePlayer.h"
#include "score/ScoreSounds.h"

#include <QDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct Region {
    double position;
    const AudioBuffer* buffer;
    bool owned;
};

std::vector<Region> outputs(const AudioSequencer& seq)
{
    std::vector<Region> out;
    for (const auto& r : seq.outputRegions())
        out.push_back({r->getPosition(), r->getBuffer(), r->ownsBuffer()});
    std::stable_sort(out.begin(), out.end(), [](const Region& a, const Region& b) { return a.position < b.position; });
    return out;
}

std::vector<std::pair<int, double>> markers(const AudioSequencer& seq)
{
    std::vector<std::pair<int, double>> out;
    for (const auto& m : seq.markerRegions())
        out.emplace_back(m->getId(), m->getPosition());
    return out;
}

// A score as the item makes it of a text: analysed, with the playback options its tags ask for.
struct Piece {
    ScoreModel model;
    ScorePlaybackOptions options;
    Metronome metronome;

    bool load(const QString& text)
    {
        const QString processed = postProcessGmn(text);
        const gmn::ParseResult parsed = gmn::parseGmn(processed);
        if (!parsed.score)
            return false;
        const ScoreTags tags = readScoreTags(processed);
        model = analyseScore(processed, parsed.score, tags.tempo.value_or(model.tempo), tags.key, tags.scaleType.value_or(model.scaleType));
        options.percussive = tags.percussive;
        options.countingOverlay = tags.countingOverlay;
        options.solfegeOverlay = tags.solfegeOverlay;
        if (tags.metronome) {
            options.metronomeScore = true;
            if (tags.metronomeMode)
                metronome.setMode(*tags.metronomeMode);
        }
        options.metronomeCountIn = options.metronomeCountIn || tags.countIn;
        return true;
    }
};

const AudioBuffer* click() { return Metronome::voice(Metronome::VoiceClick); }
const AudioBuffer* accent() { return Metronome::voice(Metronome::VoiceAccent); }

class Sequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!scoretest::ensureSynth())
            GTEST_SKIP() << "no General MIDI SoundFont installed";
        ASSERT_TRUE(scoretest::ensureSoundBanks());
        scoretest::failedAssertions().clear();
    }
    void TearDown() override { EXPECT_TRUE(scoretest::failedAssertions().isEmpty()) << qPrintable(scoretest::failedAssertions().join(", ")); }
    void sequence(double offset) { player.sequence(&seq, offset, score.model, score.options, score.metronome); }
    bool prepare() { return player.prepare(score.model, score.options, score.metronome); }

    Piece score;
    ScorePlayer player;
    AudioSequencer seq;
};

TEST_F(Sequence, CountInDelaysTheNotesByOneMeasure)
{
    ASSERT_TRUE(score.load(QStringLiteral("[ \\meter<\"3/4\"> \\bpm<60> \\countIn c1 d e | f g a ]")));
    ASSERT_EQ(score.model.tempo, 60);
    sequence(0.0);
    EXPECT_DOUBLE_EQ(player.startOffset(), 3.0);

    const auto regions = outputs(seq);
    ASSERT_EQ(regions.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(regions[i].position, i);
        EXPECT_EQ(regions[i].buffer, click());
        EXPECT_FALSE(regions[i].owned);
    }
    EXPECT_DOUBLE_EQ(regions[3].position, 3.0);
    EXPECT_TRUE(regions[3].owned); // the rendered notes
    EXPECT_GT(regions[3].buffer->getDuration(), 5.5);

    const auto m = markers(seq);
    ASSERT_EQ(m.size(), 7u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m[i].first, i);
        EXPECT_DOUBLE_EQ(m[i].second, 3.0 + i);
    }
    EXPECT_EQ(m[6].first, -1);
    EXPECT_DOUBLE_EQ(m[6].second, 9.0);
}

TEST_F(Sequence, AccentedMetronomeUnderTheWholeScore)
{
    ASSERT_TRUE(score.load(
        QStringLiteral("[ \\meter<\"3/4\"> \\bpm<60> \\countIn \\metronome<\"accented\"> c1 d e | f g a ]")));
    sequence(1.0); // placed later in a longer sequence
    EXPECT_DOUBLE_EQ(player.startOffset(), 4.0);
    std::vector<std::pair<double, const AudioBuffer*>> clicks;
    for (const Region& r : outputs(seq))
        if (!r.owned)
            clicks.emplace_back(r.position, r.buffer);
    const std::vector<std::pair<double, const AudioBuffer*>> expected = {
        {1, accent()}, {2, click()}, {3, click()}, // count-in
        {4, accent()},
        {5, click()},
        {6, click()},
        {7, accent()},
        {8, click()},
        {9, click()}, // the score
    };
    EXPECT_EQ(clicks, expected);
}

TEST_F(Sequence, SilentCountInStillDelays)
{
    ASSERT_TRUE(score.load(QStringLiteral("[ \\meter<\"6/8\"> \\bpm<120> \\countIn c1/8 d e f g a ]")));
    score.metronome.setMode(Metronome::ModeNone);
    sequence(0.0);
    // Two dotted-quarter beats at 120 quarters per minute: 1.5 s.
    EXPECT_DOUBLE_EQ(player.startOffset(), 1.5);
    const auto regions = outputs(seq);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_DOUBLE_EQ(regions[0].position, 1.5);
}

TEST_F(Sequence, MetronomeWithoutMeasuresPlaysTheNotesAlone)
{
    // A bad meter leaves no measures; the score still plays, without count-in or clicks.
    ASSERT_TRUE(score.load(QStringLiteral("[ \\meter<\"C\"> \\countIn \\metronome<accented> c1 d ]")));
    ASSERT_TRUE(score.model.measures.isEmpty());
    sequence(0.5);
    const auto regions = outputs(seq);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_TRUE(regions[0].owned);
    EXPECT_DOUBLE_EQ(regions[0].position, 0.5);
    EXPECT_EQ(seq.markerRegions().size(), 3u);
}

TEST_F(Sequence, DisabledPlaybackLeavesOnlyMetronomeAndSilence)
{
    ASSERT_TRUE(score.load(QStringLiteral("[ \\meter<\"2/4\"> \\bpm<60> \\countIn \\metronome<monotone> c1 d | e f ]")));
    score.options.enabled = false;
    sequence(0.0);
    const auto regions = outputs(seq);
    ASSERT_EQ(regions.size(), 6u); // 2 count-in clicks + 4 beats
    for (const Region& r : regions)
        EXPECT_FALSE(r.owned);
    EXPECT_TRUE(seq.markerRegions().empty());
    // The silence runs to the end of the score: 2 s count-in + 4 s of music.
    EXPECT_DOUBLE_EQ(seq.getDuration(), 6.0);
}

TEST_F(Sequence, CountingOverlayFollowsTheSyllables)
{
    // 9/4 has a ninth beat, which has no sound: it is skipped. The chord's second note and the
    // rest get nothing.
    ASSERT_TRUE(score.load(QStringLiteral(
        "[ \\meter<\"9/4\"> \\bpm<60> \\countingOverlay {c1/4, e} d/8 e/8 _/4 f/4 g/4 a/4 b/4 c2/4 d2/4 ]")));
    ASSERT_EQ(score.model.countingSyllables.join(','), QStringLiteral("1,,2,&,,4,5,6,7,8,9"));
    sequence(0.0);
    std::vector<std::pair<double, const AudioBuffer*>> overlay;
    for (const Region& r : outputs(seq))
        if (!r.owned)
            overlay.emplace_back(r.position, r.buffer);
    const std::vector<std::pair<double, const AudioBuffer*>> expected = {
        {0.0, countingSyllableSound("1")},
        {1.0, countingSyllableSound("2")},
        {1.5, countingSyllableSound("&")},
        {3.0, countingSyllableSound("4")},
        {4.0, countingSyllableSound("5")},
        {5.0, countingSyllableSound("6")},
        {6.0, countingSyllableSound("7")},
        {7.0, countingSyllableSound("8")},
    };
    EXPECT_EQ(overlay, expected);
    for (const auto& o : overlay)
        EXPECT_NE(o.second, nullptr);
}

TEST_F(Sequence, CountingOverlayIsSkippedWhenTheAnalysisStoppedEarly)
{
    ASSERT_TRUE(score.load(QStringLiteral("[ \\meter<\"2/4\"> \\countingOverlay c1/2 d/2 ]")));
    ASSERT_EQ(score.model.countingSyllables.size(), 1);
    sequence(0.0);
    const auto regions = outputs(seq);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_TRUE(regions[0].owned);
}

TEST_F(Sequence, SolfegeOverlayUsesUpperDoAndSkipsChromaticSyllables)
{
    ASSERT_TRUE(score.load(QStringLiteral("[ \\bpm<60> \\solfegeOverlay c1/4 c#1 d1 _ c2 ]")));
    sequence(0.0);
    std::vector<std::pair<double, const AudioBuffer*>> overlay;
    for (const Region& r : outputs(seq))
        if (!r.owned)
            overlay.emplace_back(r.position, r.buffer);
    const std::vector<std::pair<double, const AudioBuffer*>> expected = {
        {0.0, solfegeSyllableSound("Do")}, {2.0, solfegeSyllableSound("Re")}, {4.0, solfegeSyllableSound("Do2")}};
    EXPECT_EQ(overlay, expected);
    EXPECT_NE(solfegeSyllableSound("Do2"), solfegeSyllableSound("Do"));
}

TEST_F(Sequence, PercussiveScoreRendersOnThePercussionChannel)
{
    const QStringList filter = {QStringLiteral("kelvora_tw_score.*.midi")};
    const QDir temp(QDir::tempPath());
    const QStringList before = temp.entryList(filter, QDir::Files);
    ASSERT_TRUE(score.load(QStringLiteral("[ \\percussive \\bpm<120> x/4 x x x ]")));
    score.options.autoRemoveMidi = false;
    sequence(0.0);
    QStringList kept = temp.entryList(filter, QDir::Files);
    for (const QString& f : before)
        kept.removeAll(f);
    ASSERT_EQ(kept.size(), 1);
    QFile midi(temp.filePath(kept.first()));
    ASSERT_TRUE(midi.open(QIODevice::ReadOnly));
    const QByteArray bytes = midi.readAll();
    midi.close();
    midi.remove();
    // Note-on on channel 10 (status 0x99) for key 39, the hand clap, and nothing on channel 1.
    EXPECT_EQ(bytes.count(QByteArray("\x99\x27", 2)), 4);
    EXPECT_FALSE(bytes.contains(QByteArray("\x90\x45", 2)));
    const auto regions = outputs(seq);
    ASSERT_EQ(regions.size(), 1u);
    const AudioBuffer* b = regions[0].buffer;
    // Four claps, 0.5 s apart: each sounds loudly right after its onset.
    for (int i = 0; i < 4; ++i) {
        int peak = 0;
        const int64_t from = int64_t(i * 0.5 * 44100) * 2;
        for (int64_t s = from; s < from + 4410 * 2 && s < b->getSampleCount(); ++s)
            peak = std::max(peak, std::abs(int(b->getSamples()[size_t(s)])));
        EXPECT_GT(peak, 1000) << "clap " << i;
    }
}

TEST_F(Sequence, TemporaryMidiFileIsRemovedUnlessAskedToKeepIt)
{
    const QStringList filter = {QStringLiteral("kelvora_tw_score.*.midi")};
    const QDir temp(QDir::tempPath());
    const QStringList before = temp.entryList(filter, QDir::Files);
    ASSERT_TRUE(score.load(QStringLiteral("[ c1 d ]")));
    sequence(0.0);
    EXPECT_EQ(temp.entryList(filter, QDir::Files), before);

    score.options.autoRemoveMidi = false;
    seq.clear();
    sequence(0.0);
    QStringList after = temp.entryList(filter, QDir::Files);
    for (const QString& f : before)
        after.removeAll(f);
    ASSERT_EQ(after.size(), 1);
    EXPECT_GT(QFileInfo(temp.filePath(after.first())).size(), 20);
    QFile::remove(temp.filePath(after.first()));
}

TEST_F(Sequence, PrepareNeedsNotesAndFillsTheOwnSequencer)
{
    EXPECT_FALSE(prepare());
    ASSERT_TRUE(score.load(QStringLiteral("[ c1 d ]")));
    EXPECT_TRUE(prepare());
    EXPECT_GT(player.sequencer()->getDuration(), 1.2);
}

} // namespace

namespace {

TEST_F(Sequence, TheSameMusicAgainIsTheLastRenderingCopied)
{
    ASSERT_TRUE(score.load(QStringLiteral("[ \\meter<\"4/4\"> \\bpm<120> c1/4 d e f ]")));
    sequence(0.0);
    sequence(3.0);
    auto owned = [&] {
        std::vector<const AudioBuffer*> out;
        for (const Region& r : outputs(seq))
            if (r.owned)
                out.push_back(r.buffer);
        return out;
    };
    std::vector<const AudioBuffer*> notes = owned();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0], notes[1]); // each region owns its own copy
    EXPECT_EQ(notes[0]->getSamples(), notes[1]->getSamples());

    // Another tempo (or text) is rendered anew.
    score.model.tempo = 60;
    sequence(6.0);
    notes = owned();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_GT(notes[2]->getDuration(), notes[0]->getDuration() + 1.0);
}

} // namespace

namespace {

// Root mean square of the left channel between two times (seconds).
double rms(const AudioBuffer& b, double from, double to)
{
    const int64_t first = int64_t(from * 44100), last = std::min<int64_t>(int64_t(to * 44100), b.getSampleCount() / 2);
    double sum = 0;
    for (int64_t i = first; i < last; ++i) {
        const double s = b.getSamples()[size_t(2 * i)];
        sum += s * s;
    }
    return last > first ? std::sqrt(sum / double(last - first)) : 0.0;
}

// How far two renderings lie apart: the loudness of their difference over the loudness of `a`
// (the synthesiser's dither keeps two renderings of the same music from being bit-identical).
double difference(const AudioBuffer& a, const AudioBuffer& b)
{
    const size_t n = std::min(a.getSamples().size(), b.getSamples().size());
    double diff = 0, level = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a.getSamples()[i]) - double(b.getSamples()[i]);
        diff += d * d;
        level += double(a.getSamples()[i]) * double(a.getSamples()[i]);
    }
    return level > 0 ? std::sqrt(diff / level) : 1.0;
}

// Restores the piano for the tests that follow.
struct ProgramGuard {
    ~ProgramGuard() { (void)playbackinstrument::setProgram(playbackinstrument::kDefaultProgram); }
};

// The notes of one rendering of `score` with the playback instrument `program`, not cached.
std::unique_ptr<AudioBuffer> renderedWith(const Piece& score, int program)
{
    AudioSequencer seq;
    ScorePlaybackOptions options = score.options;
    options.program = program;
    sequenceScore(seq, 0.0, score.model, options, score.metronome, *MidiSynth::instance(), nullptr);
    for (const auto& r : seq.outputRegions())
        if (r->ownsBuffer())
            return std::make_unique<AudioBuffer>(*r->getBuffer());
    return nullptr;
}

// The playback instrument reaches the synthesiser: a held a1 on the piano dies away, on the
// flute it is blown on; both sound at 440 Hz. The same program renders the same samples.
TEST_F(Sequence, ThePlaybackInstrumentSoundsTheNotes)
{
    ASSERT_TRUE(score.load(QStringLiteral("[ \\meter<\"4/4\"> \\bpm<60> a1/1 ]")));
    const auto piano = renderedWith(score, 0);
    const auto pianoAgain = renderedWith(score, 0);
    const auto flute = renderedWith(score, 73);
    ASSERT_TRUE(piano && pianoAgain && flute);
    std::printf("difference: piano/piano %.3f, piano/flute %.3f\n", difference(*piano, *pianoAgain),
                difference(*piano, *flute));
    EXPECT_LT(difference(*piano, *pianoAgain), 0.2);
    EXPECT_GT(difference(*piano, *flute), 1.0);
    EXPECT_NEAR(piano->getDuration(), flute->getDuration(), 0.05);
    // Loudness late in the note over loudness early in it.
    const double pianoSustain = rms(*piano, 2.2, 2.8) / rms(*piano, 0.1, 0.7);
    const double fluteSustain = rms(*flute, 2.2, 2.8) / rms(*flute, 0.1, 0.7);
    std::printf("sustain (late/early loudness): piano %.3f, flute %.3f\n", pianoSustain, fluteSustain);
    EXPECT_LT(pianoSustain, 0.6);
    EXPECT_GT(fluteSustain, 0.7);
}

// The cache of the last rendering keys on the instrument: a question played on the piano and
// then, after the setting changed, under the answer is rendered anew on the flute; played
// again on the flute it is the flute's rendering copied.
TEST_F(Sequence, AChangedInstrumentIsRenderedAnew)
{
    ProgramGuard guard;
    ASSERT_TRUE(score.load(QStringLiteral("[ \\meter<\"4/4\"> \\bpm<60> a1/1 ]")));
    ASSERT_TRUE(playbackinstrument::setProgram(0));
    sequence(0.0);
    ASSERT_TRUE(playbackinstrument::setProgram(73));
    sequence(5.0);
    sequence(10.0);
    std::vector<const AudioBuffer*> notes;
    for (const Region& r : outputs(seq))
        if (r.owned)
            notes.push_back(r.buffer);
    ASSERT_EQ(notes.size(), 3u);
    const auto flute = renderedWith(score, 73);
    ASSERT_TRUE(flute);
    EXPECT_GT(difference(*notes[0], *notes[1]), 1.0) << "served the piano from the cache";
    EXPECT_LT(difference(*notes[1], *flute), 0.2);
    EXPECT_EQ(notes[2]->getSamples(), notes[1]->getSamples()) << "the flute was not copied";

    // The MIDI file hands the program to the synthesiser before the first note.
    const QStringList filter = {QStringLiteral("kelvora_tw_score.*.midi")};
    const QDir temp(QDir::tempPath());
    const QStringList before = temp.entryList(filter, QDir::Files);
    score.options.autoRemoveMidi = false;
    seq.clear();
    sequence(0.0);
    QStringList kept = temp.entryList(filter, QDir::Files);
    for (const QString& f : before)
        kept.removeAll(f);
    ASSERT_EQ(kept.size(), 1);
    QFile midi(temp.filePath(kept.first()));
    ASSERT_TRUE(midi.open(QIODevice::ReadOnly));
    const QByteArray bytes = midi.readAll();
    midi.close();
    midi.remove();
    const int change = bytes.indexOf(QByteArray("\xc0\x49", 2));
    EXPECT_GT(change, 0);
    EXPECT_LT(change, bytes.indexOf(QByteArray("\x90\x45", 2)));
}

// Percussive scores keep their claps whatever the instrument.
TEST_F(Sequence, PercussionIgnoresThePlaybackInstrument)
{
    ProgramGuard guard;
    ASSERT_TRUE(score.load(QStringLiteral("[ \\percussive \\bpm<120> x/4 x x x ]")));
    const auto claps = renderedWith(score, 0);
    const auto clapsOnFlute = renderedWith(score, 73);
    ASSERT_TRUE(claps && clapsOnFlute);
    EXPECT_LT(difference(*claps, *clapsOnFlute), 0.2);
    // ... and the cache serves them whatever the setting says.
    ASSERT_TRUE(playbackinstrument::setProgram(0));
    sequence(0.0);
    ASSERT_TRUE(playbackinstrument::setProgram(73));
    sequence(3.0);
    std::vector<const AudioBuffer*> notes;
    for (const Region& r : outputs(seq))
        if (r.owned)
            notes.push_back(r.buffer);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0]->getSamples(), notes[1]->getSamples()) << "the claps were rendered again";
}

} // namespace
