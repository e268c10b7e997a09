// The score item: accepting GMN, its accessors and signals, the drawn geometry. The analysis
// itself is tested without an item in AnalysisTest.cpp.
#include "ScoreTestSupport.h"

#include "score/Score.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Empty strings become "-", so blanks stay visible in the joined output. For example, {"1", "",
// "&"} gives "1 - &".
QString joined(const QStringList& list)
{
    QStringList out;
    for (const QString& s : list)
        out << (s.isEmpty() ? QStringLiteral("-") : s);
    return out.join(' ');
}

// Each test gets a fresh Score. Failures recorded in scoretest::failedAssertions are cleared
// before the test and must still be empty afterwards, so any assertion hit inside the score code
// fails the test.
class ScoreItem : public ::testing::Test {
protected:
    void SetUp() override { scoretest::failedAssertions().clear(); }
    void TearDown() override { EXPECT_TRUE(scoretest::failedAssertions().isEmpty()) << qPrintable(scoretest::failedAssertions().join(", ")); }
    Score score;
};

TEST_F(ScoreItem, AccidentalsThatCrossCKeepTheSoundingOctave)
{
    // B#0 sounds middle C and Cb2 the B below C2: the evaluator grades them by these octaves.
    ASSERT_TRUE(score.setGMNCode(QStringLiteral("[ \\meter<\"4/4\"> b#0/4 c&2/4 b##0/4 c&&1/4 ]")));
    // Names are spelled with sharps by the sounding pitch. c&2 sounds B1, b##0 sounds C#1, and
    // c&&1 sounds the B flat below C1, written A#0.
    const QStringList expected = {"C1", "B1", "C#1", "A#0"};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(score.noteAtIndex(i), expected[i]) << i;
    // The octave field follows the sounding octave, so B#0 is stored in octave 1.
    EXPECT_EQ(score.noteInfoList()[0].octave, 1);
    EXPECT_EQ(score.noteInfoList()[1].note, Pitch::B);
}

TEST_F(ScoreItem, NotesCarryPitchOctaveAndTimes)
{
    ASSERT_TRUE(score.setGMNCode(QStringLiteral("[ \\meter<\"4/4\"> c#1/4 _/4 b&0/8 c2/8 \\tie(e/4 e/4) ]")));
    ASSERT_EQ(score.noteCount(), 6);
    // A flat is named by its sharp twin (A#0), the octave carries over to the unmarked e (E2), and
    // both the rest and the second note of the tie are named "S".
    const QStringList expected = {"C#1", "S", "A#0", "C2", "E2", "S"};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(score.noteAtIndex(i), expected[i]) << i;
    // Any index outside 0..noteCount-1 gives "?", for the note names and for both syllable lists.
    EXPECT_EQ(score.noteAtIndex(-1), "?");
    EXPECT_EQ(score.noteAtIndex(6), "?");
    EXPECT_EQ(score.countingSyllableAtIndex(6), "?");
    EXPECT_EQ(score.solfegeSyllableAtIndex(-1), "?");
    // Tempo 100: a quarter lasts 0.6 s.
    const NoteInfo& third = score.noteInfoList()[2];
    // At tempo 100 a quarter lasts 0.6 s. The third note follows a quarter note and a quarter
    // rest, so it starts at 1.2 s and its eighth ends at 1.5 s, which is 1/2 of a whole note in
    // Guido time.
    EXPECT_DOUBLE_EQ(third.timeSegment.start, 1.2);
    EXPECT_DOUBLE_EQ(third.timeSegment.end, 1.5);
    EXPECT_EQ(third.guidoTimeSegment.start, gmn::Rational(1, 2));
    // The notes add up to 5/4 of a whole note, which is 5 quarters × 0.6 s = 3.0 s.
    EXPECT_FLOAT_EQ(score.duration(), 2.4f + 0.6f);

    // A new tempo re-derives the times and the duration, nothing else.
    QSignalSpy measures(&score, &Score::timeSignaturesChanged);
    // At tempo 60 a quarter lasts 1 s, so the third note starts at 2.0 s and the score lasts 5.0
    // s.
    score.setTempo(60);
    EXPECT_DOUBLE_EQ(score.noteInfoList()[2].timeSegment.start, 2.0);
    EXPECT_FLOAT_EQ(score.duration(), 5.0f);
    EXPECT_EQ(measures.count(), 0);
}

