#include "notation/GmnParser.h"
#include "score/Music.h"
#include "score/Transposition.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>

namespace {

using music::VoiceRange;

struct NamedRange {
    const char* name;
    VoiceRange range;
};

// Comfortable ranges of the usual voices, and one narrow one.
const NamedRange kRanges[] = {
    {"bass E2-E4", {40, 64}},
    {"baritone A2-F4", {45, 65}},
    {"tenor C3-A4", {48, 69}},
    {"alto F3-D5", {53, 74}},
    {"soprano C4-A5", {60, 81}},
    {"narrow C4-G4", {60, 67}},
};

// Sung answers and questions of the course: every key signature from six flats to six sharps,
// minor keys, chromatic notes (e#, f##), a chord, no key signature, a wide melody.
const char* const kMelodies[] = {
    R"([ \meter<"4/4"> \bpm<60> e1/1 ])",
    R"([ \key<1> \meter<"4/4"> \bpm<80> b1/2 a1/4 g1/4 ])",
    R"([ \key<-1> \meter<"4/4"> \bpm<80> c2/2 b&1/2 | c2/8 a1/8 b&1/8 g1/8 f1/2 ])",
    R"([ \meter<"4/4"> \bpm<80> d1/4 e1/4 f1/4 g1/4 | a1/4 b&1/4 c2/4 d2/4 | c2/4 b&1/4 a1/4 g1/4 | f1/4 e1/4 d1/2 ])",
    R"([ \meter<"4/4"> \bpm<72> g#1/2 d#2/2 ])",
    R"([ \key<-2> \meter<"6/8"> \bpm<90> f1/4 a0/8 c1/8 d1/8 c1/8 | e&1/4 f1/8 d1/8 f1/8 g1/8 | a1/4 _/8 a1/4 _/8 | b&1/2. ])",
    R"([ \key<2> \solfege<"minor"> \meter<"6/8"> \bpm<90> f#1/2. | b0/8 c#1/8 b0/8 g0/4. | g0/8 a0/8 f#1/8 d1/8 e1/8 c#1/8 | c#1/4 _/8 b0/4. ])",
    R"([ \key<-1> \solfege<"minor"> \meter<"9/8"> \bpm<90> a1/4 _/8 e1/8 f1/4 a1/4. | c2/8 b1/4 c#2/8 d2/8 e2/8 d2/4. | b&1/2. g1/4. | a1/4. c#2/4. d2/4. ])",
    R"([ \key<3> \solfege<"minor"> \meter<"4/4"> \bpm<72> a1/2 g#1/8 e1/8 c#1/4 | b0/2 c#1/4 f#1/8 d#1/8 | e#1/2 f#1/4 c#2/4 | a1/8 g#1/8 _/4 f#1/2 ])",
    R"([ \key<-4> \meter<"9/8"> \bpm<90> e&1/2. c1/4. | e&1/8 f1/4 d&1/4. e&1/8 f1/4 | g1/2. b&1/4 _/8 | a&1/4. g1/4. a&1/4. ])",
    R"([ \key<5> \solfege<"minor"> \meter<"7/8"> \countingScheme<"2+2+3"> \bpm<104> d#1/4 c#1/8 e1/8 f#1/4. | e1/4 d#1/4 e#1/8 f##1/8 g#1/8 | f##1/4 g#1/4 a#1/4. | e#1/8 f##1/8 g#1/4 f##1/8 g#1/4 ])",
    R"([ \key<-6> \meter<"3/4"> \bpm<72> d&1/8 b&0/4 g&1/8 f1/8. e&1/16 | d&1/4 _/2 | f1/4. a&1/8 f1/4 | g&1/8 a&0/4 c1/8 d&1/4 ])",
    R"([ \key<6> \meter<"4/4"> \bpm<72> c#1/4 d#1/4 _/2 | g#1/8 f#1/4 f#1/8 d#1/2 | c#1/2 g#1/4. g#1/8 | f#1/1 ])",
    R"([ \meter<"4/4"> \bpm<72> {a0/1, c#1/1, e1/1, g1/1} ])",
    R"([ \meter<"4/4"> \bpm<72> a0/4 c#1/4 e1/4 g1/4 | e1/4 c#1/4 a0/2 ])",
    R"([ \key<0> \meter<"4/4"> \bpm<72> g0/4 c1/4 e1/4 g1/4 | c2/4 e2/4 g2/2 ])",
};

int outsideCount(const std::vector<int>& keys, int shift, const VoiceRange& r)
{
    return int(std::count_if(keys.begin(), keys.end(), [&](int k) { return k + shift < r.low || k + shift > r.high; }));
}

// The sharp or flat the key signature gives a letter (c = 0 .. b = 6).
int signatureAccidental(int key, int step)
{
    static const int sharpOrder[7] = {3, 0, 4, 1, 5, 2, 6}; // f c g d a e b
    static const int flatOrder[7] = {6, 2, 5, 1, 4, 0, 3};  // b e a d g c f
    for (int i = 0; i < std::abs(key) && i < 7; ++i) {
        if ((key > 0 ? sharpOrder : flatOrder)[i] == step)
            return key > 0 ? 1 : -1;
    }
    return 0;
}

// The key signature of a text; a text without one is read in its likely key.
int keyOf(const QString& gmn)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\\\key<(-?\\d+)>")).match(gmn);
    return m.hasMatch() ? m.captured(1).toInt() : music::likelyKey(gmn);
}

