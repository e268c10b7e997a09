/*
 * Tests the GMN text parser by parsing literal texts with parseGmn, or files with parseGmnFile,
 * and inspecting the ParseResult. A result carries either a score of voices, events, chords and
 * tags, or an error with a line, column and message. ok() must hold before score is touched,
 * because a failed parse leaves score null. Events are checked for key, start, duration and dots,
 * and tags for parameters and event positions. The later tests cover time handling: octave and
 * duration carry-over, grace and cue notes, splitting at bar lines with ties, bounds on extreme
 * input, and decoding of files.
 */
#include "notation/GmnParser.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace gmn;

namespace {

// Returns the first voice, or a shared static empty voice when parsing failed or there are no
// voices, so a test can check sizes on a bad result without dereferencing a null score.
const ArVoice& onlyVoice(const ParseResult& r)
{
    static ArVoice none;
    if (!r.ok() || r.score->voices.empty())
        return none;
    return r.score->voices.front();
}

} // namespace

// One event per case: how the text of a note reads.
TEST(GmnParser, NoteForms)
{
    // Each row holds a one-note text and its expected key, duration as a fraction of a whole note,
    // and dots. Traced from the rows: c1 is 60 and a1 is 69, so octave 1 starts at key 60, and
    // c#-1 is 60 - 24 + 1 = 37. A dot adds half the value, so 1/2. is 3/4 and 1/4.. is 1/4 + 1/8 +
    // 1/16 = 7/16. The form *3/4 writes the fraction in full, and *2 means two whole notes.
    struct Case {
        const char* gmn;
        int midiKey;
        Rational duration;
        int dots;
    } cases[] = {
        {"[c1/4]", 60, {1, 4}, 0},
        {"[a1*3/4]", 69, {3, 4}, 0},
        {"[d1*2]", 62, {2}, 0},
        {"[c#-1/8]", 37, {1, 8}, 0},
        {"[h&/6]", 70, {1, 6}, 0}, // default octave 1
        {"[c&&2/2.]", 70, {3, 4}, 1},
        {"[cis/4..]", 61, {7, 16}, 2},
        {"[fa##1]", 67, {1, 4}, 0}, // solfege, default quarter
        {"[sol&0]", 54, {1, 4}, 0},
        {"[b1]", 71, {1, 4}, 0},
        {"[ti2/16]", 83, {1, 16}, 0},
        {"[e0/8.]", 52, {3, 16}, 1},
    };
    // ASSERT inside the loop stops at the first failing row, and the streamed text names that row.
    for (const Case& c : cases) {
        ParseResult r = parseGmn(c.gmn);
        ASSERT_TRUE(r.ok()) << c.gmn << ": " << qPrintable(r.error.toString());
        const ArVoice& v = onlyVoice(r);
        ASSERT_EQ(v.events.size(), 1u) << c.gmn;
        EXPECT_EQ(v.events[0].midiKey(), c.midiKey) << c.gmn;
        EXPECT_EQ(v.events[0].duration, c.duration) << c.gmn;
        EXPECT_EQ(v.events[0].dots, c.dots) << c.gmn;
    }
}

TEST(GmnParser, OctaveAndDurationCarryOverWithinAVoiceOnly)
{
    // c2/8 sets octave 2 and an eighth, so d inherits both and is 74. e/2 sets a half, which the
    // rest _ inherits. f keeps octave 2 and is 77, starting at 1/8 + 1/8 + 1/2 + 1/2 = 5/4.
    ParseResult r = parseGmn("{ [ c2/8 d e/2 _ f ], [ g ] }");
    ASSERT_TRUE(r.ok());
    const ArVoice& v = r.score->voices[0];
    ASSERT_EQ(v.events.size(), 5u);
    EXPECT_EQ(v.events[1].midiKey(), 74);
    EXPECT_EQ(v.events[1].duration, Rational(1, 8));
    EXPECT_EQ(v.events[3].type, EventType::Rest);
    EXPECT_EQ(v.events[3].duration, Rational(1, 2));
    EXPECT_EQ(v.events[4].midiKey(), 77); // octave survives the rest
    EXPECT_EQ(v.events[4].start, Rational(5, 4));
    // the second voice starts from the defaults again
    const ArVoice& w = r.score->voices[1];
    // g has neither octave nor duration, so it falls back to octave 1 (67) and a quarter.
    EXPECT_EQ(w.events[0].midiKey(), 67);
    EXPECT_EQ(w.events[0].duration, Rational(1, 4));
    // The score lasts as long as its longest voice: 5/4 + 1/2 for the first voice gives 7/4.
    EXPECT_EQ(r.score->duration, Rational(7, 4));
}

