// The question context: drawing a run from the associations, the questions' settings, and the
// outcomes, mark and rating it stores.
#include "FacadeTestSupport.h"

#include "facades/QmlFacadeCourse.h"
#include "facades/QmlFacadeQuestionContext.h"
#include "framework/StatisticsEngine.h"
#include "lms/LmsQuestion.h"

#include <QSignalSpy>

using namespace facadetest;

namespace {

LmsQuestionActivity* questionActivity(const QString& path)
{
    return qobject_cast<LmsQuestionActivity*>(element(path));
}

// A detached run activity with the given associations, and its item (items live as long as the
// process, so neither is ever destroyed).
struct RunItem {
    LmsExerciseActivity* activity;
    QmlFacadeCourseItem* item;
    QmlFacadeQuestionContext* context() const { return item->questionContext(); }
};

RunItem makeRun(const QString& name)
{
    auto* activity = new LmsExerciseActivity(name, name, nullptr);
    return RunItem{activity, new QmlFacadeCourseItem(activity, nullptr)};
}

void associate(LmsQuestionActivity* run, LmsQuestionActivity* source, int count, const QString& tags = QString(), int uid = -1)
{
    auto* filter = new LmsQuestionFilter;
    filter->setCount(count);
    filter->setTags(tags);
    filter->setUid(uid);
    run->associations().append(new LmsQuestionAssociation(source, filter));
}

class QuestionContext : public FacadeTest {};

TEST_F(QuestionContext, RepeatsFillAShortSource)
{
    RunItem run = makeRun("short_source");
    LmsQuestionActivity* beat = questionActivity("grade_1/rhythm/beat_tapping");
    associate(run.activity, beat, 5, "steady"); // two questions carry "steady"
    QSignalSpy count(run.context(), &QmlFacadeQuestionContext::countChanged);
    LogCapture log;
    run.context()->load();
    const QList<LmsQuestion*>& list = run.context()->questions();
    ASSERT_EQ(run.context()->count(), 5);
    EXPECT_EQ(count.count(), 1);
    EXPECT_NE(list[0], list[1]);
    for (LmsQuestion* q : list)
        EXPECT_TRUE(q->tags(false).contains("steady"));
    EXPECT_EQ(list[2], list[0]);
    EXPECT_EQ(list[3], list[1]);
    EXPECT_EQ(list[4], list[0]);
    EXPECT_TRUE(log.has("could not get enough unique questions from beat_tapping (requested=5 matched=2); "
                        "inserting duplicates to compensate"))
        << log.dump();
    EXPECT_TRUE(log.has("   - as.00 ; count=05 ; matches=02 ; src=\"00_grade_1")) << log.dump();
}

TEST_F(QuestionContext, RunsAreTheAssociationsInOrder)
{
    // The fixture quiz: 3 "steady" questions of Beat Tapping, then 4 of Rhythm Sight Tapping.
    QmlFacadeQuestionContext* quiz = item("grade_1/rhythm/quiz")->questionContext();
    quiz->load();
    ASSERT_EQ(quiz->count(), 7);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(quiz->questions()[i]->owner(), element("grade_1/rhythm/beat_tapping")) << i;
    for (int i = 3; i < 7; ++i)
        EXPECT_EQ(quiz->questions()[i]->owner(), element("grade_1/rhythm/sight_tapping")) << i;

    // A uid filter gives exactly one entry, however many it asks for.
    QmlFacadeQuestionContext* melodyQuiz = item("grade_1/melody/quiz")->questionContext();
    melodyQuiz->load();
    ASSERT_EQ(melodyQuiz->count(), 1);
    EXPECT_EQ(melodyQuiz->questions()[0]->uid(), 1);
    RunItem run = makeRun("uid_filter");
    associate(run.activity, questionActivity("grade_1/rhythm/beat_tapping"), 4, QString(), 2);
    run.context()->load();
    ASSERT_EQ(run.context()->count(), 1);
    EXPECT_EQ(run.context()->questions()[0]->uid(), 2);

    // A second load draws the questions the first one left out.
    RunItem twice = makeRun("twice");
    associate(twice.activity, questionActivity("grade_1/rhythm/beat_tapping"), 1, "steady");
    twice.context()->load();
    LmsQuestion* first = twice.context()->questions().value(0);
    twice.context()->load();
    EXPECT_NE(twice.context()->questions().value(0), first);

    // Modules and learning pages have nothing to load.
    QmlFacadeQuestionContext* module = item("grade_1/rhythm")->questionContext();
    module->load();
    EXPECT_EQ(module->count(), 0);
}

TEST_F(QuestionContext, QuestionSettingsAndRange)
{
    QmlFacadeQuestionContext* quiz = item("grade_1/rhythm/quiz")->questionContext();
    quiz->load();
    const QVariantMap settings = quiz->question(0);
    EXPECT_EQ(settings.value("tempo"), QVariant(90));
    EXPECT_EQ(settings.value("countIn"), QVariant(true));
    EXPECT_TRUE(settings.value("score").toString().startsWith("[ c"));

    EXPECT_TRUE(quiz->question(quiz->count()).isEmpty());
    ASSERT_EQ(assertions().size(), 1);
    EXPECT_TRUE(assertions().first().startsWith("idx < m_questionList.count()")) << assertions().first().toStdString();
    assertions().clear();
    EXPECT_TRUE(quiz->question(-1).isEmpty()); // below the range: nothing, and no crash
    quiz->submitQuestionOutcome(quiz->count(), 1.0);
    EXPECT_EQ(assertions().size(), 1);
    assertions().clear();
}

TEST_F(QuestionContext, OutcomesAreStoredAgainstTheQuestionsActivity)
{
    QmlFacadeQuestionContext* quiz = item("grade_1/rhythm/quiz")->questionContext();
    quiz->load();
    quiz->submitQuestionOutcome(0, 0.75); // a "steady" question of Beat Tapping
    quiz->submitQuestionOutcome(3, 0.5);  // an untagged one of Rhythm Sight Tapping
    edufrmwk::AnswerMap answers;
    ASSERT_EQ(db()->getAnswers(userId(), answers, 0), edufrmwk::RC_OK);
    ASSERT_EQ(answers.size(), 2);
    const auto steady = answers.value(edufrmwk::VariantKey{"grade_1/rhythm/beat_tapping", "steady"});
    const auto untagged = answers.value(edufrmwk::VariantKey{"grade_1/rhythm/sight_tapping", ""});
    ASSERT_EQ(steady.size(), 1);
    ASSERT_EQ(untagged.size(), 1);
    EXPECT_DOUBLE_EQ(steady.first().correctness, 0.75);
    EXPECT_DOUBLE_EQ(untagged.first().correctness, 0.5);
}

TEST_F(QuestionContext, MarkAndRatingDelta)
{
    QmlFacadeCourseItem* quizItem = item("grade_1/rhythm/quiz");
    QmlFacadeQuestionContext* quiz = quizItem->questionContext();
    // Never marked: both read -1.
    EXPECT_EQ(quiz->mark(), -1.0);
    EXPECT_EQ(quiz->ratingDelta(), -1.0);

    quiz->load();
    quiz->start();
    for (int i = 0; i < quiz->count(); ++i)
        quiz->submitQuestionOutcome(i, 1.0);
    QSignalSpy mark(quiz, &QmlFacadeQuestionContext::markChanged);
    const int before = 0; // a reset learner has rated nothing
    quiz->submitMark(0.75);
    EXPECT_EQ(mark.count(), 1);
    EXPECT_DOUBLE_EQ(quiz->mark(), 0.75);
    const int now = edufrmwk::FrameworkManager::instance()->getStatisticsEngine()->computeRating();
    EXPECT_GT(now, before);
    EXPECT_DOUBLE_EQ(quiz->ratingDelta(), double(now - before));
    QList<edufrmwk::RatingRecord> ratings;
    ASSERT_EQ(db()->getRatings(userId(), ratings), edufrmwk::RC_OK);
    ASSERT_EQ(ratings.size(), 1);
    EXPECT_EQ(ratings.first().rating, now);
    EXPECT_FALSE(ratings.first().practice);

    // An aborted attempt (stored as -1) is not the activity's mark; the newest valid one is.
    ASSERT_EQ(db()->saveMark(userId(), "grade_1/rhythm/quiz", -1.0, 0), edufrmwk::RC_OK);
    EXPECT_DOUBLE_EQ(quiz->mark(), 0.75);
    // Marks of another activity do not count.
    EXPECT_EQ(item("grade_1/melody/quiz")->questionContext()->mark(), -1.0);
}

TEST_F(QuestionContext, PracticeRunsStorePracticeRatings)
{
    RunItem run = makeRun("#practice#");
    ASSERT_EQ(run.item->type(), QmlFacadeCourseItem::Practice);
    associate(run.activity, questionActivity("grade_1/melody/pitch_comparison"), 1, "up");
    run.context()->load();
    run.context()->start();
    run.context()->submitQuestionOutcome(0, 1.0);
    run.context()->submitMark(1.0);
    QList<edufrmwk::RatingRecord> ratings;
    ASSERT_EQ(db()->getRatings(userId(), ratings), edufrmwk::RC_OK);
    ASSERT_EQ(ratings.size(), 1);
    EXPECT_TRUE(ratings.first().practice);
    QList<edufrmwk::MarkRecord> marks;
    ASSERT_EQ(db()->getMarks(userId(), marks, "#practice#", true, 0), edufrmwk::RC_OK);
    ASSERT_EQ(marks.size(), 1);
    // The answer belongs to the exercise that owns the question.
    edufrmwk::AnswerMap answers;
    ASSERT_EQ(db()->getAnswers(userId(), answers, 0), edufrmwk::RC_OK);
    EXPECT_TRUE(answers.contains(edufrmwk::VariantKey{"grade_1/melody/pitch_comparison", "up"}));
}

} // namespace