TEST_F(ScoreItem, CustomTagsSetPlaybackOptions)
{
    QSignalSpy metronome(&score, &Score::metronomeChanged);
    ASSERT_TRUE(score.setGMNCode(QStringLiteral(
        "[ \\bpm<72> \\metronome<\"accented\"> \\countIn \\countingOverlay \\solfegeOverlay c1 d e f ]")));
    EXPECT_EQ(score.tempo(), 72);
    EXPECT_EQ(score.metronomeMode(), Metronome::ModeAccented);
    EXPECT_TRUE(score.metronomeScore());
    EXPECT_TRUE(score.metronomeCountIn());
    EXPECT_TRUE(score.playbackRhythmSyllables());
    EXPECT_TRUE(score.playbackSolfegeSyllables());
    EXPECT_FALSE(score.playbackPercussive());
    // The test only bounds the number of metronome signals from below.
    EXPECT_GE(metronome.count(), 3);

    // The overlays follow each new text; the metronome settings stay until changed.
    ASSERT_TRUE(score.setGMNCode(QStringLiteral("[ \\metronome<talking> c1 d e f ]")));
    EXPECT_FALSE(score.playbackRhythmSyllables());
    EXPECT_FALSE(score.playbackSolfegeSyllables());
    EXPECT_EQ(score.metronomeMode(), Metronome::ModeTalking);
    EXPECT_TRUE(score.metronomeCountIn());
    ASSERT_TRUE(score.setGMNCode(QStringLiteral("[ \\metronome<\"waltz\"> c1 d e ]")));
    // An unknown mode name leaves the previous mode unchanged, and the earlier unquoted talking
    // was accepted as well.
    EXPECT_EQ(score.metronomeMode(), Metronome::ModeTalking);
}

TEST_F(ScoreItem, PercussivePostProcessing)
{
    bool warn = true;
    // In percussive mode each x becomes a1 with its duration kept, and a one-line staff format
    // with an empty clef is put in front.
    EXPECT_EQ(Score::postProcessGmn(QStringLiteral("[ \\percussive x/4 x/8 x ]"), &warn),
              QStringLiteral("[ \\staffFormat<\"1-line\"> \\clef<\"\">  \\percussive a1/4 a1/8 a1 ]"));
    EXPECT_FALSE(warn);
    // Percussive notes without percussive mode are left alone, with a warning.
    EXPECT_EQ(Score::postProcessGmn(QStringLiteral("[ c x/4 ]"), &warn), QStringLiteral("[ c x/4 ]"));
    EXPECT_TRUE(warn);
    // Text inside <b>…</b> is coloured with a note format, and the colour is set back to black
    // after the marked notes.
    EXPECT_EQ(Score::postProcessGmn(QStringLiteral("[ <b>c d</b> e ]"), &warn),
              QStringLiteral("[ \\noteFormat<color=\"0x1b7edb\"> c d\\noteFormat<color=\"black\">  e ]"));
    EXPECT_FALSE(warn);

    QSignalSpy percussive(&score, &Score::playbackPercussiveChanged);
    ASSERT_TRUE(score.setGMNCode(QStringLiteral("[ \\percussive \\meter<\"2/4\"> x/4 x/8 x | x/2 ]")))
        << qPrintable(score.lastErrorMessage());
    EXPECT_TRUE(score.playbackPercussive());
    EXPECT_EQ(percussive.count(), 1);
    EXPECT_EQ(score.noteAtIndex(0), "A1");
    // In 2/4, x/4 counts "1", the two eighths count "2" and "&", and the half note starts the next
    // measure with "1".
    EXPECT_EQ(joined(score.countingSyllables()), "1 2 & 1");
    ASSERT_TRUE(score.setGMNCode(QStringLiteral("[ \\percussive x/2 ]")));
    EXPECT_EQ(percussive.count(), 1); // unchanged: no signal
}