std::vector<gmn::ArEvent> notesOf(const QString& gmn)
{
    const gmn::ParseResult parsed = gmn::parseGmn(gmn);
    EXPECT_TRUE(parsed.ok()) << parsed.error.toString().toStdString() << " in " << gmn.toStdString();
    std::vector<gmn::ArEvent> notes;
    if (parsed.ok()) {
        for (const gmn::ArEvent& e : parsed.score->voices.at(0).events) {
            if (e.isNote())
                notes.push_back(e);
        }
    }
    return notes;
}

class TranspositionTable : public ::testing::TestWithParam<std::tuple<NamedRange, const char*>> {};

TEST_P(TranspositionTable, KeepsEveryIntervalAndLandsInTheRange)
{
    const NamedRange& named = std::get<0>(GetParam());
    const VoiceRange range = named.range;
    const QString melody = QString::fromUtf8(std::get<1>(GetParam()));
    SCOPED_TRACE(std::string(named.name) + ": " + melody.toStdString());

    const std::vector<int> keys = music::gmnMidiKeys(melody);
    ASSERT_FALSE(keys.empty());
    int shift = 99;
    const QString moved = music::fitGmnToVoice(melody, range, &shift);
    const std::vector<int> movedKeys = music::gmnMidiKeys(moved);
    SCOPED_TRACE("moved by " + std::to_string(shift) + ": " + moved.toStdString());

    // Every note moves by the same number of semitones: every interval stays.
    ASSERT_EQ(movedKeys.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(movedKeys[i] - keys[i], shift) << "note " << i;

    const int lowest = *std::min_element(keys.begin(), keys.end());
    const int highest = *std::max_element(keys.begin(), keys.end());
    if (highest - lowest <= range.high - range.low) {
        EXPECT_EQ(outsideCount(keys, shift, range), 0);
        bool octaveFits = false;
        for (int o = -4; o <= 4; ++o)
            octaveFits = octaveFits || outsideCount(keys, 12 * o, range) == 0;
        if (octaveFits) {
            EXPECT_EQ(shift % 12, 0) << "an octave fits, so the key stays";
        }
        if (outsideCount(keys, 0, range) == 0) {
            EXPECT_EQ(shift, 0) << "a melody that fits is not moved";
        }
    } else {
        int fewest = INT_MAX;
        for (int s = -48; s <= 48; ++s)
            fewest = std::min(fewest, outsideCount(keys, s, range));
        EXPECT_EQ(outsideCount(keys, shift, range), fewest);
    }

    // The notes are spelled in the new key: the letters keep their places in the scale (notes
    // of the key take the new signature's accidentals) and every note keeps its syllable.
    const int oldKey = keyOf(melody);
    const int newKey = music::transposedKey(oldKey, shift);
    if (melody.contains(QLatin1String("\\key"))) {
        EXPECT_EQ(keyOf(moved), newKey);
    } else {
        EXPECT_FALSE(moved.contains(QLatin1String("\\key"))) << "no signature is added";
    }
    const std::vector<gmn::ArEvent> before = notesOf(melody);
    const std::vector<gmn::ArEvent> after = notesOf(moved);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        const int oldAccidentals = before[i].semitone - music::notePosition(QString(QLatin1Char("cdefgab"[before[i].step]))) + before[i].accidentals;
        if (oldAccidentals == signatureAccidental(oldKey, before[i].step)) {
            EXPECT_EQ(after[i].accidentals, signatureAccidental(newKey, after[i].step)) << "note " << i;
        }
        const char* oldSyllable = music::solfegeForPitch(oldKey, 0, before[i].pitchClass());
        const char* newSyllable = music::solfegeForPitch(newKey, 0, after[i].pitchClass());
        ASSERT_TRUE(oldSyllable && newSyllable);
        EXPECT_STREQ(oldSyllable, newSyllable) << "note " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(VoicesAndMelodies, TranspositionTable,
                         ::testing::Combine(::testing::ValuesIn(kRanges), ::testing::ValuesIn(kMelodies)));

TEST(Transposition, BassAndSopranoBothSingEveryMelodyComfortably)
{
    // The course's sung melodies (the last one of the table is wider than a soprano's range).
    for (size_t i = 0; i + 1 < std::size(kMelodies); ++i) {
        const QString melody = QString::fromUtf8(kMelodies[i]);
        for (const VoiceRange range : {VoiceRange{40, 64}, VoiceRange{60, 81}}) {
            const std::vector<int> keys = music::gmnMidiKeys(music::fitGmnToVoice(melody, range));
            for (int k : keys)
                EXPECT_TRUE(k >= range.low && k <= range.high) << k << " in " << melody.toStdString();
        }
    }
}

TEST(Transposition, WrittenExamples)
{
    struct Case {
        const char* in;
        int shift;
        const char* out;
    };
    const Case cases[] = {
        // F major down a fourth: C major, the flat goes.
        {R"([ \key<-1> \meter<"4/4"> a1/4 b&1/4 c2/2 ])", -5, R"([ \key<0> \meter<"4/4"> e1/4 f1/4 g1/2 ])"},
        // Two octaves down: the bass clef comes in.
        {R"([ \meter<"4/4"> c2/4 e2/4 g2/2 ])", -24, R"([ \clef<"f"> \meter<"4/4"> c0/4 e0/4 g0/2 ])"},
        // C major up a whole tone: D major, the signature is added.
        {R"([ \meter<"4/4"> c1/4 f1/4 b1/2 ])", 2, R"([ \meter<"4/4"> d1/4 g1/4 c#2/2 ])"},
        // Without a signature, sharps are read in the key they suggest: no double sharps.
        {R"([ \meter<"4/4"> g#1/2 d#2/2 ])", -8, R"([ \meter<"4/4"> c1/2 g1/2 ])"},
        // Octaves carried over from earlier notes are written out; durations and rests stay.
        {R"([ \key<1> g1/8 a b c2/4. _/8 d ])", 12, R"([ \key<1> g2/8 a2 b2 c3/4. _/8 d3 ])"},
        // A bass score moved up to the treble.
        {R"([ \clef<"f"> \key<-3> e&0/4 g0 b&0 e&1 ])", 12, R"([ \clef<"g"> \key<-3> e&1/4 g1 b&1 e&2 ])"},
        // Chords move as a whole; highlighting stays where it was.
        {R"([ <b>{a0/1, c#1/1, e1/1}</b> ])", 3, R"([ <b>{c1/1, e1/1, g1/1}</b> ])"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(music::transposeGmn(QString::fromUtf8(c.in), c.shift).toStdString(), std::string(c.out)) << c.in;
}

TEST(Transposition, ClefOfTheMovedScore)
{
    const QString low = QStringLiteral("[ \\meter<\"4/4\"> a1/1 ]");
    EXPECT_EQ(music::movedClef(low, -14), music::Clef::Bass);   // G3: below the treble staff
    EXPECT_EQ(music::movedClef(low, -12), music::Clef::Treble); // A3 still reads in the treble clef
    EXPECT_EQ(music::movedClef(low, -5), music::Clef::Treble);  // E4
    EXPECT_EQ(music::movedClef(QStringLiteral("[ \\clef<\"f\"> c0/1 ]"), 24), music::Clef::Treble);
    EXPECT_EQ(music::movedClef(QStringLiteral("[ \\clef<\"c3\"> c1/1 ]"), -24), music::Clef::Written);
    // A clef given for the score wins over its own notes.
    EXPECT_EQ(music::transposeGmn(low, -5, music::Clef::Bass).toStdString(), R"([ \clef<"f"> \meter<"4/4"> e1/1 ])");
    EXPECT_EQ(music::transposeGmn(low, -12, music::Clef::Treble).toStdString(), R"([ \meter<"4/4"> a0/1 ])");
    EXPECT_EQ(music::transposeGmn(low, -12, music::Clef::Written).toStdString(), R"([ \meter<"4/4"> a0/1 ])");
    // An alto clef stays whatever the notes.
    EXPECT_EQ(music::transposeGmn(QStringLiteral("[ \\clef<\"c3\"> c1/1 ]"), -24).toStdString(), R"([ \clef<"c3"> c-1/1 ])");
}

TEST(Transposition, NothingToDo)
{
    const QString melody = QString::fromUtf8(kMelodies[2]);
    // No measured range: nothing moves.
    for (const VoiceRange range : {VoiceRange{}, VoiceRange{60, 0}, VoiceRange{0, 72}, VoiceRange{70, 60}}) {
        int shift = 7;
        EXPECT_EQ(music::fitGmnToVoice(melody, range, &shift), melody);
        EXPECT_EQ(shift, 0);
    }
    // Percussive scores, unreadable and empty texts come back as they are.
    const QString percussive = QStringLiteral("[ \\percussive \\meter<\"4/4\"> x/4 x x x ]");
    EXPECT_EQ(music::fitGmnToVoice(percussive, {40, 52}), percussive);
    EXPECT_EQ(music::transposeGmn(percussive, 5), percussive);
    const QString broken = QStringLiteral("[ c1/4 d1/ ");
    EXPECT_EQ(music::transposeGmn(broken, 5), broken);
    EXPECT_TRUE(music::gmnMidiKeys(broken).empty());
    EXPECT_EQ(music::voiceShift({}, {40, 64}), 0);
    EXPECT_EQ(music::transposeGmn(QString(), 3), QString());
}

TEST(Transposition, KeysAndNames)
{
    EXPECT_EQ(music::transposedKey(0, 7), 1);                       // C -> G
    EXPECT_EQ(music::transposedKey(-1, -5), 0);                     // F -> C
    EXPECT_EQ(music::transposedKey(2, 12), 2);                      // octaves keep the key
    EXPECT_EQ(music::transposedKey(0, 6), 6);                       // C -> F#
    EXPECT_EQ(music::transposedKey(-1, 1), -6);                     // F -> Gb (flats stay flats)
    EXPECT_EQ(music::transposedKey(3, -1), -4);                     // A -> Ab
    EXPECT_EQ(music::likelyKey(QStringLiteral("[ g#1 d#2 ]")), 4);  // E major
    EXPECT_EQ(music::likelyKey(QStringLiteral("[ a&1 e&2 ]")), -3); // E flat major
    EXPECT_EQ(music::likelyKey(QStringLiteral("[ c1 e1 g1 ]")), 0);
    EXPECT_EQ(music::likelyKey(QStringLiteral("[ f1 b&1 c2 ]")), -1);
    EXPECT_EQ(music::likelyKey(QString()), 0);
    EXPECT_EQ(music::midiKeyName(40), QStringLiteral("E2"));
    EXPECT_EQ(music::midiKeyName(81), QStringLiteral("A5"));
    EXPECT_EQ(music::midiKeyName(61), QStringLiteral("C#4"));
    EXPECT_TRUE(music::midiKeyName(0).isEmpty());
}

} // namespace
