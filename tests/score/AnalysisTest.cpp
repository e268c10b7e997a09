// The score's analysis as plain functions: post-processing and custom tags, notes, measures and
// beats, syllables, and the sequencing of an analysed score. No item and no GUI application: the
// text goes through the parser and the functions of ScoreModel.h and ScorePlayer.h.
#include "ScoreTestSupport.h"

#include "audio/AudioSequencer.h"
#include "notation/GmnParser.h"
#include "score/Metronome.h"
#include "score/MidiSynth.h"
#include "score/Music.h"
#include "score/ScoreModel.h"
#include "score/ScorePlayer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

QString describe(const QList<MeasureInfo>& measures)
{
    QStringList out;
    for (const MeasureInfo& m : measures) {
        QStringList beats;
        for (const BeatInfo& b : m.beatList)
            beats << QString::number(b.length) + (b.triple ? "T" : "S");
        out << QStringLiteral("%1/%2:%3").arg(m.numerator).arg(m.denominator).arg(beats.join(','));
    }
    return out.join(QStringLiteral(" | "));
}

QString joined(const QStringList& list)
{
    QStringList out;
    for (const QString& s : list)
        out << (s.isEmpty() ? QStringLiteral("-") : s);
    return out.join(' ');
}

// A note as the score names it: pitch and octave, "S" for a rest or tied continuation.
QString nameOf(const NoteInfo& n)
{
    if (n.note == Pitch::NONE)
        return QStringLiteral("S");
    return QString::fromLatin1(music::pitchName(n.note)) + QString::number(n.octave);
}

QStringList namesOf(const QList<NoteInfo>& notes)
{
    QStringList out;
    for (const NoteInfo& n : notes)
        out << nameOf(n);
    return out;
}

struct Analysed {
    bool ok = false;
    QString error;
    ScoreTags tags;
    ScoreModel model;
};

// What a score makes of a text: post-processed, parsed, its tags read (a tempo tag wins over
// `tempo`) and analysed.
Analysed analysed(const char* text, int tempo = 100)
{
    Analysed a;
    const QString processed = postProcessGmn(QString::fromUtf8(text));
    const gmn::ParseResult parsed = gmn::parseGmn(processed);
    if (!parsed.score) {
        a.error = parsed.error.toString();
        return a;
    }
    a.ok = true;
    a.tags = readScoreTags(processed);
    a.model = analyseScore(processed, parsed.score, a.tags.tempo.value_or(tempo), a.tags.key,
                           a.tags.scaleType.value_or(0));
    return a;
}

struct MeasureCase {
    const char* gmn;
    const char* measures;
};

class Measures : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(Measures, FollowMetersSchemesAndBars)
{
    const Analysed a = analysed(GetParam().gmn);
    ASSERT_TRUE(a.ok) << qPrintable(a.error);
    EXPECT_EQ(describe(a.model.measures), QString::fromUtf8(GetParam().measures)) << GetParam().gmn;
}

