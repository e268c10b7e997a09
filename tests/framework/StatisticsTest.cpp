#include "CourseFixture.h"

#include <QCoreApplication>

using namespace edufrmwk;
using fwtest::CourseTest;

namespace {

// The fixture course has ten question activities; its Rhythm subjects (in two grades) hold five.
class StatisticsTest : public CourseTest {
protected:
    void SetUp() override
    {
        CourseTest::SetUp();
        login();
    }
    QList<int> counts(const QList<QuestionRecommendation>& list)
    {
        QList<int> out;
        for (const auto& r : list)
            out.append(r.count);
        return out;
    }
    QStringList lines;
};

TEST_F(StatisticsTest, NoAnswersGiveZeroFigures)
{
    EXPECT_EQ(stats.computeRating(), 0);
    QList<QuestionRecommendation> recommendations;
    stats.getQuestionRecommendations(recommendations, 10);
    EXPECT_TRUE(recommendations.isEmpty());
    QMap<QString, int> skills;
    stats.getSubjectSkillRatings(skills);
    // Empty has no question activity and is no skill; activities held by a grade count nowhere.
    EXPECT_EQ(skills, (QMap<QString, int>{{"Rhythm", 0}, {"Melody", 0}, {"Harmony", 0}, {"Theory", 0}}));
    QMap<QString, double> averages;
    stats.getAverageVariantOutcomes(averages, 3);
    EXPECT_TRUE(averages.isEmpty());
}

// 25 answers, oldest first: 5 × 0.0, 15 × 0.5, 5 × 1.0. The 20 newest average 0.625, all of
// them 0.5 and the 5 newest 1.0, so each figure shows which window it read.
TEST_F(StatisticsTest, EachFigureReadsItsOwnWindow)
{
    QList<double> outcomes;
    for (int i = 0; i < 25; ++i)
        outcomes.append(i < 5 ? 0.0 : i < 20 ? 0.5
                                             : 1.0);
    addAnswers("grade_1/rhythm/beat@slow", outcomes);

    EXPECT_EQ(stats.computeRating(), 62); // 0.625 / 10 × 1000
    QMap<QString, int> skills;
    stats.getSubjectSkillRatings(skills);
    EXPECT_EQ(skills["Rhythm"], 150); // 1500 × 0.5 / 5
    QMap<QString, double> averages;
    stats.getAverageVariantOutcomes(averages, 3);
    EXPECT_EQ(averages, (QMap<QString, double>{{"grade_1/rhythm/beat@slow", 1.0}}));

    // A single variant gets every question.
    QList<QuestionRecommendation> recommendations;
    stats.getQuestionRecommendations(recommendations, 10);
    ASSERT_EQ(recommendations.size(), 1);
    EXPECT_EQ(recommendations[0].variant, (VariantKey{"grade_1/rhythm/beat", "slow"}));
    EXPECT_EQ(recommendations[0].count, 10);

    // Fresh reads: a new answer shows at once.
    addAnswers("grade_1/rhythm/beat@slow", {0.0});
    averages.clear();
    stats.getAverageVariantOutcomes(averages, 3);
    EXPECT_DOUBLE_EQ(averages["grade_1/rhythm/beat@slow"], 0.8);
}

TEST_F(StatisticsTest, RatingSumsEveryAnsweredVariantOverQuestionActivities)
{
    // Four variants averaging 0.5: two tags of one activity, an untagged one, and one whose
    // activity has left the course (it still counts).
    addAnswers("grade_1/rhythm/beat@slow", {0.0, 1.0});
    addAnswers("grade_1/rhythm/beat@fast", {0.5});
    addAnswers("grade_2/harmony/chords@", {0.25, 0.75});
    addAnswers("grade_9/gone/away@", {0.5});
    EXPECT_EQ(stats.computeRating(), 200); // 2.0 / 10 × 1000

    // Perfect answers on more variants than activities rate above 1000.
    for (const char* tag : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"})
        addAnswers(QStringLiteral("grade_1/exam@%1").arg(tag), {1.0});
    EXPECT_EQ(stats.computeRating(), 1400);
}

TEST_F(StatisticsTest, SkillsAreSharedByNameAndSkipLostActivities)
{
    // Four question activities in the two Rhythm subjects.
    delete activity("grade_2/rhythm/quiz");
    addAnswers("grade_1/rhythm/beat@", {1.0, 1.0});
    addAnswers("grade_2/rhythm/syncopation@", {0.0, 1.0});
    addAnswers("grade_1/exam@", {1.0});               // held by the grade: no subject
    addAnswers("grade_2/harmony/lost@", {1.0});       // gone from the course
    addAnswers("grade_3/theory/scales@", {1.0, 1.0}); // the only activity of its subject
    twtest::captureLog(&lines, LOG_WARN_LEVEL);
    QMap<QString, int> skills;
    stats.getSubjectSkillRatings(skills);
    EXPECT_EQ(skills, (QMap<QString, int>{{"Rhythm", 562}, {"Melody", 0}, {"Harmony", 0}, {"Theory", 1500}}));
    EXPECT_TRUE(fwtest::anyLineContains(lines, "element grade_2/harmony/lost disappeared; skipping."));
}

TEST_F(StatisticsTest, AveragesCountMissingAnswersAsZero)
{
    addAnswers("grade_1/rhythm/beat@", {1.0, 0.5});
    addAnswers("grade_1/rhythm/echo@", {1.0});
    addAnswers("grade_1/melody/steps@x", {0.0, 0.0, 1.0, 1.0, 1.0, 0.5}); // 5 newest: 3.5
    QMap<QString, double> averages;
    stats.getAverageVariantOutcomes(averages, 3);
    ASSERT_EQ(averages.size(), 3);
    EXPECT_DOUBLE_EQ(averages["grade_1/rhythm/beat@"], 0.5);
    EXPECT_NEAR(averages["grade_1/rhythm/echo@"], 1.0 / 3, 1e-12);
    EXPECT_DOUBLE_EQ(averages["grade_1/melody/steps@x"], 0.7);
    averages.clear();
    stats.getAverageVariantOutcomes(averages, 0);
    EXPECT_DOUBLE_EQ(averages["grade_1/rhythm/echo@"], 1.0);
}

struct Allocation {
    const char* name;
    QList<double> averages; // one variant each, in key order
    int count;
    QList<int> expected; // counts in result order (weakest first)
    int weakestIndex;    // the variant expected first, or -1
};
void PrintTo(const Allocation& c, std::ostream* os) { *os << c.name; }

class AllocationTest : public ::testing::TestWithParam<Allocation> {};

TEST_P(AllocationTest, CountsAddUp)
{
    const Allocation& c = GetParam();
    AnswerMap map;
    for (int i = 0; i < c.averages.size(); ++i)
        map[VariantKey{QStringLiteral("g/s/a%1").arg(i), QString()}] = {AnswerRecord{QDateTime(), c.averages[i]}};
    QList<QuestionRecommendation> out;
    StatisticsEngine::allocateRecommendations(out, map, c.count);
    QList<int> counts;
    for (const auto& r : out)
        counts.append(r.count);
    EXPECT_EQ(counts, c.expected);
    if (c.weakestIndex >= 0) {
        ASSERT_FALSE(out.isEmpty());
        EXPECT_EQ(out[0].variant.path, QStringLiteral("g/s/a%1").arg(c.weakestIndex));
    }
}

const Allocation kAllocations[] = {
    {"ProportionalToWeakness", {0.75, 0.5, 0.75}, 8, {4, 2, 2}, 1},
    {"TopUpFromTheStart", {0.5, 0.5, 0.5, 0.5}, 10, {3, 3, 2, 2}, -1},
    {"AllPerfectGiveOneEachUntilCount", {1.0, 1.0, 1.0, 1.0, 1.0}, 3, {1, 1, 1}, -1},
    {"SingleVariantGetsAll", {0.9}, 10, {10}, 0},
    {"MoreVariantsThanQuestions", {0.9, 0.0, 0.2, 0.8}, 2, {1, 1}, 1},
    {"LastShareIsCut", {0.0, 0.9}, 1, {1}, 0},
    {"NothingAsked", {0.0, 0.5}, 0, {}, -1},
    {"NothingAnswered", {}, 5, {}, -1},
};

INSTANTIATE_TEST_SUITE_P(Examples, AllocationTest, ::testing::ValuesIn(kAllocations),
                         [](const ::testing::TestParamInfo<Allocation>& info) { return info.param.name; });

TEST_F(StatisticsTest, RecommendationsUseTheTwentyNewestAndCanBeLimitedToActivities)
{
    // beat: 5 old failures, then 20 × 0.5. Its window averages 0.5 (weakness 0.5), less weak
    // than echo (0.55); over all 25 answers (0.4) it would come before echo.
    QList<double> beat;
    for (int i = 0; i < 25; ++i)
        beat.append(i < 5 ? 0.0 : 0.5);
    addAnswers("grade_1/rhythm/beat@", beat);
    addAnswers("grade_1/rhythm/echo@", {0.45});
    addAnswers("grade_1/melody/steps@", {0.0});
    addAnswers("grade_1/melody/steps@high", {0.75});

    QList<QuestionRecommendation> out;
    stats.getQuestionRecommendations(out, 10);
    QStringList order;
    int total = 0;
    for (const auto& r : out) {
        order.append(r.variant.variant());
        total += r.count;
        EXPECT_GE(r.count, 1);
    }
    EXPECT_EQ(order, QStringList({"grade_1/melody/steps@", "grade_1/rhythm/echo@", "grade_1/rhythm/beat@",
                                  "grade_1/melody/steps@high"}));
    EXPECT_EQ(total, 10);

    // Only the variants of the listed activities take part.
    out.clear();
    stats.getQuestionRecommendations(out, 6, {"grade_1/melody/steps"});
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].variant.variant(), "grade_1/melody/steps@");
    EXPECT_EQ(counts(out), QList<int>({5, 1}));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    twtest::recordAssertions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
