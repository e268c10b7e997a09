// The store with a learner's long history: 300 variants and 100 000 answers of one user.
// Target: getAnswers with limit 20 under 30 ms median, so that statistics and practice pages
// stay interactive.
#include "debug/Debugging.h"
#include "framework/Database.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

using namespace edufrmwk;

namespace {

// Sizes of the history built once per process. The 100 000 answers are spread over 300 variants,
// so each variant gets 333 or 334 of them. The 5000 marks sit beside them.
const int kVariants = 300;
const int kAnswers = 100000;
const int kMarks = 5000;

// Each v in 0..299 maps to a distinct path, since v = 60·(grade-1) + 10·(module-1) + (activity-1).
// For example, v = 137 gives Grade 3/Module 2/Activity 8.
QString variantPath(int v)
{
    return QStringLiteral("Grade %1/Module %2/Activity %3").arg(v / 60 + 1).arg(v / 10 % 6 + 1).arg(v % 10 + 1);
}

// Grade, module and kind repeat with periods 5, 6 and 4, so the 5000 marks share at most 60 paths.
// For example, m = 7 gives Grade 3/Module 2/practice.
QString markPath(int m)
{
    static const char* const kinds[] = {"quiz", "exam", "practice", "lesson"};
    return QStringLiteral("Grade %1/Module %2/%3").arg(m % 5 + 1).arg(m % 6 + 1).arg(kinds[m % 4]);
}

void execRaw(sqlite3* db, const char* sql)
{
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Filled once: rows exactly as saveAnswer and saveMark write them, interleaved over the
// variants as a real history is, inserted in one transaction to keep set-up short.
struct History {
    QTemporaryDir dir;
    Database db;
    // Id of the single user named user. Every inserted row and every benchmark query uses it.
    int userId = 0;

    History()
    {
        std::unique_ptr<UserInfo> user;
        // Any failure here aborts the whole process, since none of the benchmarks can run without
        // the store.
        if (db.initialize(dir.filePath("history.db")) != RC_OK || db.getUser("user", user) != RC_OK) {
            std::fprintf(stderr, "cannot set up the store of the benchmark\n");
            std::abort();
        }
        userId = user->id;
        // Rows are written through the raw handle with one prepared statement per table, reset
        // between rows, rather than row by row through saveAnswer.
        sqlite3* h = db.handle();
        // One transaction wraps all 105 000 inserts and is committed at the end; in SQLite's
        // autocommit mode each insert would otherwise be its own transaction.
        execRaw(h, "BEGIN");
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(h, "INSERT INTO answers (user_id, variant, timestamp, correctness) "
                              "VALUES (?, ?, datetime('now', 'localtime'), ?)",
                           -1, &stmt, nullptr);
        // Encoded once up front, with tag0..tag2 from v%3. Each QByteArray stays alive in this
        // list until after finalize, which the SQLITE_STATIC binding below requires.
        QList<QByteArray> variants;
        for (int v = 0; v < kVariants; ++v)
            variants.append((variantPath(v) + QStringLiteral("@tag%1").arg(v % 3)).toUtf8());
        for (int i = 0; i < kAnswers; ++i) {
            // 7919 and 300 share no factor, so every run of 300 consecutive i visits each variant
            // exactly once, in scattered order.
            const QByteArray& variant = variants.at((i * 7919) % kVariants);
            sqlite3_bind_int(stmt, 1, userId);
            sqlite3_bind_text(stmt, 2, variant.constData(), variant.size(), SQLITE_STATIC);
            // Correctness cycles through 0.00, 0.01, … 1.00 with period 101.
            sqlite3_bind_double(stmt, 3, (i % 101) / 100.0);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_prepare_v2(h, "INSERT INTO marks (user_id, path, mark, ratingDelta, timestamp) "
                              "VALUES (?, ?, ?, ?, datetime('now', 'localtime'))",
                           -1, &stmt, nullptr);
        for (int m = 0; m < kMarks; ++m) {
            const QByteArray path = markPath(m).toUtf8();
            sqlite3_bind_int(stmt, 1, userId);
            // path is a local re-created for each mark, so it is bound as transient and SQLite
            // keeps its own copy.
            sqlite3_bind_text(stmt, 2, path.constData(), path.size(), SQLITE_TRANSIENT);
            // Every 17th mark (m = 0, 17, 34, …) gets -1 and the others get (m%100)/100, so m =
            // 250 gives 0.50. ratingDelta spans -10..10.
            sqlite3_bind_double(stmt, 3, m % 17 == 0 ? -1.0 : (m % 100) / 100.0);
            sqlite3_bind_int(stmt, 4, m % 21 - 10);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        execRaw(h, "COMMIT");
    }
};

History& history()
{
    // Built on the first call, which each benchmark makes before its timed loop. It is never
    // deleted, so every benchmark in the process shares one store.
    static auto* h = new History;
    return *h;
}

void BM_GetAnswers(benchmark::State& state)
{
    History& h = history();
    const int limit = int(state.range(0));
    size_t records = 0;
    for (auto _ : state) {
        AnswerMap map;
        if (h.db.getAnswers(h.userId, map, limit) != RC_OK) {
            state.SkipWithError("getAnswers failed");
            break;
        }
        // Reset each iteration, so the counter reports the last call's record count, summed over
        // all lists in the map.
        records = 0;
        for (const auto& list : map)
            records += size_t(list.size());
        benchmark::DoNotOptimize(map);
    }
    state.counters["records"] = double(records);
}
// The argument is the limit passed to getAnswers. Each case runs five repetitions, and only their
// aggregates are reported.
BENCHMARK(BM_GetAnswers)->Arg(20)->Arg(-1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GetMarksPattern(benchmark::State& state)
{
    History& h = history();
    size_t records = 0;
    for (auto _ : state) {
        QList<MarkRecord> marks;
        // markPath ends 1250 of the 5000 mark paths in quiz, namely every m divisible by 4.
        if (h.db.getMarks(h.userId, marks, QStringLiteral("%%/%%/quiz"), true, -1) != RC_OK) {
            state.SkipWithError("getMarks failed");
            break;
        }
        records = size_t(marks.size());
        benchmark::DoNotOptimize(marks);
    }
    state.counters["records"] = double(records);
}
BENCHMARK(BM_GetMarksPattern)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Each answer is its own durable transaction (on the disk before saveAnswer returns); the
// argument switches journaling on. Items per second are per wall-clock second.
void BM_SaveAnswer(benchmark::State& state)
{
    History& h = history();
    // Journaling is set on the shared store for this case only and switched off after the loop.
    h.db.setJournaling(state.range(0) != 0);
    int i = 0;
    for (auto _ : state) {
        // Cycles through the 300 variant paths with tag0. The added rows remain in the shared
        // store for the rest of the process.
        if (h.db.saveAnswer(h.userId, VariantKey{variantPath(i++ % kVariants), QStringLiteral("tag0")}, 0.5)
            != RC_OK) {
            state.SkipWithError("saveAnswer failed");
            break;
        }
    }
    h.db.setJournaling(false);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SaveAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    debugSetLevel(LOG_WARN_LEVEL);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
