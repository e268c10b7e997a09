// A writer process is killed while it stores answers; everything it reported stored must be
// in the file afterwards, each answer together with its journal entry.
#include "FrameworkTestSupport.h"
#include "framework/Database.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace edufrmwk;
using fwtest::column;

namespace {

const int kWriterAnswers = 100000;

// The child: stores answers until killed, printing each count once saveAnswer has returned.
int runWriter(const char* path)
{
    Database db;
    if (db.initialize(QString::fromUtf8(path)) != RC_OK)
        return 3;
    db.setJournaling(true);
    for (int i = 1; i <= kWriterAnswers; ++i) {
        if (db.saveAnswer(1, VariantKey{"g1/rhythm", QString::number(i % 7)}, 0.5) != RC_OK)
            return 4;
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    for (;;)
        pause();
}

TEST(Durability, StoredAnswersSurviveAKilledProcess)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("store.db");
    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(), {"--writer", path});
    ASSERT_TRUE(writer.waitForStarted(5000));

    int reported = 0;
    QByteArray pending;
    while (reported < 60 && writer.state() == QProcess::Running) {
        if (!writer.waitForReadyRead(10000))
            break;
        pending += writer.readAllStandardOutput();
        const int end = pending.lastIndexOf('\n');
        if (end >= 0) {
            const QList<QByteArray> numbers = pending.left(end).split('\n');
            reported = numbers.last().toInt();
            pending = pending.mid(end + 1);
        }
    }
    writer.kill(); // SIGKILL: no destructor, no exit handler runs
    writer.waitForFinished(5000);
    ASSERT_GE(reported, 60) << writer.readAllStandardError().constData();
    pending += writer.readAllStandardOutput();
    for (const QByteArray& line : pending.split('\n'))
        if (line.toInt() > reported)
            reported = line.toInt();

    Database db;
    ASSERT_EQ(db.initialize(path), RC_OK);
    const int answers = column(db, "SELECT count(*) FROM answers").value(0).toInt();
    const int journal = column(db, "SELECT count(*) FROM journal").value(0).toInt();
    EXPECT_GE(answers, reported);
    EXPECT_EQ(journal, answers) << "an answer and its journal entry are stored together";

    // The store keeps SQLite's own durability: a rollback journal and synchronous writes.
    EXPECT_EQ(column(db, "PRAGMA journal_mode").value(0), "delete");
    EXPECT_GE(column(db, "PRAGMA synchronous").value(0).toInt(), 2);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--writer") == 0)
        return runWriter(argv[2]);
    QCoreApplication app(argc, argv);
    twtest::recordAssertions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