TEST(GmnParser, ChordsTakeTheLongestMemberAndShareTheStart)
{
    // Braces inside a voice make one chord. The chord lasts as long as its longest member, g/2.
    // Every member starts at 0 and records chord index 0, and e& inherits octave 1, giving 63. The
    // a after the chord starts at 1/2 and records chord -1.
    ParseResult r = parseGmn("[ {c1/4, e&, g/2} a ]");
    ASSERT_TRUE(r.ok());
    const ArVoice& v = onlyVoice(r);
    ASSERT_EQ(v.chords.size(), 1u);
    EXPECT_EQ(v.chords[0].count, 3);
    EXPECT_EQ(v.chords[0].duration, Rational(1, 2));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v.events[size_t(i)].start, Rational(0));
        EXPECT_EQ(v.events[size_t(i)].chord, 0);
    }
    EXPECT_EQ(v.events[1].midiKey(), 63);
    EXPECT_EQ(v.events[3].start, Rational(1, 2));
    EXPECT_EQ(v.events[3].duration, Rational(1, 2)); // carried from g/2 inside the chord
    EXPECT_EQ(v.events[3].chord, -1);
}

TEST(GmnParser, NotesNeedNoSpaceAndDetachedDotsBelongToTheNote)
{
    // a1/8gfe splits into four notes without spaces. The dots after c/4, though separated by a
    // space, make it 7/16. d therefore starts after four eighths plus that, at 1/2 + 7/16.
    ParseResult r = parseGmn("[ a1/8gfe c/4 .. d ]");
    ASSERT_TRUE(r.ok()) << qPrintable(r.error.toString());
    const ArVoice& v = onlyVoice(r);
    ASSERT_EQ(v.events.size(), 6u);
    EXPECT_EQ(v.events[1].name, QString("g"));
    EXPECT_EQ(v.events[3].name, QString("e"));
    EXPECT_EQ(v.events[4].duration, Rational(7, 16));
    EXPECT_EQ(v.events[5].start, Rational(1, 2) + Rational(7, 16));
}

