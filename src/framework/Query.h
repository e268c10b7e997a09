// One statement run against the store: prepares the text, binds the values, collects the
// rows as maps from column name to text (NULL gives a null string) and keeps the outcome.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <initializer_list>

struct sqlite3;

namespace edufrmwk {

class Database;

// A value bound to one "?" of a statement.
class SqlValue {
public:
    enum Kind { Integer,
                Real,
                Text };

    SqlValue(int value) : m_kind(Integer), m_int(value) {}
    SqlValue(double value) : m_kind(Real), m_real(value) {}
    SqlValue(const QString& value) : m_kind(Text), m_text(value) {}
    SqlValue(const char* value) : m_kind(Text), m_text(QString::fromUtf8(value)) {}

    Kind kind() const { return m_kind; }
    int intValue() const { return m_int; }
    double realValue() const { return m_real; }
    const QString& textValue() const { return m_text; }

private:
    Kind m_kind;
    int m_int = 0;
    double m_real = 0.0;
    QString m_text;
};

// The value a "%.2f" column receives: rounded to two decimals as printf rounds.
double twoDecimals(double value);

class Query {
public:
    using Row = QMap<QString, QString>;

    explicit Query(Database* db);

    // Runs one statement with its bound values. Success logs the statement at TRACE; failure
    // logs it at WARN followed by ERROR "db error: ...". Returns isOK().
    [[nodiscard]] bool exec(const char* sql, std::initializer_list<SqlValue> args = {});
    [[nodiscard]] bool exec(const QString& sql, std::initializer_list<SqlValue> args = {});
    [[nodiscard]] bool exec(const QString& sql, const QList<SqlValue>& args);

    bool isOK() const { return m_code == 0; }
    int code() const { return m_code; }
    // SQLite's message of the last failure; empty after success.
    const QString& errorMessage() const { return m_error; }
    // The message for the "db error - %s" lines: SQLite's text, or "OK" when there is none.
    QByteArray errorText() const;

    int numRows() const { return m_results.size(); }
    // The value of `column` in `row`: as stored (NULL gives a null text), as an integer or as a
    // real number (0 for a text that is not one). A row or column the statement did not yield
    // is a broken invariant: an assertion names the column, and the value is empty (0).
    QString text(int row, const char* column) const;
    int integer(int row, const char* column) const;
    double real(int row, const char* column) const;
    // False when the column is absent from the row. `row` must exist.
    [[nodiscard]] bool getValue(int row, const QString& column, QString& value) const;
    const QList<Row>& rows() const { return m_results; }

    // A text that must never reach the log (a password inside a statement text); the logged
    // statement shows "***" in its place.
    void setLogRedaction(const QString& secret) { m_redact = secret; }

private:
    const QString* find(int row, const char* column) const;

    Database* m_database;
    sqlite3* mp_db;
    QString m_redact;
    int m_code = 0;
    QString m_error;
    QList<Row> m_results;
};

} // namespace edufrmwk
