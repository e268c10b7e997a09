// The soak run: 500 journal entries uploaded through the periodic sync while the class service
// fails 30 % of the requests at random (500s, dropped connections, answers slower than the
// client's time limit) and is restarted once half-way. Afterwards the service holds every entry,
// none is lost, the local journal is empty, and every change of the retry interval followed the
// back-off rule. The figures are printed for the record.
//
// Time is compressed: the client waits 150 ms per request instead of 10000 (slow answers take
// 400 ms), and the periodic timer waits a thousandth of its interval (the intervals it reports
// stay the real ones).
#include "CloudTestSupport.h"
#include "cloud/CloudSignIn.h"
#include "cloud/Web.h"
#include "framework/Database.h"
#include "framework/FrameworkManager.h"
#include "framework/UserSession.h"

#include <QDir>
#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace cloudtest;
using edufrmwk::Database;
using edufrmwk::FrameworkManager;
using edufrmwk::JournalEntry;
using edufrmwk::VariantKey;

namespace {

constexpr int kEntries = 500;
constexpr double kFailRate = 0.3;

// Entry i of the run, spread over the four kinds of change a learner makes; every one unique.
int writeEntry(Database* db, int user, int i)
{
    switch (i % 4) {
    case 0: return db->saveAnswer(user, VariantKey{QStringLiteral("soak/answers"), QString::number(i)}, (i % 10) / 10.0);
    case 1: return db->saveMark(user, QStringLiteral("soak/mark%1").arg(i), (i % 7) / 7.0, i % 5);
    case 2: return db->saveRating(user, 1000 + i, i % 2 == 0);
    default: return db->saveElementState(user, QStringLiteral("soak/element%1").arg(i), 2 + i % 3);
    }
}

// What the service must hold for entry i: its kind and the value that tells it apart.
QPair<QString, QString> expectedKey(int i)
{
    switch (i % 4) {
    case 0: return {QStringLiteral("answers"), QStringLiteral("soak/answers@%1").arg(i)};
    case 1: return {QStringLiteral("marks"), QStringLiteral("soak/mark%1").arg(i)};
    case 2: return {QStringLiteral("ratings"), QString::number(1000 + i)};
    default: return {QStringLiteral("elements"), QStringLiteral("soak/element%1").arg(i)};
    }
}

QString keyOf(const QString& kind, const QJsonObject& entry)
{
    if (kind == QLatin1String("answers"))
        return entry.value(QStringLiteral("variant")).toString();
    if (kind == QLatin1String("ratings"))
        return QString::number(entry.value(QStringLiteral("rating")).toInt());
    return entry.value(QStringLiteral("path")).toString();
}

TEST(Soak, FiveHundredEntriesThroughRandomFaultsAndARestart)
{
    twtest::AssertRecorder asserts;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    const QString savedCwd = QDir::currentPath();
    const QString serviceDb = home.filePath(QStringLiteral("class-service.db"));
    const QStringList serviceArgs{QStringLiteral("--db"), serviceDb, QStringLiteral("--student"), studentArg(),
                                  QStringLiteral("--slow-ms"), QStringLiteral("400")};

    ClassService service;
    ASSERT_TRUE(service.start(serviceArgs));
    const int port = service.port();

    FrameworkManager fm;
    ASSERT_EQ(fm.initialize(QStringLiteral("TonwickSoak"), QStringLiteral("1.5.543")), edufrmwk::RC_OK);
    Web web;
    web.setFramework(&fm);
    web.setBaseUrl(service.baseUrl());
    web.setTimeout(150);
    web.setTimeScale(1000);

    QString error;
    ASSERT_TRUE(loginCloud(web, fm, email(), password(), &error)) << error.toStdString();
    ASSERT_TRUE(web.isPeriodicSyncRunning());
    Database* db = fm.getDatabase();
    const int user = fm.getUserSession()->getUserInfo()->id;
    service.control(QJsonObject{{"fault", "random"}, {"fail_rate", kFailRate}, {"seed", 20240}});

    // Every completed run: whether it succeeded and the interval it left.
    struct Run {
        bool ok;
        int interval;
    };
    QList<Run> runs;
    QObject::connect(&web, &Web::syncStatusChanged, [&] {
        if (!web.isSyncing())
            runs << Run{web.syncStatusMessage().isEmpty(), web.syncInterval()};
    });

    // The learner keeps working: two entries every 10 ms, also while a request waits.
    int written = 0;
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        for (int k = 0; k < 2 && written < kEntries; ++k) {
            EXPECT_EQ(writeEntry(db, user, written), edufrmwk::RC_OK);
            ++written;
        }
        if (written >= kEntries)
            writer.stop();
    });
    writer.start(10);

    auto journalSize = [&] {
        QList<JournalEntry> entries;
        EXPECT_EQ(db->getJournalEntries(user, entries), edufrmwk::RC_OK);
        return entries.size();
    };

    QElapsedTimer clock;
    clock.start();
    // Half-way, the service goes down for 1.5 s and comes back on the same port and store.
    bool restarted = false;
    int storedBeforeRestart = 0;
    QJsonObject statsBeforeRestart;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (service.running() && service.stats().value("unique_entries").toInt() >= kEntries / 2) {
                statsBeforeRestart = service.stats();
                storedBeforeRestart = statsBeforeRestart.value("unique_entries").toInt();
                service.stop();
                return true;
            }
            spin(100);
            return false;
        },
        120000))
        << "the first half did not arrive";
    spin(1500);
    ASSERT_TRUE(service.start(serviceArgs + QStringList{QStringLiteral("--fault"), QStringLiteral("random"), QStringLiteral("--fail-rate"), QString::number(kFailRate), QStringLiteral("--seed"), QStringLiteral("777")},
                              port));
    restarted = true;

    const bool drained = waitUntil(
        [&] {
            spin(100);
            return written == kEntries && journalSize() == 0;
        },
        150000);
    const qint64 elapsedMs = clock.elapsed();
    web.stopPeriodicSync();
    writer.stop();
    ASSERT_TRUE(drained) << "journal still holds " << journalSize() << " of " << written << " entries";
    EXPECT_TRUE(restarted);

    // The service's side: figures of both lives of the service.
    const QJsonObject after = service.stats();
    const int requests = statsBeforeRestart.value("requests").toInt() + after.value("requests").toInt();
    const int faults = statsBeforeRestart.value("faults_applied").toInt() + after.value("faults_applied").toInt();
    const int lostAnswers = statsBeforeRestart.value("answers_lost").toInt() + after.value("answers_lost").toInt();
    const int duplicates = after.value("duplicates").toInt(); // counted over the kept store
    const int unique = after.value("unique_entries").toInt();

    // Every entry is at the service, read back through the client's own session.
    service.control(QJsonObject{{"fault", "none"}});
    ASSERT_EQ(web.syncToCloud(), Web::StatusOk); // signs in again if the restart expired the session
    auto record = web.httpRequest(Web::RequestGet, QUrl(service.baseUrl() + QStringLiteral("/api/students/") + studentId()), {});
    ASSERT_EQ(record->error, 0) << record->errorText.toStdString();
    const QJsonObject held = record->json.value(QStringLiteral("entries")).toObject();
    QSet<QString> present;
    for (auto kind = held.begin(); kind != held.end(); ++kind)
        for (const QJsonValue& v : kind.value().toArray())
            present.insert(kind.key() + QLatin1Char('|') + keyOf(kind.key(), v.toObject()));
    int lost = 0;
    for (int i = 0; i < kEntries; ++i) {
        const auto key = expectedKey(i);
        if (!present.contains(key.first + QLatin1Char('|') + key.second))
            ++lost;
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(unique, kEntries);
    EXPECT_EQ(journalSize(), 0);

    // The back-off: after a failure the interval grows by half up to 20000 ms, after a success it
    // is 2000 ms again.
    int interval = Web::kSyncIntervalMs;
    int failures = 0, longest = 0, streak = 0, broken = 0;
    QList<int> seen;
    QList<int> longestSequence, currentSequence;
    for (const Run& run : runs) {
        const int expected = run.ok ? Web::kSyncIntervalMs : std::min(int(interval * 1.5), Web::kMaxSyncIntervalMs);
        if (run.interval != expected)
            ++broken;
        interval = run.interval;
        if (!seen.contains(interval))
            seen << interval;
        if (run.ok) {
            streak = 0;
            currentSequence.clear();
        } else {
            ++failures;
            currentSequence << run.interval;
            if (++streak > longest) {
                longest = streak;
                longestSequence = currentSequence;
            }
        }
    }
    EXPECT_EQ(broken, 0) << "interval changes that did not follow the back-off rule";
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (QList<int>{2000, 3000, 4500, 6750, 10125, 15187, 20000}));
    EXPECT_TRUE(!runs.isEmpty() && runs.last().ok && runs.last().interval == Web::kSyncIntervalMs);

    QStringList sequence;
    for (int v : longestSequence.mid(0, 9))
        sequence << QString::number(v);
    std::printf("[soak] entries %d, unique at the service %d, lost %d, local journal %d\n", kEntries, unique, lost,
                int(journalSize()));
    std::printf("[soak] service requests %d, faults %d (%.1f %%), answers processed but lost %d, duplicates %d\n",
                requests, faults, requests ? 100.0 * faults / requests : 0.0, lostAnswers, duplicates);
    std::printf("[soak] restart after %d stored entries; sync runs %d (%d failed); elapsed %.1f s\n",
                storedBeforeRestart, int(runs.size()), failures, elapsedMs / 1000.0);
    std::printf("[soak] longest failure streak %d, intervals %s%s ms, then 2000 after the next success\n", longest,
                qPrintable(sequence.join(QStringLiteral(", "))), longestSequence.size() > 9 ? ", ..." : "");

    QsLogging::Logger::instance().clearDestinations();
    QDir::setCurrent(savedCwd);
    EXPECT_TRUE(asserts.expressions().isEmpty()) << asserts.expressions().join(", ").toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
