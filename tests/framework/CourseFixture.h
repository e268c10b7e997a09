// A small course built in code for the navigation and statistics tests, with a store and a
// logged-in learner on a model of its own.
//
//   grade_1  (Grade 1)
//     rhythm   (Rhythm):  beat (exercise), echo (exercise), quiz (test)
//     melody   (Melody):  steps (exercise), leaps (exercise)
//     exam     (test, held by the grade)
//   grade_2  (Grade 2)
//     rhythm   (Rhythm):  syncopation (exercise), quiz (test)
//     empty    (Empty):   no activities
//     harmony  (Harmony): intro (learning), chords (exercise)
//   grade_3  (Grade 3)
//     theory   (Theory):  scales (exercise)
#pragma once

#include "FrameworkTestSupport.h"
#include "framework/ElementState.h"
#include "framework/FrameworkModel.h"
#include "framework/StatisticsEngine.h"
#include "framework/UserSession.h"
#include "lms/LmsElement.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace fwtest {

enum Kind { Exercise,
            Test,
            Learning };

inline LmsActivityElement* addActivity(LmsModuleElement* parent, Kind kind, const QString& name, const QString& dir)
{
    switch (kind) {
    case Exercise: return new LmsExerciseActivity(name, dir, parent);
    case Test: return new LmsTestActivity(name, dir, parent);
    case Learning: return new LmsLearningActivity(name, dir, parent);
    }
    return nullptr;
}

inline std::unique_ptr<LmsCourse> buildCourse()
{
    auto course = std::make_unique<LmsCourse>();
    auto* g1 = new LmsModuleElement("Grade 1", "01_grade_1", course.get());
    auto* r1 = new LmsModuleElement("Rhythm", "01_rhythm", g1);
    addActivity(r1, Exercise, "Beat", "01_beat");
    addActivity(r1, Exercise, "Echo", "02_echo");
    addActivity(r1, Test, "Quiz", "03_quiz");
    auto* m1 = new LmsModuleElement("Melody", "02_melody", g1);
    addActivity(m1, Exercise, "Steps", "01_steps");
    addActivity(m1, Exercise, "Leaps", "02_leaps");
    addActivity(g1, Test, "Exam", "03_exam");
    auto* g2 = new LmsModuleElement("Grade 2", "02_grade_2", course.get());
    auto* r2 = new LmsModuleElement("Rhythm", "01_rhythm", g2);
    addActivity(r2, Exercise, "Syncopation", "01_syncopation");
    addActivity(r2, Test, "Quiz", "02_quiz");
    new LmsModuleElement("Empty", "02_empty", g2);
    auto* h2 = new LmsModuleElement("Harmony", "03_harmony", g2);
    addActivity(h2, Learning, "Intro", "01_intro");
    addActivity(h2, Exercise, "Chords", "02_chords");
    auto* g3 = new LmsModuleElement("Grade 3", "03_grade_3", course.get());
    auto* t3 = new LmsModuleElement("Theory", "01_theory", g3);
    addActivity(t3, Exercise, "Scales", "01_scales");
    return course;
}

// Every state change is a durable write: keep test stores in memory-backed storage when the
// machine has it, so the many small transactions do not wait for the disk.
inline QString scratchTemplate()
{
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/tonwick-course-XXXXXX")
                                                     : QDir::tempPath() + QStringLiteral("/tonwick-course-XXXXXX");
}

class CourseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        twtest::recordedAssertions().clear();
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(db.initialize(dir.filePath("learner.db")), edufrmwk::RC_OK);
        course = buildCourse();
        records = edufrmwk::attachElementStates(course.get());
        model.setCourse(course.get());
        stats.set(&db);
        model.setStatisticsEngine(&stats);
    }
    void TearDown() override
    {
        twtest::stopCapturingLog();
        EXPECT_TRUE(twtest::recordedAssertions().isEmpty()) << twtest::recordedAssertions().join(", ").toStdString();
    }

    // Logs "user" in on the model (a new session each time, as after a restart).
    void login(const QString& name = QStringLiteral("user")) { loginOn(model, name); }
    void loginOn(edufrmwk::FrameworkModel& target, const QString& name = QStringLiteral("user"))
    {
        std::unique_ptr<edufrmwk::UserInfo> info;
        ASSERT_EQ(db.getUser(name, info), edufrmwk::RC_OK);
        userId = info->id;
        sessions.push_back(std::make_unique<edufrmwk::UserSession>(std::move(info)));
        target.setUserSession(sessions.back().get());
    }

    LmsElement* at(const QString& cleanPath) const
    {
        LmsElement* e = cleanPath.isEmpty() ? course.get() : findElementByCleanPath(course.get(), cleanPath);
        EXPECT_NE(e, nullptr) << cleanPath.toStdString();
        return e;
    }
    LmsActivityElement* activity(const QString& cleanPath) const
    {
        return qobject_cast<LmsActivityElement*>(at(cleanPath));
    }
    LmsModuleElement* module(const QString& cleanPath) const
    {
        return qobject_cast<LmsModuleElement*>(at(cleanPath));
    }
    ElementStateValue state(const QString& cleanPath) const { return model.getState(at(cleanPath)); }
    void set(const QString& cleanPath, ElementStateValue value) { model.setElementState(at(cleanPath), value); }
    QString storedState(const QString& cleanPath)
    {
        const QString sql = QStringLiteral("SELECT state FROM element_state WHERE path = '%1' AND user_id = %2")
                                .arg(cleanPath)
                                .arg(userId);
        return column(db, sql.toUtf8().constData()).value(0);
    }
    // Answers in the order given (the last is the newest), in one transaction.
    void addAnswers(const QString& variant, const QList<double>& outcomes)
    {
        rawExec(db, "BEGIN");
        for (double outcome : outcomes) {
            const QString sql = QStringLiteral("INSERT INTO answers (user_id, variant, timestamp, correctness) "
                                               "VALUES (%1, '%2', datetime('now', 'localtime'), %3)")
                                    .arg(userId)
                                    .arg(variant)
                                    .arg(outcome, 0, 'g', 17);
            rawExec(db, sql.toUtf8().constData());
        }
        rawExec(db, "COMMIT");
    }

    QTemporaryDir dir{scratchTemplate()};
    edufrmwk::Database db;
    edufrmwk::FrameworkModel model{&db};
    edufrmwk::StatisticsEngine stats{&model};
    std::unique_ptr<LmsCourse> course;
    std::vector<std::unique_ptr<edufrmwk::ElementState>> records;
    std::vector<std::unique_ptr<edufrmwk::UserSession>> sessions;
    int userId = 0;
};

} // namespace fwtest
