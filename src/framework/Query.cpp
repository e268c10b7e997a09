/*
 * Runs one SQL statement on the connection of a Database, using a prepared statement that Database
 * keeps for that text, and binds the arguments in order. Every row is stored as a map from column
 * name to text, together with the SQLite result code and message. exec clears the previous outcome
 * first, so code, errorMessage and rows always describe the latest call. The typed readers then
 * look up single cells by row and column name, and a missing cell gives an assertion and an empty
 * value.
 */
#include "framework/Query.h"

#include "debug/Debugging.h"
#include "framework/Database.h"

#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>

TW_LOG_CHANNEL("fmwk-db");

namespace edufrmwk {

// Formats with printf's two-decimal rounding and parses the text back, so the result matches what
// a "%.2f" column stores; for example 2.349 becomes "2.35" and then 2.35.
double twoDecimals(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return std::strtod(buffer, nullptr);
}

Query::Query(Database* db)
    : m_database(db), mp_db(nullptr)
{
    // Without a Database mp_db stays null, and every exec then fails with SQLITE_MISUSE instead of
    // calling SQLite.
    TW_ASSERT(db);
    if (db)
        mp_db = db->handle();
}

bool Query::exec(const char* sql, std::initializer_list<SqlValue> args)
{
    TW_ASSERT(sql);
    return exec(QString::fromUtf8(sql ? sql : ""), QList<SqlValue>(args));
}

bool Query::exec(const QString& sql, std::initializer_list<SqlValue> args)
{
    return exec(sql, QList<SqlValue>(args));
}

bool Query::exec(const QString& sql, const QList<SqlValue>& args)
{
    TW_ASSERT(mp_db);
    // Clearing before anything runs means a failed call never leaves rows or a message from the
    // call before.
    m_error.clear();
    m_results.clear();
    if (!mp_db) {
        m_code = SQLITE_MISUSE;
        m_error = QStringLiteral("database not open");
        return false;
    }
    const QByteArray text = sql.toUtf8();

    // Statements are prepared once per connection and reused: the same few texts run many
    // times (one per answer variant when the statistics are read).
    sqlite3_stmt* stmt = m_database->preparedStatement(text, m_code);
    // Parameters are numbered from 1 to match the "?" placeholders in order; the first bind that
    // fails records its code and stops both binding and stepping.
    if (m_code == SQLITE_OK && stmt) {
        int index = 1;
        for (const SqlValue& v : args) {
            int rc = SQLITE_OK;
            switch (v.kind()) {
            case SqlValue::Integer:
                rc = sqlite3_bind_int(stmt, index, v.intValue());
                break;
            case SqlValue::Real:
                rc = sqlite3_bind_double(stmt, index, v.realValue());
                break;
            case SqlValue::Text: {
                const QByteArray utf8 = v.textValue().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is
                // destroyed when this case ends.
                rc = sqlite3_bind_text(stmt, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
                break;
            }
            }
            if (rc != SQLITE_OK) {
                m_code = rc;
                break;
            }
            ++index;
        }
        QStringList names;
        // Column names are read once and reused as map keys for every row; a name that appears
        // twice keeps only the last column's value.
        const int columns = sqlite3_column_count(stmt);
        for (int c = 0; c < columns; ++c)
            names.append(QString::fromUtf8(sqlite3_column_name(stmt, c)));
        while (m_code == SQLITE_OK) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW) {
                m_code = rc;
                break;
            }
            Row row;
            for (int c = 0; c < columns; ++c) {
                const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                // A NULL column gives a null QString, and passing the byte count keeps the whole
                // text even when it holds zero bytes.
                row.insert(names.at(c), value ? QString::fromUtf8(value, sqlite3_column_bytes(stmt, c)) : QString());
            }
            m_results.append(row);
        }
    }
    if (m_code != SQLITE_OK) {
        // The connection's message belongs to the failing call; read it before resetting.
        const char* msg = sqlite3_errmsg(mp_db);
        m_error = QString::fromUtf8(msg ? msg : sqlite3_errstr(m_code));
        // Rows collected before a failing step are dropped, so callers see either all rows or
        // none.
        m_results.clear();
    }
    if (stmt) {
        // Resetting and clearing the bindings leaves the cached statement ready for the next exec
        // of the same text.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }

    // Successful statements skip building the log copy unless TRACE is enabled for this channel.
    if (m_code == SQLITE_OK && !debugWouldLog(LOG_TRACE_LEVEL, tw_log_channel_))
        return true;
    QByteArray logged = text;
    if (!m_redact.isEmpty())
        logged.replace(m_redact.toUtf8(), "***");
    if (m_code == SQLITE_OK) {
        logTrace("%s", logged.constData());
        return true;
    }
    logWarn("%s", logged.constData());
    logError("db error: %s", m_error.toUtf8().constData());
    return false;
}

QByteArray Query::errorText() const
{
    return m_error.isEmpty() ? QByteArray("OK") : m_error.toUtf8();
}

bool Query::getValue(int row, const QString& column, QString& value) const
{
    // Only the upper bound is asserted; a negative row just returns false.
    TW_ASSERT(row < m_results.size());
    if (row < 0 || row >= m_results.size())
        return false;
    const Row& r = m_results.at(row);
    auto it = r.constFind(column);
    if (it == r.constEnd())
        return false;
    value = it.value();
    return true;
}

const QString* Query::find(int row, const char* column) const
{
    if (row < 0 || row >= m_results.size()) {
        debugAssertFailed("row < numRows()", __FILE__, __LINE__, column);
        return nullptr;
    }
    const Row& r = m_results.at(row);
    const auto it = r.constFind(QLatin1String(column));
    if (it == r.constEnd()) {
        debugAssertFailed("the statement yields the column", __FILE__, __LINE__, column);
        return nullptr;
    }
    return &it.value();
}

QString Query::text(int row, const char* column) const
{
    const QString* value = find(row, column);
    return value ? *value : QString();
}

int Query::integer(int row, const char* column) const
{
    const QString* value = find(row, column);
    // toInt yields 0 for text that is not an integer, so a NULL or non-numeric cell reads as 0.
    return value ? value->toInt() : 0;
}

double Query::real(int row, const char* column) const
{
    const QString* value = find(row, column);
    return value ? value->toDouble() : 0.0;
}

} // namespace edufrmwk