INSTANTIATE_TEST_SUITE_P(
    Meters, Measures,
    ::testing::Values(
        MeasureCase{"[ c d e f | g a b c2 ]", "4/4:0.25S,0.25S,0.25S,0.25S | 4/4:0.25S,0.25S,0.25S,0.25S"},
        MeasureCase{"[ \\meter<\"6/8\"> c/8 d e f g a ]", "6/8:0.375T,0.375T"},
        MeasureCase{"[ \\meter<\"9/8\"> c/8 d e f g a b c2 d ]", "9/8:0.375T,0.375T,0.375T"},
        MeasureCase{"[ \\meter<\"5/8\"> c/8 d e f g ]", "5/8:0.125S,0.125S,0.125S,0.125S,0.125S"},
        MeasureCase{"[ \\meter<\"5/8\"> \\countingScheme<\"3 + 2\"> c/8 d e f g ]", "5/8:0.375T,0.25S"},
        MeasureCase{"[ \\meter<\"7/8\"> \\countingScheme<\"2+2+3\"> c/8 d e f g a b ]", "7/8:0.25S,0.25S,0.375T"},
        MeasureCase{"[ \\meter<\"C/\"> c/2 d ]", "2/2:0.5S,0.5S"},
        // The bad meter "C" empties the list.
        MeasureCase{"[ \\meter<\"C\"> c d e f ]", ""},
        MeasureCase{"[ \\meter<\"0/4\"> c d e f ]", ""},
        // Absurd meters are syntax errors rather than millions of beats.
        MeasureCase{"[ \\meter<\"99999999/1\"> c d e f ]", ""},
        // The segment after the last bar still makes a measure (a copy of the one before).
        MeasureCase{"[ \\meter<\"3/4\"> c d e | f g a | ]", "3/4:0.25S,0.25S,0.25S | 3/4:0.25S,0.25S,0.25S | 3/4:0.25S,0.25S,0.25S"},
        // Vertical bars win over \bar; without them \bar separates.
        MeasureCase{"[ \\meter<\"2/4\"> c d \\bar e f | g a ]", "2/4:0.25S,0.25S | 2/4:0.25S,0.25S"},
        MeasureCase{"[ \\meter<\"2/4\"> c d \\bar e f \\bar g a ]", "2/4:0.25S,0.25S | 2/4:0.25S,0.25S | 2/4:0.25S,0.25S"},
        // A meter or scheme carries over until the next one.
        MeasureCase{"[ \\meter<\"2/4\"> c d | \\meter<\"3/8\"> e/8 f g | a/8 b c2 ]", "2/4:0.25S,0.25S | 3/8:0.375T | 3/8:0.375T"},
        // A scheme entry other than 2 or 3 makes no beat.
        MeasureCase{"[ \\meter<\"5/8\"> \\countingScheme<\"4+1\"> c/8 d e f g ]", "5/8:"}));

struct RhythmCase {
    const char* gmn;
    const char* syllables;
};

class Counting : public ::testing::TestWithParam<RhythmCase> {};

TEST_P(Counting, NamesEveryOnset)
{
    const Analysed a = analysed(GetParam().gmn);
    ASSERT_TRUE(a.ok) << qPrintable(a.error);
    EXPECT_EQ(joined(a.model.countingSyllables), QString::fromUtf8(GetParam().syllables)) << GetParam().gmn;
}

INSTANTIATE_TEST_SUITE_P(
    Syllables, Counting,
    ::testing::Values(
        // Sixteenths and eighths in 4/4: "e" on the second sixteenth, "&" on the off-beat eighth.
        RhythmCase{"[ \\meter<\"4/4\"> c/4 d/16 e/16 f/8 g/8 a/8 b/4 ]", "1 2 e & 3 & 4"},
        RhythmCase{"[ \\meter<\"4/4\"> c/8. d/16 e/4 f/2 ]", "1 a 2 3"},
        // Compound time: the second and third eighths of a beat.
        RhythmCase{"[ \\meter<\"6/8\"> c/8 d e f/4. ]", "1 trip let 2"},
        // Triplets in simple time.
        RhythmCase{"[ \\meter<\"2/4\"> c/12 d e f/4 ]", "1 trip let 2"},
        // Chords: only the first note of a chord is counted; rests are not.
        RhythmCase{"[ \\meter<\"4/4\"> {c/4, e, g} d/4 _/2 ]", "1 - - 2 -"},
        // A tied continuation sounds no new note.
        RhythmCase{"[ \\meter<\"4/4\"> c/2 \\tie(d/4 d/4) ]", "1 3 -"},
        // An onset between the named subdivisions.
        RhythmCase{"[ \\meter<\"4/4\"> c/16 d/32 e/32 f/8 g/2 ]", "1 e 37? & 2"},
        // Measures across bars; 5/8 grouped 3+2.
        RhythmCase{"[ \\meter<\"5/8\"> \\countingScheme<\"3+2\"> c/8 d e f g | a/4. b/4 ]", "1 trip let 2 & 1 2"},
        // Without bars the second half-note lies outside the one measure: counting stops there.
        RhythmCase{"[ \\meter<\"2/4\"> c/2 d/2 e/2 ]", "1"}));

TEST(ScoreAnalysis, AccidentalsThatCrossCKeepTheSoundingOctave)
{
    // B#0 sounds middle C and Cb2 the B below C2: the evaluator grades them by these octaves.
    const Analysed a = analysed("[ \\meter<\"4/4\"> b#0/4 c&2/4 b##0/4 c&&1/4 ]");
    ASSERT_TRUE(a.ok) << qPrintable(a.error);
    EXPECT_EQ(namesOf(a.model.notes), QStringList({"C1", "B1", "C#1", "A#0"}));
    EXPECT_EQ(a.model.notes[0].octave, 1);
    EXPECT_EQ(a.model.notes[1].note, Pitch::B);
}

