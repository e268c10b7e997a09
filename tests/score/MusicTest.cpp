/*
 * Checks the movable-do syllables given for a note name or a pitch class in a key, along with
 * pitch names and note positions. The key is the signature's count of sharps (positive) or flats
 * (negative), accepted from −6 to 6; scale type 0 is major and 1 minor, whose tonic is also Do.
 * Each invalid input tried yields nullptr.
 */
#include "score/Music.h"

#include <gtest/gtest.h>

namespace {

struct SolfegeCase {
    int key;
    int scaleType;
    const char* note;
    const char* syllable;
};

class SolfegeForNote : public ::testing::TestWithParam<SolfegeCase> {};

TEST_P(SolfegeForNote, GivesMovableDoSyllable)
{
    const SolfegeCase& c = GetParam();
    const char* s = music::solfegeForNote(c.key, c.scaleType, QString::fromLatin1(c.note));
    ASSERT_NE(s, nullptr) << c.note;
    EXPECT_STREQ(s, c.syllable) << "key " << c.key << " scale " << c.scaleType << " note " << c.note;
}

// The syllable follows the pitch class, not the spelling: f# and g& in C are both Se, d# in E flat
// major is Do, and altered notes take lowered names such as Ra and Me. Letter case is ignored.
INSTANTIATE_TEST_SUITE_P(Keys, SolfegeForNote,
                         ::testing::Values(
                             // C major
                             SolfegeCase{0, 0, "c", "Do"}, SolfegeCase{0, 0, "f#", "Se"}, SolfegeCase{0, 0, "b", "Ti"},
                             SolfegeCase{0, 0, "g&", "Se"},
                             // D major (two sharps)
                             SolfegeCase{2, 0, "d", "Do"}, SolfegeCase{2, 0, "f#", "Mi"}, SolfegeCase{2, 0, "c#", "Ti"},
                             // E flat major (three flats) and its relative minor, C minor
                             SolfegeCase{-3, 0, "e&", "Do"}, SolfegeCase{-3, 0, "g", "Mi"}, SolfegeCase{-3, 0, "d#", "Do"},
                             SolfegeCase{-3, 1, "c", "Do"}, SolfegeCase{-3, 1, "e&", "Me"}, SolfegeCase{-3, 1, "g", "Sol"},
                             // A minor: do-based minor
                             SolfegeCase{0, 1, "a", "Do"}, SolfegeCase{0, 1, "c", "Me"}, SolfegeCase{0, 1, "e", "Sol"},
                             // D minor (one flat) and B minor (two sharps)
                             SolfegeCase{-1, 1, "d", "Do"}, SolfegeCase{-1, 1, "b&", "Le"},
                             SolfegeCase{2, 1, "b", "Do"}, SolfegeCase{2, 1, "d", "Me"},
                             // The edges of the key range, and letter case
                             SolfegeCase{6, 0, "f#", "Do"}, SolfegeCase{-6, 0, "g&", "Do"}, SolfegeCase{6, 1, "d#", "Do"},
                             SolfegeCase{0, 0, "C#", "Ra"}, SolfegeCase{0, 0, "c#", "Ra"}, SolfegeCase{0, 0, "E&", "Me"}));

TEST(Solfege, PitchIsNamedWithTheKeysAccidentals)
{
    // In E flat major pitch class 3 is e& (Do); in E major (four sharps) pitch class 8 is g# (Mi).
    EXPECT_STREQ(music::solfegeForPitch(-3, 0, 3), "Do");
    EXPECT_STREQ(music::solfegeForPitch(4, 0, 8), "Mi");
    EXPECT_STREQ(music::solfegeForPitch(0, 0, 11), "Ti");
    // Pitch class 1 in D major is c#, the seventh degree, so Ti.
    EXPECT_STREQ(music::solfegeForPitch(2, 0, 1), "Ti");
}

TEST(Solfege, BadInputGivesNoSyllableInsteadOfEndingTheProgram)
{
    // A signature of seven sharps or seven flats lies outside the accepted range.
    EXPECT_EQ(music::solfegeForNote(7, 0, QStringLiteral("c")), nullptr);
    EXPECT_EQ(music::solfegeForNote(-7, 1, QStringLiteral("c")), nullptr);
    // h is not an accepted letter, and an empty name fails the same way.
    EXPECT_EQ(music::solfegeForNote(0, 0, QStringLiteral("h")), nullptr);
    EXPECT_EQ(music::solfegeForNote(0, 0, QString()), nullptr);
    // Pitch classes outside 0 to 11 and the NONE value name no syllable, and neither does key 9.
    EXPECT_EQ(music::solfegeForPitch(0, 0, static_cast<int>(Pitch::NONE)), nullptr);
    EXPECT_EQ(music::solfegeForPitch(0, 0, -1), nullptr);
    EXPECT_EQ(music::solfegeForPitch(9, 0, 0), nullptr);
}

TEST(Music, PitchNames)
{
    EXPECT_STREQ(music::pitchName(Pitch::C), "C");
    EXPECT_STREQ(music::pitchName(Pitch::As), "A#");
    EXPECT_STREQ(music::pitchName(Pitch::NONE), "NONE");
    // 13 has no name and gives ?.
    EXPECT_STREQ(music::pitchName(13), "?");
    // notePosition gives the pitch class of a name, 10 for B&, and −1 for a name it does not know.
    EXPECT_EQ(music::notePosition(QStringLiteral("B&")), 10);
    EXPECT_EQ(music::notePosition(QStringLiteral("x")), -1);
}

} // namespace
