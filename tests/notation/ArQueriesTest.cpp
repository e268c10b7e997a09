/*
 * Tests queries over scores parsed from GMN text. scoreDuration gives a score's length, and
 * voiceTimeMap lists each drawn note head with its time segment. walkVoice gives pitch class,
 * octave and tie data for the same heads in the same order, and displayDuration splits a length
 * into base value, dots and tuplet ratio. parsed() reports parse failures through a non-fatal
 * check and still returns whatever score the parser produced.
 */
#include "notation/ArQueries.h"
#include "notation/GmnParser.h"

#include <gtest/gtest.h>

using namespace gmn;

namespace {

ArScorePtr parsed(const char* gmn)
{
    ParseResult r = parseGmn(gmn);
    EXPECT_TRUE(r.ok()) << gmn << ": " << qPrintable(r.error.toString());
    return r.score;
}

} // namespace

TEST(ArQueries, ScoreDurationIsTheLongestVoice)
{
    // The second voice is longest: 7/8 for g/2.., plus 1/16, plus 1/12, gives 42/48 + 3/48 + 4/48
    // = 49/48.
    EXPECT_EQ(scoreDuration(*parsed("{ [c/4 d e], [g/2.. _/16 a*1/12] }")), Rational(49, 48));
    // The grace note adds no time: 1/8 + 3/16 = 5/16.
    EXPECT_EQ(scoreDuration(*parsed("[ c/8 \\grace(d/16) e/8. ]")), Rational(5, 16));
}

TEST(ArQueries, TimeMapListsHeadsInOrder)
{
    // {c e g}: three columns; {f g a}: g sits beside the stem; empty events and
    // rests of no length draw nothing; a cluster is one head
    ArScorePtr s = parsed("[ {c1/4, e, g} {f, g, a} empty/8 _*0 _/8 \\cluster({d/2, b}) ]");
    // Seven heads: c, e and g at 0 to 1/4, and two heads for f g a. empty/8 takes 1/2 to 5/8 but
    // draws nothing, and _*0 draws nothing. _/8 is drawn from 5/8 to 3/4 and the cluster is one
    // head from 3/4 to 5/4. Voice indices 1 and -1 are out of range and give empty maps.
    std::vector<VoiceMapEntry> map = voiceTimeMap(*s, 0);
    std::vector<std::pair<Rational, Rational>> got;
    for (const auto& e : map)
        got.push_back({e.segment.start, e.segment.end});
    std::vector<std::pair<Rational, Rational>> want = {
        {0, {1, 4}},
        {0, {1, 4}},
        {0, {1, 4}},
        {{1, 4}, {1, 2}},
        {{1, 4}, {1, 2}},
        {{5, 8}, {3, 4}},
        {{3, 4}, {5, 4}},
    };
    EXPECT_EQ(got, want);
    EXPECT_TRUE(voiceTimeMap(*s, 1).empty());
    EXPECT_TRUE(voiceTimeMap(*s, -1).empty());
}

TEST(ArQueries, WalkMarksTiedContinuations)
{
    // The rest ends at 5/4, where the 2/4 meter puts a bar line at 7/4. g/2 runs from 3/2 to 2, so
    // it is split at 7/4 into two tied g's. An unwritten octave is expected to carry over from c1.
    ArScorePtr s = parsed("[ \\tie(c1/4 c) \\tieBegin d e \\tieEnd _ \\meter<\"2/4\"> f/4 g/2 ]");
    std::vector<WalkItem> w = walkVoice(*s, 0);
    ASSERT_EQ(w.size(), 8u);
    EXPECT_TRUE(w[0].tieBefore);
    EXPECT_FALSE(w[0].tiedToPrevious);
    EXPECT_TRUE(w[1].tiedToPrevious);  // c - c
    EXPECT_FALSE(w[3].tiedToPrevious); // d - e differ in pitch
    EXPECT_TRUE(w[4].isRest);
    EXPECT_EQ(w[4].octave, 0);
    EXPECT_EQ(w[5].pitchClass, 5);
    // g/2 over the bar line becomes g tied to g
    EXPECT_EQ(w[6].pitchClass, 7);
    EXPECT_FALSE(w[6].tiedToPrevious);
    EXPECT_TRUE(w[7].tiedToPrevious);
    EXPECT_EQ(w[7].segment.start, Rational(7, 4));
}

TEST(ArQueries, WalkGivesPitchClassAndOctaveAsWritten)
{
    // A note with no written octave is expected to keep the previous one, so e## has octave -1
    // from h&-1. The numbers of signs are counted: e## has 2.
    ArScorePtr s = parsed("[ c#1 d&2 h&-1 e## cis0 ]");
    std::vector<WalkItem> w = walkVoice(*s, 0);
    ASSERT_EQ(w.size(), 5u);
    int pcs[] = {1, 1, 10, 6, 1};
    int octs[] = {1, 2, -1, -1, 0};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(w[i].pitchClass, pcs[i]) << i;
        EXPECT_EQ(w[i].octave, octs[i]) << i;
    }
    EXPECT_EQ(w[3].accidentals, 2);
}

TEST(ArQueries, DisplayDurationFindsBaseDotsAndTuplet)
{
    struct Case {
        Rational d, base;
        int dots, num, den;
    } cases[] = {
        {{1, 4}, {1, 4}, 0, 1, 1},
        {{3, 8}, {1, 4}, 1, 1, 1},
        {{7, 16}, {1, 4}, 2, 1, 1},
        {{1, 12}, {1, 8}, 0, 3, 2},
        {{1, 6}, {1, 4}, 0, 3, 2},
        {{1, 20}, {1, 16}, 0, 5, 4},
        {{1, 1}, {1, 1}, 0, 1, 1},
    };
    for (const Case& c : cases) {
        DisplayDuration d = displayDuration(c.d);
        EXPECT_EQ(d.base, c.base) << qPrintable(c.d.toString());
        EXPECT_EQ(d.dots, c.dots) << qPrintable(c.d.toString());
        EXPECT_EQ(d.tupletNum, c.num) << qPrintable(c.d.toString());
        EXPECT_EQ(d.tupletDen, c.den) << qPrintable(c.d.toString());
    }
}

TEST(ArQueries, WalkFollowsTheTimeMapThroughChordsAndTiedChords)
{
    // {f g a}: g shares a head column; the tied chord's notes are continuations
    ArScorePtr s = parsed("[ {f1/4, g, a} \\tieBegin {c/4, e} \\tieEnd {c, e} \\cue(d) _*0 b ]");
    std::vector<VoiceMapEntry> map = voiceTimeMap(*s, 0);
    std::vector<WalkItem> walk = walkVoice(*s, 0);
    ASSERT_EQ(walk.size(), map.size());
    for (size_t i = 0; i < map.size(); ++i)
        EXPECT_EQ(walk[i].event, map[i].event) << i;
    ASSERT_EQ(walk.size(), 7u);
    EXPECT_FALSE(walk[2].tiedToPrevious);
    EXPECT_TRUE(walk[2].tieBefore);
    EXPECT_TRUE(walk[4].tiedToPrevious); // c - c
    EXPECT_TRUE(walk[5].tiedToPrevious); // e - e
    EXPECT_EQ(walk[6].pitchClass, 11);
}
