// The facades on the benchmark course: 5 grades × 10 subjects × 10 exercises with 20 questions
// each (10 000 questions, 4 tags per exercise), a quiz per subject, and a learner with 100 000
// answers, 1 000 ratings and 1 000 quiz marks. Targets: building the course facade, loading and
// preparing practice each within 100 ms; reading a statistics model within 50 ms, so that no
// page waits visibly.
#include "debug/Debugging.h"
#include "facades/QmlFacadeCourse.h"
#include "facades/QmlFacadePractice.h"
#include "facades/QmlFacadeQuestionContext.h"
#include "facades/QmlFacadeStats.h"
#include "framework/Database.h"
#include "framework/ElementState.h"
#include "framework/FrameworkManager.h"
#include "framework/FrameworkModel.h"
#include "framework/StatisticsEngine.h"
#include "framework/UserSession.h"
#include "lms/LmsElement.h"
#include "lms/LmsQuestion.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>

using namespace edufrmwk;

namespace {

// The course has 5 × 10 × 10 = 500 exercises, 20 questions each (10 000), and one quiz per subject
// (50).
const int kGrades = 5;
const int kSubjects = 10;
const int kExercises = 10;
const int kQuestions = 20;
const int kTags = 4;
const int kAnswers = 100000;
const int kRatings = 1000;
const int kMarks = 1000;

// Zero-pads to two digits, e.g. 3 becomes "03", so element names order by number.
QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The practice item names, so that the catalogue has real items to gather.
QString exerciseName(int subject, int exercise, int grade)
{
    static const char* const names[] = {"Beat Tapping", "Note Tapping", "Rhythm Imitation", "Pitch Singing",
                                        "Scale Singing", "Interval Singing", "Sight Singing", "Chord Recognition",
                                        "Cadence Recognition", "Chord Progressions"};
    // The title cycles through the ten names by subject plus exercise: subject 2, exercise 9,
    // grade 3 gives names[11 % 10], "Exercise: Note Tapping 3".
    return QStringLiteral("Exercise: %1 %2").arg(QLatin1String(names[(subject + exercise) % 10])).arg(grade % 10);
}

LmsCourse* buildCourse(QStringList& exercisePaths, QStringList& quizPaths)
{
    // Indexed by s % 5 with s from 1 to 10, so each display name appears twice per grade; the
    // numbered names still differ.
    static const char* const subjectNames[] = {"Rhythm", "Melody", "Harmony", "Intervals", "Chords"};
    auto* course = new LmsCourse;
    for (int g = 1; g <= kGrades; ++g) {
        auto* grade = new LmsModuleElement(QStringLiteral("Grade %1").arg(g), twoDigits(g) + QStringLiteral("_grade_%1").arg(g), course);
        for (int s = 1; s <= kSubjects; ++s) {
            auto* subject = new LmsModuleElement(QString::fromLatin1(subjectNames[s % 5]),
                                                 twoDigits(s) + QStringLiteral("_subject_%1").arg(s), grade);
            for (int a = 1; a <= kExercises; ++a) {
                auto* exercise = new LmsExerciseActivity(exerciseName(s, a, g), twoDigits(a) + QStringLiteral("_exercise_%1").arg(a), subject);
                for (int q = 0; q < kQuestions; ++q) {
                    auto* question = new LmsQuestion;
                    question->setType(QStringLiteral("Imitation"));
                    // Tags t0 to t3 by q % 4, so each exercise has five questions per tag.
                    question->setTags(QStringLiteral("t%1").arg(q % kTags));
                    exercise->questions().addQuestion(question);
                }
                // Paths are gathered in creation order; fillHistory spreads answers over them and
                // over the quiz paths.
                exercisePaths.append(getCleanPath(exercise));
            }
            // Numbered one past the last exercise, "11_quiz", so the quiz orders after exercises
            // 01 to 10.
            auto* quiz = new LmsTestActivity(QStringLiteral("Quiz"), twoDigits(kExercises + 1) + QStringLiteral("_quiz"), subject);
            quizPaths.append(getCleanPath(quiz));
        }
    }
    return course;
}

void exec(sqlite3* h, const char* sql)
{
    // Results are ignored; a failed statement shows only as wrong timings or counters later.
    sqlite3_exec(h, sql, nullptr, nullptr, nullptr);
}

void fillHistory(Database* db, int userId, const QStringList& exercisePaths, const QStringList& quizPaths)
{
    // One transaction around all inserts avoids a commit per row for the 102 000 rows.
    sqlite3* h = db->handle();
    exec(h, "BEGIN");
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(h, "INSERT INTO answers (user_id, variant, timestamp, correctness) "
                          "VALUES (?, ?, datetime('now', 'localtime'), ?)",
                       -1, &stmt, nullptr);
    for (int i = 0; i < kAnswers; ++i) {
        // 7919 shares no factor with 500, so consecutive answers jump across exercises and every
        // exercise gets 200 answers; the largest product, 99 999 × 7919, stays below the int
        // limit.
        const QString& path = exercisePaths.at((i * 7919) % exercisePaths.size());
        const QByteArray variant = VariantKey{path, QStringLiteral("t%1").arg(i % kTags)}.variant().toUtf8();
        sqlite3_bind_int(stmt, 1, userId);
        sqlite3_bind_text(stmt, 2, variant.constData(), variant.size(), SQLITE_TRANSIENT);
        // Correctness runs over 0.00 to 1.00 in steps of 0.01 via (i * 31) % 101.
        sqlite3_bind_double(stmt, 3, double((i * 31) % 101) / 100.0);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(h, "INSERT INTO ratings (user_id, rating, practice, timestamp) VALUES (?, ?, ?, datetime('now', 'localtime'))",
                       -1, &stmt, nullptr);
    for (int i = 0; i < kRatings; ++i) {
        sqlite3_bind_int(stmt, 1, userId);
        // Ratings 100 to 1099; every third (i % 3 == 0) is stored as practice "true".
        sqlite3_bind_int(stmt, 2, 100 + i);
        sqlite3_bind_text(stmt, 3, i % 3 ? "false" : "true", -1, SQLITE_STATIC);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(h, "INSERT INTO marks (user_id, path, mark, ratingDelta, timestamp) VALUES (?, ?, ?, 0, datetime('now', 'localtime'))",
                       -1, &stmt, nullptr);
    for (int i = 0; i < kMarks; ++i) {
        // Marks cycle over the 50 quizzes, 20 each, with marks 0.00 to 0.99.
        const QByteArray path = quizPaths.at(i % quizPaths.size()).toUtf8();
        sqlite3_bind_int(stmt, 1, userId);
        sqlite3_bind_text(stmt, 2, path.constData(), path.size(), SQLITE_TRANSIENT);
        sqlite3_bind_double(stmt, 3, double(i % 100) / 100.0);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    exec(h, "COMMIT");
}

// Filled by setUp and printed by main, since these one-off costs run before the benchmark library
// starts.
double g_initializeMs = 0.0;
double g_unlockAllMs = 0.0;

bool setUp()
{
    debugSetLevel(LOG_ERROR_LEVEL);
    FrameworkManager* mgr = FrameworkManager::instance();
    if (mgr->initialize(QStringLiteral("tonwick-facades-bench"), QStringLiteral("1.0")) != RC_OK)
        return false;
    QsLogging::Logger::instance().clearDestinations();
    // The level is set again after initialize and after the destinations are cleared, so set-up
    // and benchmarks run with only errors logged.
    debugSetLevel(LOG_ERROR_LEVEL);
    QStringList exercisePaths, quizPaths;
    LmsCourse* course = buildCourse(exercisePaths, quizPaths);
    // Static so the element state records live for the whole process; they are attached before the
    // course is handed to the manager.
    static auto records = attachElementStates(course);
    mgr->setCourse(course);
    // Login must come before fillHistory, which takes the user id from the session.
    if (mgr->login(QStringLiteral("user"), QString::fromUtf8(Database::defaultPassword())) != RC_OK)
        return false;
    fillHistory(mgr->getDatabase(), mgr->getUserSession()->getUserInfo()->id, exercisePaths, quizPaths);

    // Built once per process, as at start-up.
    QElapsedTimer timer;
    timer.start();
    // Timed once here rather than as a benchmark because initialize is meant to run once per
    // process.
    QmlFacadeCourse::instance()->initialize();
    g_initializeMs = double(timer.nsecsElapsed()) / 1e6;
    // The practice edition opens everything at start-up: one write per locked element, once.
    timer.restart();
    QmlFacadeCourse::instance()->unlockAllContent();
    g_unlockAllMs = double(timer.nsecsElapsed()) / 1e6;
    return QmlFacadeCourse::instance()->isInitialized();
}

// Every benchmark uses the singletons and history that main's setUp built; they cannot run without
// it.
void BM_CourseFacadeUpdateState(benchmark::State& state)
{
    for (auto _ : state)
        QmlFacadeCourse::instance()->updateState();
}
BENCHMARK(BM_CourseFacadeUpdateState)->Unit(benchmark::kMillisecond);

void BM_CourseFacadeNextActivity(benchmark::State& state)
{
    for (auto _ : state)
        QmlFacadeCourse::instance()->nextActivity();
}
BENCHMARK(BM_CourseFacadeNextActivity)->Unit(benchmark::kMillisecond);

void BM_PracticeLoad(benchmark::State& state)
{
    QmlFacadePractice practice;
    for (auto _ : state)
        practice.load();
    // Counters are read after the loop, from the state of the last load.
    state.counters["groups"] = practice.groups().size();
}
BENCHMARK(BM_PracticeLoad)->Unit(benchmark::kMillisecond);

void BM_PracticePrepare10(benchmark::State& state)
{
    QmlFacadePractice practice;
    practice.load();
    // Counts the items the load left selected, reported next to the number of questions prepare
    // produced.
    int selected = 0;
    for (PracticeGroup* group : practice.groups())
        for (PracticeItem* item : group->items())
            selected += item->selected() ? 1 : 0;
    for (auto _ : state)
        practice.prepare(10, true);
    state.counters["selectedItems"] = selected;
    state.counters["questions"] = practice.activity()->questionContext()->count();
}
BENCHMARK(BM_PracticePrepare10)->Unit(benchmark::kMillisecond);

void BM_StatsProgress(benchmark::State& state)
{
    QmlFacadeStats stats;
    for (auto _ : state)
        benchmark::DoNotOptimize(stats.progress()->length());
}
BENCHMARK(BM_StatsProgress)->Unit(benchmark::kMillisecond);

void BM_StatsSkills(benchmark::State& state)
{
    QmlFacadeStats stats;
    for (auto _ : state)
        benchmark::DoNotOptimize(stats.skills()->length());
}
BENCHMARK(BM_StatsSkills)->Unit(benchmark::kMillisecond);

void BM_StatsQuizMarks(benchmark::State& state)
{
    QmlFacadeStats stats;
    for (auto _ : state)
        benchmark::DoNotOptimize(stats.quizMarks()->length());
}
BENCHMARK(BM_StatsQuizMarks)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The store goes into /dev/shm when it exists, keeping disk speed out of the figures;
    // XDG_DATA_HOME is set before the application and setUp create the store.
    QTemporaryDir data(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/tonwick-bench-XXXXXX")
                                                                 : QDir::tempPath() + QStringLiteral("/tonwick-bench-XXXXXX"));
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    if (!setUp()) {
        fprintf(stderr, "benchmark set-up failed\n");
        return 1;
    }
    fprintf(stderr, "course facade initialize: %.1f ms (target 100 ms)\nunlockAllContent: %.1f ms\n", g_initializeMs,
            g_unlockAllMs);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

namespace {
// Registered by the BENCHMARK macros during static initialization, so these run with the others
// even though they follow main; they query the statistics engine over the history set-up filled.
void BM_EngineRecommendations(benchmark::State& state)
{
    for (auto _ : state) {
        QList<edufrmwk::QuestionRecommendation> out;
        FrameworkManager::instance()->getStatisticsEngine()->getQuestionRecommendations(out, 10);
    }
}
BENCHMARK(BM_EngineRecommendations)->Unit(benchmark::kMillisecond);
void BM_EngineAverages(benchmark::State& state)
{
    for (auto _ : state) {
        QMap<QString, double> out;
        FrameworkManager::instance()->getStatisticsEngine()->getAverageVariantOutcomes(out, 3);
    }
}
BENCHMARK(BM_EngineAverages)->Unit(benchmark::kMillisecond);
} // namespace
