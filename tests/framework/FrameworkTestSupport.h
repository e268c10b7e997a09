// Shared by the framework tests: raw access to the store's file for checks the Database interface
// does not offer (log capture and the assertion recorder come from tests/support).
#pragma once

#include "debug/Debugging.h"
#include "framework/Database.h"
#include "support/AssertRecorder.h"
#include "support/LogCapture.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace fwtest {

inline bool anyLineContains(const QStringList& lines, const QString& text)
{
    for (const QString& l : lines)
        if (l.contains(text))
            return true;
    return false;
}

// One column of every row a statement returns, read straight from the store's connection.
inline QStringList column(edufrmwk::Database& db, const char* sql, int col = 0)
{
    QStringList out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "bad test statement: " << sql << ": " << sqlite3_errmsg(db.handle());
        return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        out.append(text ? QString::fromUtf8(text) : QString());
    }
    sqlite3_finalize(stmt);
    return out;
}

inline void rawExec(edufrmwk::Database& db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db.handle(), sql, nullptr, nullptr, &error) != SQLITE_OK) {
        ADD_FAILURE() << "bad test statement: " << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }
}

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

} // namespace fwtest