TEST(ScoreAnalysis, NotesCarryPitchOctaveAndTimes)
{
    const char* text = "[ \\meter<\"4/4\"> c#1/4 _/4 b&0/8 c2/8 \\tie(e/4 e/4) ]";
    const Analysed a = analysed(text);
    ASSERT_TRUE(a.ok) << qPrintable(a.error);
    EXPECT_EQ(namesOf(a.model.notes), QStringList({"C#1", "S", "A#0", "C2", "E2", "S"}));
    // Tempo 100: a quarter lasts 0.6 s.
    const NoteInfo& third = a.model.notes[2];
    EXPECT_DOUBLE_EQ(third.timeSegment.start, 1.2);
    EXPECT_DOUBLE_EQ(third.timeSegment.end, 1.5);
    EXPECT_EQ(third.guidoTimeSegment.start, gmn::Rational(1, 2));
    EXPECT_DOUBLE_EQ(a.model.duration, 3.0);

    // Another tempo: other seconds, the same whole-note times.
    const gmn::ParseResult parsed = gmn::parseGmn(QString::fromUtf8(text));
    ASSERT_TRUE(parsed.score);
    const QList<NoteInfo> slow = analyseNotes(*parsed.score, 60);
    ASSERT_EQ(slow.size(), 6);
    EXPECT_DOUBLE_EQ(slow[2].timeSegment.start, 2.0);
    EXPECT_EQ(slow[2].guidoTimeSegment.start, gmn::Rational(1, 2));
    EXPECT_DOUBLE_EQ(scoreDurationSeconds(*parsed.score, 60), 5.0);
    EXPECT_DOUBLE_EQ(scoreDurationSeconds(*parsed.score, 0), 0.0);
}

TEST(ScoreAnalysis, SolfegeFollowsKeyAndScaleTags)
{
    struct Case {
        const char* gmn;
        const char* solfege;
    } cases[] = {
        {"[ \\key<0> c1 d e f g a b c2 ]", "Do Re Mi Fa Sol La Ti Do"},
        {"[ \\key<2> d1 f# c#2 _ ]", "Do Mi Ti -"},
        {"[ \\key<-3> e&1 g b& ]", "Do Mi Sol"},
        {"[ \\key<-3> \\solfege<\"minor\"> c1 e& g ]", "Do Me Sol"},
        {"[ \\key<0> \\solfege<minor> a0 c1 e ]", "Do Me Sol"},
        // A key beyond six accidentals gives "?" and never ends the program.
        {"[ \\key<9> c1 d ]", "? ?"},
    };
    for (const Case& c : cases) {
        const Analysed a = analysed(c.gmn);
        ASSERT_TRUE(a.ok) << c.gmn;
        EXPECT_EQ(joined(a.model.solfegeSyllables), QString::fromUtf8(c.solfege)) << c.gmn;
    }
}

TEST(ScoreAnalysis, CustomTagsAreRead)
{
    const ScoreTags all = readScoreTags(QStringLiteral(
        "[ \\key<-2> \\solfege<\"minor\"> \\bpm<72> \\metronome<\"accented\"> \\countIn \\countingOverlay \\solfegeOverlay c1 ]"));
    EXPECT_EQ(all.key, -2);
    EXPECT_EQ(all.scaleType, 1);
    EXPECT_EQ(all.tempo, 72);
    EXPECT_TRUE(all.metronome);
    EXPECT_EQ(all.metronomeMode, Metronome::ModeAccented);
    EXPECT_TRUE(all.countIn);
    EXPECT_TRUE(all.countingOverlay);
    EXPECT_TRUE(all.solfegeOverlay);
    EXPECT_FALSE(all.percussive);

    const ScoreTags none = readScoreTags(QStringLiteral("[ c1 d e ]"));
    EXPECT_EQ(none.key, 0);
    EXPECT_FALSE(none.scaleType.has_value());
    EXPECT_FALSE(none.tempo.has_value());
    EXPECT_FALSE(none.metronome);
    EXPECT_FALSE(none.countIn || none.countingOverlay || none.solfegeOverlay || none.percussive);

    // Unknown names: the tag counts, its value does not.
    const ScoreTags unknown = readScoreTags(QStringLiteral("[ \\metronome<\"waltz\"> \\solfege<dorian> c1 ]"));
    EXPECT_TRUE(unknown.metronome);
    EXPECT_FALSE(unknown.metronomeMode.has_value());
    EXPECT_FALSE(unknown.scaleType.has_value());
    EXPECT_EQ(readScoreTags(QStringLiteral("[ \\metronome<talking> c ]")).metronomeMode, Metronome::ModeTalking);
}

