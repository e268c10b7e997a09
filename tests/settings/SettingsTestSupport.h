// Shared by the settings tests: a fresh store in a temporary directory, log capture and a
// recording assertion handler.
#pragma once

#include "debug/Debugging.h"
#include "framework/Database.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace settingstest {

// Logger destination that appends each written line to a list it does not own; StoreTest hands it
// the fixture's own `lines` member.
class Capture : public QsLogging::Destination {
public:
    explicit Capture(QStringList* lines) : m_lines(lines) {}
    void write(const QString& line) override { m_lines->append(line); }

private:
    QStringList* m_lines;
};

// A function-local static, so the assert handler lambda in SetUp can reach it without capturing
// anything; it outlives each test, which is why SetUp clears it.
inline QStringList& assertions()
{
    static QStringList list;
    return list;
}

// False for an empty list; the match is case-sensitive and may be anywhere in a line.
inline bool anyLineContains(const QStringList& lines, const QString& text)
{
    for (const QString& l : lines)
        if (l.contains(text))
            return true;
    return false;
}

// Matching lines joined by newlines, for failure messages; an empty string when none match.
inline QString linesWith(const QStringList& lines, const QString& text)
{
    QStringList out;
    for (const QString& l : lines)
        if (l.contains(text))
            out << l;
    return out.join('\n');
}

// A fresh store, every log line captured, assertions recorded instead of ending the process.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        assertions().clear();
        // Only the expression is kept; file, line and message are dropped.
        debugSetAssertHandler([](const char* expression, const char*, int, const char*, const QString&) {
            assertions().append(QString::fromUtf8(expression));
        });
        // Clearing first means this test's list is the only destination, so no other sink sees or
        // holds these lines.
        QsLogging::Logger::instance().clearDestinations();
        QsLogging::Logger::instance().addDestination(new Capture(&lines));
        // With mutes forgotten and the threshold at TRACE, every line of every level reaches
        // `lines`.
        debugClearMutes();
        debugSetLevel(LOG_TRACE_LEVEL);
        // Runs after the capture is set up, so lines logged while the store opens are recorded
        // too.
        ASSERT_EQ(db.initialize(dir.filePath("store.db")), edufrmwk::RC_OK);
    }
    void TearDown() override
    {
        QsLogging::Logger::instance().clearDestinations();
        debugSetLevel(LOG_INFO_LEVEL);
    }

    // Every (name, value) row of the settings table.
    QMap<QString, QString> rows()
    {
        QMap<QString, QString> out;
        sqlite3_stmt* stmt = nullptr;
        // On a failed prepare it records a non-fatal test failure and returns an empty map; a
        // duplicate name keeps the last row read.
        if (sqlite3_prepare_v2(db.handle(), "SELECT name, value FROM settings", -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db.handle());
            return out;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW)
            out.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))),
                       QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))));
        sqlite3_finalize(stmt);
        return out;
    }

    void exec(const char* sql)
    {
        char* error = nullptr;
        // `error` stays null when SQLite gives no text, hence the guard; sqlite3_free accepts
        // null.
        if (sqlite3_exec(db.handle(), sql, nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error ? error : "");
            sqlite3_free(error);
        }
    }

    // Makes every later write to the settings table fail as on a full disk.
    void refuseWrites()
    {
        // Only INSERT and UPDATE are aborted; DELETE and reads on the table still work.
        exec("CREATE TRIGGER no_insert BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
        exec("CREATE TRIGGER no_update BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    }

    // Members are destroyed in reverse order, so `db` goes before `dir` removes the directory
    // holding its file.
    QTemporaryDir dir;
    QStringList lines;
    edufrmwk::Database db;
};

} // namespace settingstest