TEST(GmnParser, TagsKeepParametersPositionsAndRanges)
{
    ParseResult r;
    // Only c, d, e and f are events, so tag positions index those four. The noteFormat range over
    // c and d runs from position 0 to an exclusive end of 2. The numbered slur, opened before e
    // and closed before f, spans 2 to 3. The later tags have either no parameters or one unnamed
    // parameter.
    r = parseGmn(
        "[ \\meter<\"3/4\", autoBarlines=\"off\"> \\noteFormat<color=\"0x1b7edb\", size=1.5>(c1 d) "
        "\\slurBegin:2<dy=-3hs> e \\slurEnd:2 \\text<\"say \\\"hi\\\"\"> f \\percussive \\countingScheme<\"2+2+3\"> \\bpm<80> \\solfege<minor> ]");
    ASSERT_TRUE(r.ok()) << qPrintable(r.error.toString());
    const ArVoice& v = onlyVoice(r);
    ASSERT_EQ(v.events.size(), 4u);

    auto meter = v.tagsNamed("meter");
    ASSERT_EQ(meter.size(), 1u);
    // The first parameter is written without a name, so it is reached with index 0 alongside the
    // name type.
    EXPECT_EQ(meter[0]->paramString("type", 0), QString("3/4"));
    EXPECT_EQ(meter[0]->paramString("autoBarlines"), QString("off"));

    auto color = v.tagsNamed("noteFormat");
    ASSERT_EQ(color.size(), 1u);
    EXPECT_TRUE(color[0]->isRange);
    EXPECT_EQ(color[0]->position, 0);
    EXPECT_EQ(color[0]->endPosition, 2);
    // covers is true from position up to, but not including, endPosition: event 1 is inside and
    // event 2 is not.
    EXPECT_TRUE(color[0]->covers(1));
    EXPECT_FALSE(color[0]->covers(2));
    EXPECT_DOUBLE_EQ(color[0]->paramNumber("size"), 1.5);

    // slurBegin:2 and slurEnd:2 yield a single tag named slur, joined by their shared id 2.
    auto slur = v.tagsNamed("slur");
    ASSERT_EQ(slur.size(), 1u);
    EXPECT_EQ(slur[0]->id, 2);
    EXPECT_EQ(slur[0]->position, 2);
    EXPECT_EQ(slur[0]->endPosition, 3);
    // dy=-3hs is kept as a number with its unit split off: numeric, -3 and hs.
    const TagParam* dy = slur[0]->param("dy");
    ASSERT_NE(dy, nullptr);
    EXPECT_TRUE(dy->numeric);
    EXPECT_DOUBLE_EQ(dy->number, -3);
    EXPECT_EQ(dy->unit, QString("hs"));

    // The escaped quotes inside the literal come out as plain quotes in the parameter.
    EXPECT_EQ(v.tagsNamed("text")[0]->paramString("text", 0), QString("say \"hi\""));
    // unknown tags of the program's own dialect are kept, and take no time
    ASSERT_EQ(v.tagsNamed("percussive").size(), 1u);
    EXPECT_EQ(v.tagsNamed("countingScheme")[0]->paramString("", 0), QString("2+2+3"));
    EXPECT_DOUBLE_EQ(v.tagsNamed("bpm")[0]->paramNumber("", 0), 80);
    EXPECT_EQ(v.tagsNamed("solfege")[0]->paramString("", 0), QString("minor"));
    // Tags take no time, so the voice lasts the four quarters of c d e f, which is 1.
    EXPECT_EQ(v.duration, Rational(1));
}

TEST(GmnParser, ShortcutsShareTheirCanonicalName)
{
    // Each short form is stored under its canonical name: bm as beam, i as intens, sl as slur, |
    // as bar, stacc as staccato and dim as decrescendo. Each canonical lookup therefore finds
    // exactly one tag.
    ParseResult r = parseGmn("[ \\bm(c/8 d) \\i<\"p\"> \\sl(e f) | \\stacc(g) \\dim(a) ]");
    ASSERT_TRUE(r.ok());
    const ArVoice& v = onlyVoice(r);
    EXPECT_EQ(v.tagsNamed("beam").size(), 1u);
    EXPECT_EQ(v.tagsNamed("intens").size(), 1u);
    EXPECT_EQ(v.tagsNamed("slur").size(), 1u);
    EXPECT_EQ(v.tagsNamed("bar").size(), 1u);
    EXPECT_EQ(v.tagsNamed("staccato").size(), 1u);
    EXPECT_EQ(v.tagsNamed("decrescendo").size(), 1u);
}

TEST(GmnParser, CommentsAreSkippedEvenNested)
{
    // % runs to the end of its line, so the first [ x ] and the word tail are skipped. (* *)
    // blocks nest, so the inner closer does not end the outer block. Only c, d and e remain as
    // events.
    ParseResult r = parseGmn("% line comment [ x ]\n(* outer (* inner *) still *) [ c (* mid *) d % tail\n e ]");
    ASSERT_TRUE(r.ok()) << qPrintable(r.error.toString());
    EXPECT_EQ(onlyVoice(r).events.size(), 3u);
}

TEST(GmnParser, GraceAndCueNotesTakeNoTimeInTheirVoice)
{
    // Graces take the date of the following e, which is 0, and add no time. Cue notes keep their
    // own dates, d at 1/4 and c at 1/2, but do not advance the voice. The rest therefore starts at
    // 1/4, and the voice lasts 1/4 + 1/2 = 3/4.
    ParseResult r = parseGmn("[ \\grace(g1/16 f) e/4 \\cue(d c) _/2 ]");
    ASSERT_TRUE(r.ok());
    const ArVoice& v = onlyVoice(r);
    ASSERT_EQ(v.events.size(), 6u);
    EXPECT_TRUE(v.events[0].grace);
    EXPECT_EQ(v.events[1].start, Rational(0)); // graces sit at the main note's date ...
    EXPECT_EQ(v.events[2].start, Rational(0)); // ... which starts on the beat
    EXPECT_TRUE(v.events[3].cue);
    EXPECT_EQ(v.events[4].start, Rational(1, 2));
    EXPECT_EQ(v.events[5].start, Rational(1, 4)); // the rest starts where the cue began
    EXPECT_EQ(v.duration, Rational(3, 4));
}

