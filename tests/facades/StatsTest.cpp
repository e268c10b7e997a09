// The statistics models: rating history, skills, quiz and exam marks.
#include "FacadeTestSupport.h"

#include "facades/QmlFacadeStats.h"

#include <QRegularExpression>
#include <QSignalSpy>

using namespace facadetest;

namespace {

// Each test builds its own QmlFacadeStats together with the fixture, so no models are shared
// between tests.
class Stats : public FacadeTest {
protected:
    QmlFacadeStats stats;
};

TEST_F(Stats, ProgressRows)
{
    // Without ratings one row: 0, 0.
    RoleItemModel* progress = stats.progress();
    // Even with no ratings the progress model holds one baseline row, with value 0 at timestamp 0.
    ASSERT_EQ(progress->length(), 1);
    EXPECT_EQ(progress->get(0).value("timestamp").toInt(), 0);
    EXPECT_EQ(progress->get(0).value("value").toInt(), 0);

    // Three ratings, practice or not, give rows numbered 0 to 3 in stored order.
    ASSERT_EQ(db()->saveRating(userId(), 100, true), edufrmwk::RC_OK);
    ASSERT_EQ(db()->saveRating(userId(), 120, false), edufrmwk::RC_OK);
    ASSERT_EQ(db()->saveRating(userId(), 90, false), edufrmwk::RC_OK);
    // The spy is connected before progress() is called again, so it catches the refresh of the
    // existing model.
    QSignalSpy length(progress, &RoleItemModel::lengthChanged);
    // Calling progress() again refills the same model object in place rather than building a new
    // one, and lengthChanged fires once.
    EXPECT_EQ(stats.progress(), progress);
    EXPECT_EQ(length.count(), 1);
    // 4 rows are the baseline plus the three stored ratings. Here "timestamp" is the row index, so
    // ratings 100, 120 and 90 land in rows 1 to 3, and the practice flag makes no difference.
    ASSERT_EQ(progress->length(), 4);
    const int values[] = {0, 100, 120, 90};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(progress->get(i).value("timestamp").toInt(), i);
        EXPECT_EQ(progress->get(i).value("value").toInt(), values[i]);
        // The grade and subject roles are left unset in progress rows.
        EXPECT_FALSE(progress->get(i).value("grade").isValid());
        EXPECT_FALSE(progress->get(i).value("subject").isValid());
    }
}

TEST_F(Stats, SkillsAlwaysHaveTheThreeAreas)
{
    RoleItemModel* skills = stats.skills();
    // The three skill rows come in the fixed order Rhythm, Melody, Harmony, and each reads 0
    // before any answers exist.
    ASSERT_EQ(skills->length(), 3);
    const char* const areas[] = {"Rhythm", "Melody", "Harmony"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(skills->get(i).value("subject").toString(), areas[i]);
        EXPECT_EQ(skills->get(i).value("value").toInt(), 0);
    }
    // A mastered Pitch Comparison variant raises Melody; subjects of other names are not shown.
    addAnswers("grade_1/melody/pitch_comparison@up", {1.0, 1.0});
    // This answer has an empty variant after the @ and belongs to a subject outside the three
    // areas, so it adds no row and the length stays 3.
    addAnswers("grade_2/ear_games/echo@", {1.0});
    skills = stats.skills();
    ASSERT_EQ(skills->length(), 3);
    EXPECT_EQ(skills->get(0).value("value").toInt(), 0);
    // The two fully correct answers for pitch_comparison@up raise only row 1, Melody.
    EXPECT_GT(skills->get(1).value("value").toInt(), 0);
    EXPECT_EQ(skills->get(2).value("value").toInt(), 0);
}

