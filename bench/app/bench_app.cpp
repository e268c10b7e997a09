// Start-up as the learner meets it, and switching between the main pages.
//
// Targets: from process start to the first frame of the main page with the full course at most
// 2 s, both on a fresh data directory (the first login writes a state row for every element of
// the course) and on a store with a year of answers; switching between the main pages at most
// 100 ms. Run it with a display and sound: tools/headless run build/bench/app/bench_app
//
// The start-up figures run the real program (build/src/app/tonwick) as a child process in its
// own data and temporary directories and time it to its "main screen shown" log line, written
// at the first frame the window swapped. The page switches run in this process: start-up, then
// the main page's show(name) for Course, Practice, Statistics and Settings in turn, each timed to
// the next swapped frame.
#include "app/Tonwick.h"
#include "debug/Debugging.h"
#include "framework/Database.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

const QString kProgram = QStringLiteral(TONWICK_BINARY_ROOT "/src/app/tonwick");
const char* const kAppName = "QTR-Zoz2";

struct Start {
    double seconds = -1;
    QString error;
};

// Starts the program on `dataHome`, waits for the first frame of the main page and ends it.
Start startToFirstFrame(const QString& dataHome, const QStringList& arguments)
{
    Start result;
    QTemporaryDir temp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    p.start(kProgram, QStringList{QStringLiteral("--log-console")} + arguments);
    QByteArray out;
    while (p.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
        p.waitForReadyRead(5);
        out += p.readAll();
        if (out.contains("main screen shown")) {
            result.seconds = double(clock.nsecsElapsed()) / 1e9;
            break;
        }
    }
    if (result.seconds < 0)
        result.error = QStringLiteral("no first frame: ") + QString::fromLocal8Bit(out.right(2000));
    if (p.state() != QProcess::NotRunning) {
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(15000)) {
            p.kill();
            p.waitForFinished();
        }
    }
    return result;
}

bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

QByteArray stamp(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toUtf8();
}

