// The statistics figures on a long history: 300 answered variants, 100 000 answers, on a
// course of 500 question activities (5 grades × 10 subjects × 10 exercises, subject names
// shared across grades). Target: each figure under 50 ms median, since the practice and
// statistics pages ask for several of them per view.
#include "debug/Debugging.h"
#include "framework/Database.h"
#include "framework/ElementState.h"
#include "framework/FrameworkModel.h"
#include "framework/StatisticsEngine.h"
#include "framework/UserSession.h"
#include "lms/LmsElement.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

using namespace edufrmwk;

namespace {

// Course shape: 5 × 10 × 10 gives 500 activity paths. The answer history uses the same counts and
// spread as the other store benchmark.
const int kGrades = 5;
const int kSubjects = 10;
const int kActivities = 10;
const int kVariants = 300;
const int kAnswers = 100000;

// Zero-pads to two digits, so 7 gives 07. The result prefixes each element's second constructor
// argument.
QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Members are constructed in declaration order. db exists before model takes its address, and
// model exists before engine takes its address; session is filled in the constructor body.
struct StatsHistory {
    QTemporaryDir dir;
    Database db;
    LmsCourse course;
    // Owns the ElementState objects that attachElementStates returns for the course.
    std::vector<std::unique_ptr<ElementState>> records;
    FrameworkModel model{&db};
    StatisticsEngine engine{&model};
    std::unique_ptr<UserSession> session;

    StatsHistory()
    {
        // Indexed with s%5, so within a grade subjects s and s+5 share a name (s = 2 and s = 7 are
        // both Harmony). Every grade repeats the same ten names.
        static const char* const subjectNames[] = {"Rhythm", "Melody", "Harmony", "Intervals", "Chords"};
        QStringList activityPaths;
        for (int g = 1; g <= kGrades; ++g) {
            // Each element gets its parent as its last argument, which builds grade, subject and
            // activity levels under the course.
            auto* grade = new LmsModuleElement(QStringLiteral("Grade %1").arg(g),
                                               twoDigits(g) + QStringLiteral("_grade_%1").arg(g), &course);
            for (int s = 1; s <= kSubjects; ++s) {
                auto* subject = new LmsModuleElement(QString::fromLatin1(subjectNames[s % 5]),
                                                     twoDigits(s) + QStringLiteral("_subject_%1").arg(s), grade);
                for (int a = 1; a <= kActivities; ++a) {
                    auto* activity = new LmsExerciseActivity(QStringLiteral("Exercise %1").arg(a),
                                                             twoDigits(a) + QStringLiteral("_exercise_%1").arg(a),
                                                             subject);
                    // Collected in creation order, grade by grade, so index 0 is the first
                    // exercise of the first subject of grade 1.
                    activityPaths.append(getCleanPath(activity));
                }
            }
        }
        records = attachElementStates(&course);

        std::unique_ptr<UserInfo> user;
        if (db.initialize(dir.filePath("stats.db")) != RC_OK || db.getUser("user", user) != RC_OK) {
            std::fprintf(stderr, "cannot set up the store of the benchmark\n");
            std::abort();
        }
        const int userId = user->id;
        // userId is read before the move because user is null afterwards.
        session = std::make_unique<UserSession>(std::move(user));

        sqlite3* h = db.handle();
        sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(h, "INSERT INTO answers (user_id, variant, timestamp, correctness) "
                              "VALUES (?, ?, datetime('now', 'localtime'), ?)",
                           -1, &stmt, nullptr);
        QList<QByteArray> variants;
        // v = 49, 99, 149, 199, 249 and 299 take paths outside the course. Every other v takes
        // activity (7·v) mod 500 with tag v%2; for example, v = 3 gives index 21 and tag1.
        for (int v = 0; v < kVariants; ++v) {
            // Most activities one variant; some with a second tag; a few activities no longer in the course.
            const QString path = v % 50 == 49 ? QStringLiteral("grade_9/gone/exercise_%1").arg(v)
                                              : activityPaths.at((v * 7) % activityPaths.size());
            variants.append(VariantKey{path, QStringLiteral("tag%1").arg(v % 2)}.variant().toUtf8());
        }
        for (int i = 0; i < kAnswers; ++i) {
            // 7919 shares no factor with 300, so every run of 300 answers touches each variant
            // once.
            const QByteArray& variant = variants.at((i * 7919) % kVariants);
            sqlite3_bind_int(stmt, 1, userId);
            sqlite3_bind_text(stmt, 2, variant.constData(), variant.size(), SQLITE_STATIC);
            sqlite3_bind_double(stmt, 3, (i % 101) / 100.0);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);

        // The figures need only the course and the learner: the session goes in before the
        // course, so no element states are loaded.
        model.setUserSession(session.get());
        model.setCourse(&course);
        engine.set(&db);
    }
};

StatsHistory& statsHistory()
{
    // Built once, during the first benchmark's set-up before its timed loop, and then shared by
    // all four statistics benchmarks.
    static auto* h = new StatsHistory;
    return *h;
}

void BM_ComputeRating(benchmark::State& state)
{
    StatsHistory& h = statsHistory();
    // Holds the result of the last call, which is reported as a counter.
    int rating = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rating = h.engine.computeRating());
    state.counters["rating"] = rating;
}
BENCHMARK(BM_ComputeRating)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_QuestionRecommendations(benchmark::State& state)
{
    StatsHistory& h = statsHistory();
    for (auto _ : state) {
        QList<QuestionRecommendation> out;
        // A fresh output container each iteration, so every timed call fills it from empty; the
        // same holds for the two benchmarks below.
        h.engine.getQuestionRecommendations(out, 10);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_QuestionRecommendations)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SubjectSkillRatings(benchmark::State& state)
{
    StatsHistory& h = statsHistory();
    for (auto _ : state) {
        QMap<QString, int> out;
        h.engine.getSubjectSkillRatings(out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_SubjectSkillRatings)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_AverageVariantOutcomes(benchmark::State& state)
{
    StatsHistory& h = statsHistory();
    for (auto _ : state) {
        QMap<QString, double> out;
        h.engine.getAverageVariantOutcomes(out, 3);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_AverageVariantOutcomes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
