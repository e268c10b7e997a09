// The learner's local store: one SQLite file with users, element state, answers, marks,
// ratings, settings and the journal that the cloud client uploads.
//
// Every SQL statement of the program is issued here. Values always travel as bound statement
// parameters; the statement texts (with their "?" placeholders) are what the log shows.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace edufrmwk {

class Query;
class SqlValue;

enum ReturnCode {
    RC_OK = 0,
    RC_FAILED = 200,       // a statement failed, or a getter found no row
    RC_BAD_ARGUMENT = 201, // empty user name or password
    RC_OPEN_FAILED = 202,  // the database file cannot be opened
    RC_DENIED = 203,       // login refused; also a failed user lookup statement
    RC_EXISTS = 204,       // the user already exists
    RC_NO_SUCH_USER = 205, // no user of that name
    RC_IN_USE = 206,       // another running program holds the data directory
};

struct UserInfo {
    int id = 0;
    QString name;
    QString password;
    int admin = 0;                     // 0 or 1
    QMap<QString, QString> properties; // "email" among others
};

// The key of stored answers: clean activity path and one question tag (may be empty).
// Stored as the variant text path + "@" + tag.
struct VariantKey {
    QString path;
    QString tag;

    QString variant() const { return path + QLatin1Char('@') + tag; }
    // Splits a stored variant text; false unless it holds exactly one "@".
    static bool fromVariant(const QString& variant, VariantKey& key);

    // Ordered by the concatenation path + tag; equal concatenations fall back to the path so
    // that two different variants never share one entry of an answer map.
    bool operator<(const VariantKey& other) const;
    bool operator==(const VariantKey& other) const { return path == other.path && tag == other.tag; }
};

struct AnswerRecord {
    QDateTime timestamp;
    double correctness = 0.0;
};
// Per variant, newest answer first.
using AnswerMap = QMap<VariantKey, QList<AnswerRecord>>;

struct MarkRecord {
    QDateTime timestamp;
    QString path;
    double mark = 0.0; // -1 for an aborted attempt
    int ratingDelta = 0;
};

struct RatingRecord {
    QDateTime timestamp;
    int rating = 0;
    bool practice = false;
};

enum JournalEntryType {
    JOURNAL_ANSWER = 0,
    JOURNAL_MARK = 1,
    JOURNAL_RATING = 2,
    JOURNAL_ELEMENT_STATE = 3,
    JOURNAL_CONTEXT = 4,
    JOURNAL_INVALID = 5,
};

// "answer", "mark", "rating", "element_state", "context"; empty for anything else.
QString journalTypeText(int type);
// The inverse; a text outside the table is a broken invariant and gives JOURNAL_INVALID.
JournalEntryType journalTypeFromText(const QString& text);

struct JournalEntry {
    int id = 0;
    QDateTime timestamp;
    JournalEntryType type = JOURNAL_INVALID;
    QString json;
};

// Element state values as stored in element_state.state: NONE 0, LOCKED 1, UNLOCKED 2,
// ABORTED 3, COMPLETED 4, INVALID 5 (the course tree's ElementStateValue numbering).
QString elementStateText(int state);
// Case-insensitive; any other text gives 5 (INVALID).
int elementStateFromText(const QString& text);