TEST(GmnParser, NotesOverBarLinesAreSplitAndTied)
{
    // Under 2/4, measures end at 1/2, 1 and 3/2. d runs from 1/4 to 3/4 across 1/2, so it becomes
    // two quarters. The chord runs from 3/4 to 5/4 across 1, so each of its two members splits,
    // giving 1 + 2 + 4 = 7 events and a second chord at 1. Each split adds one tie, for 3 in all;
    // the first tie covers events 1 and 2, with an exclusive end of 3.
    ParseResult r = parseGmn("[ \\meter<\"2/4\"> c/4 d/2 {e/2, g} ]");
    ASSERT_TRUE(r.ok());
    const ArVoice& v = onlyVoice(r);
    // d is split at 1/2; the chord starting at 3/4 is split at 1 as a whole
    ASSERT_EQ(v.events.size(), 7u);
    EXPECT_EQ(v.events[1].duration, Rational(1, 4));
    EXPECT_EQ(v.events[2].start, Rational(1, 2));
    EXPECT_EQ(v.events[2].midiKey(), v.events[1].midiKey());
    EXPECT_EQ(v.chords.size(), 2u);
    EXPECT_EQ(v.chords[1].start, Rational(1));
    auto ties = v.tagsNamed("tie");
    ASSERT_EQ(ties.size(), 3u);
    EXPECT_EQ(ties[0]->position, 1);
    EXPECT_EQ(ties[0]->endPosition, 3);
    EXPECT_EQ(v.duration, Rational(5, 4));

    // without a meter, or with automatic bar lines off, nothing is split
    EXPECT_EQ(onlyVoice(parseGmn("[ c/4 d/2 d/2 ]")).events.size(), 3u);
    // With autoBarlines off, d/2 from 1/4 to 3/4 stays whole even though it crosses 1/2.
    EXPECT_EQ(onlyVoice(parseGmn("[ \\meter<\"2/4\", autoBarlines=\"off\"> c/4 d/2 ]")).events.size(), 2u);
    // an explicit bar starts the measure again (an upbeat)
    EXPECT_EQ(onlyVoice(parseGmn("[ \\meter<\"2/4\"> c/8 | d/4 e ]")).events.size(), 3u);
}

TEST(GmnParser, SyntaxErrorsGiveLineAndColumn)
{
    struct Case {
        const char* gmn;
        int line, col;
    } cases[] = {
        {"", 1, 1},
        {"[ c d", 1, 6},
        {"[\n  c \\text<d0\n]", 3, 1},
        {"[\n  \\text<\"t\">(\\noteFormat<color=\"red\">(c#1)\n]", 3, 1},
        {"[ c x ]", 1, 5},
        {"[ c/0 ]", 1, 6},
        {"[ c ] d", 1, 7},
        {"{ [c], }", 1, 8},
        {"[ (* open", 1, 3},
        {"[ \"text\" ]", 1, 3},
        {"[ { {c} } ]", 1, 5},
    };
    for (const Case& c : cases) {
        ParseResult r = parseGmn(c.gmn);
        EXPECT_FALSE(r.ok()) << c.gmn;
        // A failed parse leaves no score and must still give a non-empty message.
        EXPECT_EQ(r.score, nullptr);
        EXPECT_EQ(r.error.line, c.line) << c.gmn << ": " << qPrintable(r.error.toString());
        EXPECT_EQ(r.error.col, c.col) << c.gmn << ": " << qPrintable(r.error.toString());
        EXPECT_FALSE(r.error.message.isEmpty());
    }
}