TEST(ScoreAnalysis, PercussiveScores)
{
    bool warn = true;
    EXPECT_EQ(postProcessGmn(QStringLiteral("[ \\percussive x/4 x/8 x ]"), &warn),
              QStringLiteral("[ \\staffFormat<\"1-line\"> \\clef<\"\">  \\percussive a1/4 a1/8 a1 ]"));
    EXPECT_FALSE(warn);
    // Percussive notes without percussive mode are left alone, with a warning.
    EXPECT_EQ(postProcessGmn(QStringLiteral("[ c x/4 ]"), &warn), QStringLiteral("[ c x/4 ]"));
    EXPECT_TRUE(warn);
    EXPECT_EQ(postProcessGmn(QStringLiteral("[ <b>c d</b> e ]"), &warn),
              QStringLiteral("[ \\noteFormat<color=\"0x1b7edb\"> c d\\noteFormat<color=\"black\">  e ]"));
    EXPECT_FALSE(warn);

    const Analysed a = analysed("[ \\percussive \\meter<\"2/4\"> x/4 x/8 x | x/2 ]");
    ASSERT_TRUE(a.ok) << qPrintable(a.error);
    EXPECT_TRUE(a.tags.percussive);
    EXPECT_EQ(nameOf(a.model.notes[0]), "A1");
    EXPECT_EQ(joined(a.model.countingSyllables), "1 2 & 1");
}

TEST(ScoreAnalysis, AScoreWithoutNotesHasNothingElse)
{
    const Analysed a = analysed("[ \\meter<\"2/4\"> ]");
    ASSERT_TRUE(a.ok) << qPrintable(a.error);
    EXPECT_TRUE(a.model.notes.isEmpty());
    EXPECT_TRUE(a.model.measures.isEmpty());
    EXPECT_TRUE(a.model.countingSyllables.isEmpty());
    EXPECT_TRUE(a.model.solfegeSyllables.isEmpty());
    EXPECT_DOUBLE_EQ(a.model.duration, 0.0);
    // Without a parsed score there is nothing to analyse.
    const ScoreModel none = analyseScore(QStringLiteral("[ c ]"), nullptr, 100, 0, 0);
    EXPECT_TRUE(none.notes.isEmpty());
}

// This program never loads a SoundFont: rendering fails, and the sequence still gets its
// metronome and every marker, so playback runs silent where the notes would be.
TEST(ScoreAnalysis, RenderingFailureStillSequencesMetronomeAndMarkers)
{
    const Analysed a = analysed("[ \\meter<\"2/4\"> \\bpm<60> \\countIn c1 d ]");
    ASSERT_TRUE(a.ok) << qPrintable(a.error);
    ScorePlaybackOptions options;
    options.metronomeCountIn = a.tags.countIn;
    Metronome metronome;
    ScorePlayer player;
    AudioSequencer seq;
    player.sequence(&seq, 0.0, a.model, options, metronome);
    EXPECT_DOUBLE_EQ(player.startOffset(), 2.0);
    ASSERT_EQ(seq.outputRegions().size(), 2u);
    for (const auto& r : seq.outputRegions())
        EXPECT_FALSE(r->ownsBuffer());
    ASSERT_EQ(seq.markerRegions().size(), 3u);
    EXPECT_DOUBLE_EQ(seq.getDuration(), 4.0);

    // The same through the plain function, without markers.
    AudioSequencer bare;
    EXPECT_DOUBLE_EQ(sequenceScore(bare, 1.0, a.model, options, metronome, *MidiSynth::instance(), nullptr), 3.0);
    EXPECT_EQ(bare.outputRegions().size(), 2u);
    EXPECT_TRUE(bare.markerRegions().empty());
}

} // namespace