TEST_F(ScoreItem, SameTextTwiceIsAnalysedOnceAndKeepsItsAnswer)
{
    QSignalSpy changed(&score, &Score::gmnCodeChanged);
    QSignalSpy notes(&score, &Score::noteCountChanged);
    const QString good = QStringLiteral("[ c d e f ]");
    EXPECT_TRUE(score.setGMNCode(good));
    EXPECT_TRUE(score.setGMNCode(good));
    // Repeating the same text emits neither a code change nor a note count change.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(notes.count(), 1);

    // A rejected text stays rejected when it comes again, and the last good analysis stays.
    const QString bad = QStringLiteral("[ c d e f ");
    EXPECT_FALSE(score.setGMNCode(bad));
    EXPECT_FALSE(score.lastErrorMessage().isEmpty());
    // In contrast to the painted item, a rejected text does not replace the stored code: gmnCode
    // stays the last good text.
    EXPECT_FALSE(score.setGMNCode(bad));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(score.gmnCode(), good);
    EXPECT_EQ(score.noteCount(), 4);
    EXPECT_TRUE(score.isGMNValid());

    // Back to the good text: accepted again (it differs from the last text received).
    EXPECT_TRUE(score.setGMNCode(good));
    // The good text is announced again, which makes two code changes in total.
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(ScoreItem, AScoreWithoutNotesKeepsNothingOfTheOneBefore)
{
    ASSERT_TRUE(score.setGMNCode(QStringLiteral("[ \\meter<\"3/4\"> c1 d e ]")));
    ASSERT_EQ(score.beatsPerMeasure(), 3);
    // A text with a meter and no notes is accepted, but it clears every per-note list and the beat
    // count, and prepare then refuses to run.
    ASSERT_TRUE(score.setGMNCode(QStringLiteral("[ \\meter<\"2/4\"> ]")));
    EXPECT_EQ(score.noteCount(), 0);
    EXPECT_TRUE(score.measureInfoList().isEmpty());
    EXPECT_TRUE(score.countingSyllables().isEmpty());
    EXPECT_TRUE(score.solfegeSyllables().isEmpty());
    EXPECT_TRUE(score.noteBoundingRects().isEmpty());
    EXPECT_EQ(score.beatsPerMeasure(), 0);
    EXPECT_EQ(score.countingSyllableAtIndex(0), "?");
    EXPECT_FALSE(score.prepare());
}

TEST_F(ScoreItem, ScalingFactorBounds)
{
    QSignalSpy spy(&score, &Score::scalingFactorChanged);
    // The default factor is 2.0. Here 11 and -1 are dropped without a signal, and setting the
    // current value emits nothing, while 10 and 0 are accepted.
    EXPECT_DOUBLE_EQ(score.scalingFactor(), 2.0);
    score.setScalingFactor(11);
    score.setScalingFactor(-1);
    score.setScalingFactor(2.0);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_DOUBLE_EQ(score.scalingFactor(), 2.0);
    score.setScalingFactor(10);
    score.setScalingFactor(0);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_DOUBLE_EQ(score.scalingFactor(), 0.0);
}

TEST_F(ScoreItem, PropertyWritesAndBeatsPerMeasure)
{
    EXPECT_EQ(score.beatsPerMeasure(), 0);
    QSignalSpy rhythm(&score, &Score::playbackRhythmSyllablesChanged);
    QSignalSpy enabled(&score, &Score::playbackEnabledChanged);
    QSignalSpy metronome(&score, &Score::metronomeChanged);
    score.setPlaybackRhythmSyllables(false);
    score.setPlaybackRhythmSyllables(false);
    // Writing the same value twice still emits twice.
    EXPECT_EQ(rhythm.count(), 2); // always told
    score.setPlaybackEnabled(true);
    // Playback is already enabled by default, so setting true emits nothing.
    EXPECT_EQ(enabled.count(), 0);
    score.setPlaybackEnabled(false);
    EXPECT_EQ(enabled.count(), 1);
    score.setMetronomeMode(Metronome::ModeMonotone);
    score.setMetronomeCountIn(false);
    score.setMetronomeScore(true);
    EXPECT_EQ(metronome.count(), 2);
    ASSERT_TRUE(score.setGMNCode(QStringLiteral("[ \\meter<\"6/8\"> c/8 d e f g a ]")));
    // A 6/8 meter is counted as two beats per measure.
    EXPECT_EQ(score.beatsPerMeasure(), 2);
    EXPECT_EQ(score.property("beatsPerMeasure").toInt(), 2);
    // Writing through the property system goes through the same path as setGMNCode and updates the
    // beat count.
    EXPECT_TRUE(score.setProperty("gmnCode", QStringLiteral("[ \\meter<\"3/4\"> c d e ]")));
    EXPECT_EQ(score.beatsPerMeasure(), 3);
}

TEST_F(ScoreItem, GeometryFollowsThePageAndTheScalingFactor)
{
    ASSERT_TRUE(score.setGMNCode(QStringLiteral("[ \\meter<\"4/4\"> c1/4 d e f | g/2 _/2 ]")));
    const QSizeF page = score.pageSize();
    ASSERT_GT(page.width(), 10);
    ASSERT_GT(page.height(), 5);
    // The item's size is the page size multiplied by the scaling factor of 2.
    EXPECT_DOUBLE_EQ(score.width(), page.width() * 2);
    EXPECT_DOUBLE_EQ(score.height(), page.height() * 2);

    // One rectangle per note, inside the item, left to right in time order.
    const QVariantList rects = score.noteBoundingRects();
    ASSERT_EQ(rects.size(), score.noteCount());
    // The start value lies far to the left, so the first rectangle always passes the left-to-right
    // check.
    double previousLeft = -1e9;
    for (int i = 0; i < rects.size(); ++i) {
        const QRectF r = rects[i].toRectF();
        EXPECT_TRUE(r.isValid()) << i;
        EXPECT_GT(r.left(), previousLeft) << i;
        EXPECT_GE(r.right(), 0);
        EXPECT_LE(r.left(), score.width());
        previousLeft = r.left();
        EXPECT_EQ(score.noteBoundingRectAtIdx(i).toRectF(), r);
    }
    EXPECT_FALSE(score.noteBoundingRectAtIdx(rects.size()).isValid());
    EXPECT_FALSE(score.noteBoundingRectAtIdx(-1).isValid());

    // Half the factor, half the size and the rectangles shrink with it.
    score.setScalingFactor(1.0);
    EXPECT_DOUBLE_EQ(score.width(), page.width());
    // The second note's left edge moves to about half its old value, within half a unit.
    EXPECT_NEAR(score.noteBoundingRects()[1].toRectF().left(), rects[1].toRectF().left() / 2, 0.5);

    // Factor 0 is stored but leaves the size alone.
    score.setScalingFactor(0);
    EXPECT_DOUBLE_EQ(score.width(), page.width());

    // Compact: the page loses its margins.
    score.setScalingFactor(1.0);
    QSignalSpy compact(&score, &Score::compactChanged);
    score.setCompact(true);
    // Setting compact to its current value emits nothing.
    score.setCompact(true);
    EXPECT_EQ(compact.count(), 1);
    EXPECT_LT(score.pageSize().width(), page.width());
    EXPECT_LT(score.pageSize().height(), page.height());
    score.setCompact(false);
    // Leaving compact mode restores exactly the original page size.
    EXPECT_EQ(score.pageSize(), page);

    score.setColor(QColor(Qt::red));
    EXPECT_EQ(score.color(), QColor(Qt::red));

    // Chord notes and tied notes each have a rectangle of their own, from the layout.
    ASSERT_TRUE(score.setGMNCode(QStringLiteral("[ {c1/4, e, g} \\tie(d/4 d/4) _/4 ]")));
    ASSERT_EQ(score.noteCount(), 6);
    ASSERT_EQ(score.noteBoundingRects().size(), 6);
    for (const QVariant& r : score.noteBoundingRects())
        EXPECT_TRUE(r.toRectF().isValid());
}

TEST_F(ScoreItem, RejectedTextKeepsTheDrawnScoreAndItsSize)
{
    ASSERT_TRUE(score.setGMNCode(QStringLiteral("[ c1/4 d e f ]")));
    const QSizeF size(score.width(), score.height());
    const QVariantList rects = score.noteBoundingRects();
    // The unclosed bracket makes this text rejected, so the size and the note rectangles must stay
    // as they were for the previous score.
    EXPECT_FALSE(score.setGMNCode(QStringLiteral("[ c1/4 d e f g a b c2 d e f g ")));
    EXPECT_EQ(QSizeF(score.width(), score.height()), size);
    EXPECT_EQ(score.noteBoundingRects(), rects);
    EXPECT_EQ(score.pageSizeMM(1), QSizeF(size.width(), size.height()));
}

} // namespace