// Owns the connection; closes it when the store goes away.
struct SqliteCloser {
    void operator()(sqlite3* db) const;
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

// Why an existing file must not be opened as the store (empty, not SQLite, truncated);
// empty when the file is absent or looks sound. Reads the file only.
QString checkDatabaseFile(const QString& path);

class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating when missing) the file, runs the schema and adds the built-in users.
    // 0; 202 when the file cannot be opened (missing rights, read-only, not a database,
    // truncated, another program's database: the file is then left untouched); 200 when a
    // schema statement failed. A new store is stamped with kStoreApplicationId.
    [[nodiscard]] int initialize(const QString& path);
    // A store in memory with the same tables and built-in users, for a session whose store
    // failed: everything works and nothing is saved. 0 or 200.
    [[nodiscard]] int initializeInMemory();
    bool isInMemory() const { return m_inMemory; }
    // Why the last initialize failed, naming the file: "The progress store /…/x.db is read-only.";
    // empty after success.
    const QString& lastError() const { return m_lastError; }
    bool isOpen() const { return mp_db != nullptr; }
    sqlite3* handle() const { return mp_db.get(); }

    [[nodiscard]] int getSetting(const QString& name, QString& value);
    [[nodiscard]] int saveSetting(const QString& name, const QString& value);

    [[nodiscard]] int createUser(const UserInfo& info);
    [[nodiscard]] int getUser(const QString& name, std::unique_ptr<UserInfo>& info);
    [[nodiscard]] int getUsers(QList<UserInfo>& list);
    [[nodiscard]] int updateUser(const UserInfo& info);
    [[nodiscard]] int removeUserState(const UserInfo& info);

    [[nodiscard]] int saveJournalEntry(int userId, JournalEntryType type, const QJsonObject& json);
    [[nodiscard]] int removeFromJournal(int userId, int lastId);
    [[nodiscard]] int getJournalEntries(int userId, QList<JournalEntry>& list);

    [[nodiscard]] int saveElementState(int userId, const QString& path, int state);
    [[nodiscard]] int getElementState(int userId, const QString& path, int& state);
    [[nodiscard]] int setSelectedElement(int userId, const QString& path);
    QString getSelectedElement(int userId);

    [[nodiscard]] int saveAnswer(int userId, const VariantKey& key, double correctness);
    // limit > 0 keeps that many newest answers per variant; otherwise all.
    [[nodiscard]] int getAnswers(int userId, AnswerMap& map, int limit);
    // The average correctness of every answered variant over its whole history (what
    // getAnswers with no limit yields once averaged, without reading each answer back).
    [[nodiscard]] int getVariantAverages(int userId, QMap<VariantKey, double>& averages);
    [[nodiscard]] int saveMark(int userId, const QString& path, double mark, int ratingDelta);
    // `pathPattern` is a LIKE pattern in which a wildcard is written "%%" ("%%/exam");
    // validOnly drops aborted attempts; newest first; limit > 0 keeps that many.
    [[nodiscard]] int getMarks(int userId, QList<MarkRecord>& list, const QString& pathPattern, bool validOnly,
                               int limit);

    [[nodiscard]] int saveRating(int userId, int rating, bool isPractice);
    [[nodiscard]] int getRatings(int userId, QList<RatingRecord>& list);

    void setJournaling(bool on) { m_journaling = on; }
    bool isJournaling() const { return m_journaling; }

    // The built-in default password of the local user.
    static const char* defaultPassword();

    // The prepared form of a statement text, made on first use and kept with the connection
    // (reset after each use). Null with the SQLite code in `rc` when the text does not prepare.
    sqlite3_stmt* preparedStatement(const QByteArray& sql, int& rc);

private:
    // True when the store is open (a closed one is a broken invariant: an assertion).
    bool checkOpen() const;
    // Runs one statement of `operation`; a failure also gets the operation's "db error" line.
    [[nodiscard]] bool execLogged(Query& q, const char* operation, const QString& sql,
                                  std::initializer_list<SqlValue> args = {});
    [[nodiscard]] bool execLogged(Query& q, const char* operation, const QString& sql,
                                  const QList<SqlValue>& args);
    [[nodiscard]] int openConnection(const QString& path, SqliteHandle& out);
    [[nodiscard]] int createTables();
    [[nodiscard]] int stampApplicationId();
    void finalizeStatements();
    // Logs the failure of initialize and keeps its reason for lastError(); returns `rc`.
    int openFailure(int rc, const QString& path, const QString& logReason, const QString& userText);

    // Finalised by the destructor, before the connection closes.
    SqliteHandle mp_db;
    QHash<QByteArray, sqlite3_stmt*> m_statements;
    bool m_journaling = false;
    bool m_inMemory = false;
    QString m_lastError;
};

// Groups the changes made while it lives into one transaction, so that the file is written once
// instead of once per change (a first login stores a row for every element of the course). Each
// change inside still succeeds or fails as a whole on its own (a savepoint); commit() writes all
// that succeeded. A batch left without commit() rolls back every change made in it.
class ChangeBatch {
public:
    explicit ChangeBatch(Database* db);
    ~ChangeBatch();
    ChangeBatch(const ChangeBatch&) = delete;
    ChangeBatch& operator=(const ChangeBatch&) = delete;

    // 0; 200 when the batch could not begin or commit (then none of its changes was written).
    [[nodiscard]] int commit();

private:
    Database* mp_db;
    bool m_active = false;
};

} // namespace edufrmwk