TEST_F(Stats, QuizAndExamMarks)
{
    // Without marks one empty row.
    RoleItemModel* quiz = stats.quizMarks();
    ASSERT_EQ(quiz->length(), 1);
    const QVariantMap empty = quiz->get(0);
    // The empty row holds four roles, and every one of them is an invalid QVariant.
    EXPECT_EQ(empty.size(), 4);
    for (const QVariant& v : empty)
        EXPECT_FALSE(v.isValid());

    // Marks are stored with two decimals; whole percent truncate (0.29 and 0.57 are a hair
    // below 29 % and 57 % once multiplied, and must still read 29 and 57).
    ASSERT_EQ(db()->saveMark(userId(), "grade_1/rhythm/quiz", 0.57, 0), edufrmwk::RC_OK);
    ASSERT_EQ(db()->saveMark(userId(), "grade_1/melody/quiz", 1.0, 0), edufrmwk::RC_OK);
    ASSERT_EQ(db()->saveMark(userId(), "grade_1/rhythm/quiz", -1.0, 0), edufrmwk::RC_OK); // aborted
    ASSERT_EQ(db()->saveMark(userId(), "grade_1/rhythm/quiz", 0.29, 0), edufrmwk::RC_OK);
    ASSERT_EQ(db()->saveMark(userId(), "grade_9/gone/quiz", 0.5, 0), edufrmwk::RC_OK); // removed since
    ASSERT_EQ(db()->saveMark(userId(), "grade_1/exam", 0.6, 0), edufrmwk::RC_OK);
    ASSERT_EQ(db()->saveMark(userId(), "grade_1/rhythm/beat_tapping", 0.3, 0), edufrmwk::RC_OK); // neither

    LogCapture log;
    quiz = stats.quizMarks();
    EXPECT_TRUE(log.has("could not find element grade_9/gone/quiz")) << log.dump();
    // Newest first, after the empty row.
    ASSERT_EQ(quiz->length(), 5);
    // Read newest first: 0.29 gives 29, the aborted -1 gives -100 (it is listed here, not
    // skipped), the melody quiz's 1.0 gives 100, and 0.57 gives 57.
    const int values[] = {29, -100, 100, 57};
    const char* const subjects[] = {"Rhythm", "Rhythm", "Melody", "Rhythm"};
    for (int i = 0; i < 4; ++i) {
        const QVariantMap row = quiz->get(i + 1);
        EXPECT_EQ(row.value("value").toInt(), values[i]) << i;
        EXPECT_EQ(row.value("grade").toString(), "Grade 1");
        EXPECT_EQ(row.value("subject").toString(), subjects[i]);
        // The timestamp is a formatted date in the form yyyy/MM/dd HH:mm.
        EXPECT_TRUE(QRegularExpression("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}$").match(row.value("timestamp").toString()).hasMatch())
            << row.value("timestamp").toString().toStdString();
    }

    RoleItemModel* exams = stats.examMarks();
    // The exam model holds the empty row plus grade_1/exam, whose 0.6 reads 60, and it has no
    // subject.
    ASSERT_EQ(exams->length(), 2);
    EXPECT_EQ(exams->get(1).value("grade").toString(), "Grade 1");
    EXPECT_EQ(exams->get(1).value("value").toInt(), 60);
    EXPECT_FALSE(exams->get(1).value("subject").isValid());
}

TEST_F(Stats, UpdateAnnouncesOneModel)
{
    QSignalSpy progress(&stats, &QmlFacadeStats::progressChanged);
    QSignalSpy skills(&stats, &QmlFacadeStats::skillsChanged);
    QSignalSpy quiz(&stats, &QmlFacadeStats::quizMarksChanged);
    QSignalSpy exams(&stats, &QmlFacadeStats::examMarksChanged);
    // update emits only the change signal of the model passed to it. The getter itself emits
    // nothing, because skills() is called before update and the spy still counts just 1.
    stats.update(stats.skills());
    EXPECT_EQ(skills.count(), 1);
    EXPECT_EQ(progress.count() + quiz.count() + exams.count(), 0);
    QmlFacadeStats other;
    // A model belonging to another instance, or nullptr, emits no signal at all.
    stats.update(other.skills());
    stats.update(nullptr);
    EXPECT_EQ(skills.count(), 1);
    EXPECT_EQ(progress.count() + quiz.count() + exams.count(), 0);
    stats.update(stats.examMarks());
    EXPECT_EQ(exams.count(), 1);
}

} // namespace