// A year of daily practice on the store of `dataHome`: every day 60 answers (of the unlocked
// activities' variants), two marks, two ratings, each with its journal entry, as a learner of
// the classroom edition leaves them before an upload.
bool addYearOfAnswers(const QString& dataHome)
{
    const QByteArray path = QFile::encodeName(dataHome + QStringLiteral("/%1/%1.db").arg(QLatin1String(kAppName)));
    sqlite3* db = nullptr;
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK)
        return false;
    std::vector<QByteArray> activities;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT path FROM element_state WHERE path LIKE '%/%/%'", -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW)
        activities.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
    sqlite3_finalize(select);
    if (activities.empty()) {
        sqlite3_close(db);
        return false;
    }
    static const char* const tags[] = {"", "m3", "M3", "P5", "major", "minor", "3/4", "6/8", "syncopation"};
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* answer = nullptr;
    sqlite3_stmt* mark = nullptr;
    sqlite3_stmt* rating = nullptr;
    sqlite3_stmt* journal = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO answers (user_id, variant, timestamp, correctness) VALUES (1, ?, ?, ?)", -1, &answer, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO marks (user_id, path, mark, ratingDelta, timestamp) VALUES (1, ?, ?, ?, ?)", -1, &mark, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO ratings (user_id, timestamp, rating, practice) VALUES (1, ?, ?, ?)", -1, &rating, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO journal (user_id, timestamp, type, json) VALUES (1, ?, ?, ?)", -1, &journal, nullptr);
    auto journalEntry = [&](const QByteArray& when, const char* type, const QJsonObject& json) {
        const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
        sqlite3_bind_text(journal, 1, when.constData(), when.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(journal, 2, type, -1, SQLITE_STATIC);
        sqlite3_bind_text(journal, 3, text.constData(), text.size(), SQLITE_TRANSIENT);
        sqlite3_step(journal);
        sqlite3_reset(journal);
    };
    const QDateTime start = QDateTime::currentDateTime().addDays(-365);
    int n = 0;
    int level = 1000;
    for (int day = 0; day < 365; ++day) {
        for (int i = 0; i < 60; ++i, ++n) {
            const QByteArray when = stamp(start.addDays(day).addSecs(i * 20));
            const QByteArray variant = activities[size_t(n * 7919) % activities.size()] + '@' + tags[n % 9];
            const double correctness = (n * 37 % 101) / 100.0;
            sqlite3_bind_text(answer, 1, variant.constData(), variant.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(answer, 2, when.constData(), when.size(), SQLITE_TRANSIENT);
            sqlite3_bind_double(answer, 3, correctness);
            sqlite3_step(answer);
            sqlite3_reset(answer);
            journalEntry(when, "answer", {{QStringLiteral("variant"), QString::fromUtf8(variant)}, {QStringLiteral("correctness"), correctness}});
        }
        for (int m = 0; m < 2; ++m) {
            const QByteArray when = stamp(start.addDays(day).addSecs(1300 + m * 60));
            const QByteArray& path = activities[size_t(day * 2 + m) % activities.size()];
            const int delta = (day + m) % 5 - 1;
            level += delta;
            sqlite3_bind_text(mark, 1, path.constData(), path.size(), SQLITE_TRANSIENT);
            sqlite3_bind_double(mark, 2, 0.5 + ((day + m) % 50) / 100.0);
            sqlite3_bind_int(mark, 3, delta);
            sqlite3_bind_text(mark, 4, when.constData(), when.size(), SQLITE_TRANSIENT);
            sqlite3_step(mark);
            sqlite3_reset(mark);
            sqlite3_bind_text(rating, 1, when.constData(), when.size(), SQLITE_TRANSIENT);
            sqlite3_bind_int(rating, 2, level);
            sqlite3_bind_text(rating, 3, m ? "true" : "false", -1, SQLITE_STATIC);
            sqlite3_step(rating);
            sqlite3_reset(rating);
            journalEntry(when, "mark", {{QStringLiteral("path"), QString::fromUtf8(path)}, {QStringLiteral("ratingDelta"), delta}});
            journalEntry(when, "rating", {{QStringLiteral("rating"), level}});
        }
    }
    for (sqlite3_stmt* s : {answer, mark, rating, journal})
        sqlite3_finalize(s);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The data directory of a learner with a year of answers, made once: a first start creates
// the store and its state rows, then the history is added.
QString yearOfAnswersHome(QString* error)
{
    static QTemporaryDir home;
    static bool made = false;
    static QString failure;
    if (!made) {
        made = true;
        const Start first = startToFirstFrame(home.path(), {});
        if (first.seconds < 0)
            failure = first.error;
        else if (!addYearOfAnswers(home.path()))
            failure = QStringLiteral("cannot add the year of answers");
    }
    *error = failure;
    return home.path();
}

void reportSeconds(benchmark::State& state, std::vector<double>& all)
{
    if (all.empty())
        return;
    std::sort(all.begin(), all.end());
    state.counters["median_s"] = all[all.size() / 2];
    state.counters["max_s"] = all.back();
}

// Arg 0: the development layout (course read from its directories); 1: the build tree's resource
// archive (--use-bin-resources), as the installed program reads it.
QStringList layoutArguments(const benchmark::State& state)
{
    return state.range(0) ? QStringList{QStringLiteral("--use-bin-resources")} : QStringList{};
}

void BM_StartFreshDataDirectory(benchmark::State& state)
{
    std::vector<double> all;
    for (auto _ : state) {
        QTemporaryDir home;
        const Start s = startToFirstFrame(home.path(), layoutArguments(state));
        if (s.seconds < 0) {
            state.SkipWithError(qPrintable(s.error));
            return;
        }
        state.SetIterationTime(s.seconds);
        all.push_back(s.seconds);
    }
    reportSeconds(state, all);
}
BENCHMARK(BM_StartFreshDataDirectory)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartYearOfAnswers(benchmark::State& state)
{
    QString error;
    const QString prepared = yearOfAnswersHome(&error);
    if (!error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    std::vector<double> all;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        const bool copied = copyTree(prepared, home.path());
        state.ResumeTiming();
        if (!copied) {
            state.SkipWithError("cannot copy the prepared data directory");
            return;
        }
        const Start s = startToFirstFrame(home.path(), layoutArguments(state));
        if (s.seconds < 0) {
            state.SkipWithError(qPrintable(s.error));
            return;
        }
        state.SetIterationTime(s.seconds);
        all.push_back(s.seconds);
    }
    reportSeconds(state, all);
}
BENCHMARK(BM_StartYearOfAnswers)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// This process's own start-up, for the page switches.
QQuickItem* startedMainPage(QString* error)
{
    static bool tried = false;
    static QQuickItem* root = nullptr;
    static QString failure;
    if (!tried) {
        tried = true;
        Tonwick* w = Tonwick::instance();
        // TONWICK_BENCH_SOURCE_ROOT: another development tree whose pages to switch between.
        const QString sourceRoot = qEnvironmentVariable("TONWICK_BENCH_SOURCE_ROOT");
        if (!sourceRoot.isEmpty()) {
            ResourceRoots roots = ResourceRoots::current();
            roots.sourceRoot = sourceRoot;
            w->setResourceRoots(roots);
        }
        if (!w->startUp(nullptr, {QStringLiteral("tonwick")})) {
            failure = QStringLiteral("start-up refused");
        } else {
            QElapsedTimer t;
            t.start();
            // The first frame, then a second for whatever the pages prepare after it.
            while ((!w->isExposed() || t.elapsed() < 1000) && t.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            root = w->rootObject();
            if (!root)
                failure = QStringLiteral("no main page");
            else if (root->metaObject()->indexOfMethod("show(QVariant)") < 0)
                failure = QStringLiteral("the main page has no show(name) to switch pages with");
        }
    }
    *error = failure;
    return failure.isEmpty() ? root : nullptr;
}

void BM_MainPageSwitch(benchmark::State& state)
{
    QString error;
    QQuickItem* root = startedMainPage(&error);
    if (!root) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    Tonwick* w = Tonwick::instance();
    int frames = 0;
    const QMetaObject::Connection counting = QObject::connect(w, &QQuickWindow::frameSwapped, [&frames]() { ++frames; });
    static const char* const pages[] = {"course", "practice", "statistics", "settings"};
    std::vector<double> all;
    int next = 0;
    for (auto _ : state) {
        const QString page = QLatin1String(pages[next++ % 4]);
        const int before = frames;
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(root, "show", Q_ARG(QVariant, page));
        while (frames == before && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (root->property("page").toString() != page) {
            state.SkipWithError("the main page did not switch");
            break;
        }
        state.SetIterationTime(seconds);
        all.push_back(seconds);
        // The learner looks at the page before the next click.
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QObject::disconnect(counting);
    // Per page: the first visit (its page may still be built then) and the median of the rest.
    for (int i = 0; i < 4 && size_t(i) < all.size(); ++i) {
        std::vector<double> later;
        for (size_t k = size_t(i) + 4; k < all.size(); k += 4)
            later.push_back(all[k]);
        state.counters[std::string(pages[i]) + "_first_s"] = all[size_t(i)];
        if (!later.empty()) {
            std::sort(later.begin(), later.end());
            state.counters[std::string(pages[i]) + "_median_s"] = later[later.size() / 2];
        }
    }
    reportSeconds(state, all);
}
BENCHMARK(BM_MainPageSwitch)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The page switches start up in this process: its own data and temporary directories.
    QTemporaryDir temp, data;
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_app needs a display: run it under tools/headless\n");
        return 1;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