TEST(GmnParser, HostileInputIsRejectedNotFollowed)
{
    // 5000 nested slur ranges must be refused rather than followed level by level. A multiplier
    // too large to hold is an error rather than a wrapped value.
    QString deep = "[" + QString("\\slur(").repeated(5000) + "c" + QString(")").repeated(5000) + "]";
    EXPECT_FALSE(parseGmn(deep).ok());
    EXPECT_FALSE(parseGmn("[ c*99999999999/1 ]").ok());
    // c*999/1 lasts 999 whole notes. Split at every 1/64 measure, that would make 999 * 64 pieces,
    // yet the voice keeps at most 100 events while the score still lasts 999.
    ParseResult big = parseGmn("[ \\meter<\"1/64\"> c*999/1 ]");
    ASSERT_TRUE(big.ok()); // split into many measures, but bounded
    EXPECT_LE(onlyVoice(big).events.size(), 100u);
    EXPECT_EQ(big.score->duration, Rational(999));
}

TEST(GmnParser, EmptyScoresAreValid)
{
    // Voices with no events, or with only a tag, parse without error and last 0.
    for (const char* gmn : {"[]", "{}", "{ [], [ ] }", "[ \\clef<\"treble\"> ]"}) {
        ParseResult r = parseGmn(gmn);
        ASSERT_TRUE(r.ok()) << gmn;
        EXPECT_EQ(r.score->duration, Rational(0));
    }
}

TEST(GmnParser, FilesInUtf8OrLatin1)
{
    // Each file holds the same score as different bytes: UTF-8, Latin-1, and UTF-8 with a byte
    // order mark and a CRLF ending. All three must yield the same title string and two events.
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"utf8.gmn", QByteArray("[ \\title<\"F\xc3\xbcr Elise\"> e2/16 d# ]")},
        {"latin1.gmn", QByteArray("[ \\title<\"F\xfcr Elise\"> e2/16 d# ]")},
        {"bom.gmn", QByteArray("\xef\xbb\xbf[ \\title<\"F\xc3\xbcr Elise\"> e2/16 d# ]\r\n")},
    };
    for (const Case& c : cases) {
        QFile f(dir.filePath(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        ParseResult r = parseGmnFile(f.fileName());
        ASSERT_TRUE(r.ok()) << c.name << ": " << qPrintable(r.error.toString());
        EXPECT_EQ(onlyVoice(r).tagsNamed("title")[0]->paramString("name", 0), QString::fromUtf8("F\xc3\xbcr Elise")) << c.name;
        EXPECT_EQ(onlyVoice(r).events.size(), 2u);
    }
}

TEST(GmnParser, MissingFileIsAnError)
{
    // The error message must contain the name of the missing file.
    ParseResult r = parseGmnFile("/nonexistent/dir/x.gmn");
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error.message.contains("x.gmn"));
}

// Texts as the score model writes them after post-processing and grading.
TEST(GmnParser, ProgramDialectTextsParse)
{
    // These texts use the program's dialect: one-line staves, an empty clef, count-in, counting
    // overlays, metronome and cut-time meter tags. Each text must parse.
    const char* texts[] = {
        "[ \\staffFormat<\"1-line\"> \\clef<\"\"> \\percussive \\meter<\"4/4\"> \\countIn a1/4 a1 _ a1 | a1/2 a1 ]",
        "[ \\key<-2> \\solfege<\"minor\"> \\bpm<72> \\noteFormat<color=\"0x1b7edb\"> c1/4 d \\noteFormat<color=\"black\"> e ]",
        "[ \\meter<\"6/8\"> \\countingScheme<\"3 + 3\"> \\countingOverlay \\metronome<accented> c1/8 d e f/4. ]",
        "[ \\noteFormat<color=\"green\"> c1/4 \\noteFormat<color=\"black\"> \\noteFormat<color=\"red\"> c#-1/4 \\noteFormat<color=\"black\"> ]",
        "[ \\meter<\"C/\"> \\clef<\"bass\"> {c0/2, e, g} {f, a, c1} | \\bar {g0/1, b, d1} ]",
    };
    for (const char* t : texts) {
        ParseResult r = parseGmn(t);
        EXPECT_TRUE(r.ok()) << t << ": " << qPrintable(r.error.toString());
    }
}
