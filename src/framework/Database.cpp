/*
 * Keeps the learner's progress in a SQLite file: users and their properties, element states,
 * answers, marks, ratings, settings and a journal. initialize() refuses an existing file that
 * fails the header check, belongs to another program or cannot be written. It builds a new store
 * under a ".new" name and renames it into place, then opens the connection and runs the schema at
 * every start. saveElementState, setSelectedElement, saveAnswer, saveMark and saveRating each
 * write a journal entry and their rows inside one ChangeTransaction. That transaction becomes a
 * savepoint when a ChangeBatch has already begun a transaction. Prepared statements are cached per
 * SQL text and are finalized before the connection is replaced.
 */
#include "framework/Database.h"

#include "debug/Debugging.h"
#include "framework/Query.h"
#include "framework/StoreIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <sqlite3.h>
#include <unistd.h>

TW_LOG_CHANNEL("fmwk-db");

namespace edufrmwk {

namespace {

// Serves as the password of the built-in ordinary user and as the text Query redacts while the
// schema runs, since the users table's default holds the same text.
const char* const kDefaultPassword = "zebrafox";
// The shape SQLite's datetime() produces; parseTimestamp's fallback parser uses it.
const char* const kTimestampFormat = "yyyy-MM-dd hh:mm:ss";

// The schema, run in this order at every start.
const char* const kSchema[] = {
    "PRAGMA foreign_keys = ON",
    "CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY, name VARCHAR(32) UNIQUE NOT NULL, password VARCHAR(32) NOT NULL DEFAULT 'zebrafox', admin BOOLEAN DEFAULT 'false')",
    "CREATE TABLE IF NOT EXISTS user_properties (id INTEGER PRIMARY KEY, name VARCHAR(32) NOT NULL, value VARCHAR(32) DEFAULT NULL, user_id INTEGER NOT NULL REFERENCES users (id)   ON DELETE CASCADE,CONSTRAINT userValue UNIQUE (name, user_id))",
    "CREATE TABLE IF NOT EXISTS user_sessions (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users (id)   ON DELETE CASCADE, start_time INTEGER DEFAULT 0, end_time INTEGER DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS element_state (id INTEGER PRIMARY KEY, path VARCHAR(32) NOT NULL, user_id INTEGER NOT NULL REFERENCES users (id)   ON DELETE CASCADE, completed_ts DATETIME, state VARCHAR(32), selected BOOLEAN DEFAULT 'false', CONSTRAINT userModule UNIQUE (path, user_id))",
    "CREATE TABLE IF NOT EXISTS answers (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users (id)   ON DELETE CASCADE, variant VARCHAR(32) NOT NULL, timestamp DATETIME NOT NULL, correctness DOUBLE NOT NULL)",
    "CREATE TABLE IF NOT EXISTS marks (id INTEGER PRIMARY KEY,user_id INTEGER NOT NULL REFERENCES users (id), path VARCHAR(32) NOT NULL, mark DOUBLE NOT NULL, ratingDelta INTEGER DEFAULT 0, timestamp DATETIME NOT NULL)",
    "CREATE TABLE IF NOT EXISTS ratings (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users (id)   ON DELETE CASCADE, timestamp DATETIME NOT NULL, rating INTEGER DEFAULT 0, practice BOOLEAN DEFAULT 'false')",
    "CREATE TABLE IF NOT EXISTS settings (name VARCHAR(128) PRIMARY KEY, value VARCHAR(128) NOT NULL)",
    "CREATE TABLE IF NOT EXISTS journal (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users (id), timestamp DATETIME NOT NULL, type VARCHAR(32) NOT NULL, json  VARCHAR(32) NOT NULL)",
};

// Lookup indexes: they change no result and no row order, only how fast the per-user and
// per-variant answer and mark queries find their rows.
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS answers_user_variant ON answers (user_id, variant)",
    "CREATE INDEX IF NOT EXISTS answers_user_variant_correct ON answers (user_id, variant, correctness)",
    "CREATE INDEX IF NOT EXISTS marks_user ON marks (user_id)",
};

// journalTypeText() indexes this list directly by JournalEntryType value, so its order follows
// that enum from JOURNAL_ANSWER to JOURNAL_CONTEXT.
const char* const kJournalTypes[] = {"answer", "mark", "rating", "element_state", "context"};
// Indexed by the element state number; the two constants below name positions 4 and 5 of this
// list.
const char* const kStateTexts[] = {"NONE", "LOCKED", "UNLOCKED", "ABORTED", "COMPLETED", "INVALID"};
const int kStateCompleted = 4;
const int kStateInvalid = 5;

// "yyyy-MM-dd hh:mm:ss" in local time. Read by hand: it runs for every answer of a long
// history, where the general date parser dominated the cost of reading the statistics.
QDateTime parseTimestamp(const QString& text)
{
    // The fast path takes only the exact 19-character shape with separators at positions 4, 7, 10,
    // 13 and 16. Anything else goes to QDateTime::fromString with the same format, so odd text
    // still parses or gives an invalid value.
    if (text.size() != 19 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-')
        || text.at(10) != QLatin1Char(' ') || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
        return QDateTime::fromString(text, QLatin1String(kTimestampFormat));
    // Accumulates decimal digits. A non-digit clears ok but the loop keeps going, so the caller
    // checks ok once after all six fields.
    auto number = [&text](int from, int count, bool& ok) {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            const QChar c = text.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                ok = false;
            value = value * 10 + (c.unicode() - '0');
        }
        return value;
    };
    bool ok = true;
    // The order in which the arguments are evaluated does not matter: each call reads its own
    // positions and can only set ok to false.
    const QDate date(number(0, 4, ok), number(5, 2, ok), number(8, 2, ok));
    const QTime time(number(11, 2, ok), number(14, 2, ok), number(17, 2, ok));
    // Out-of-range fields, such as month 13 or hour 25, make the QDate or QTime invalid and give
    // an invalid QDateTime, as the general parser would.
    if (!ok || !date.isValid() || !time.isValid())
        return QDateTime();
    // Local time, because every stored time comes from datetime('now', 'localtime').
    return QDateTime(date, time, Qt::LocalTime);
}

void logDbError(const char* operation, const Query& q)
{
    debugLog(LOG_ERROR_LEVEL, tw_log_channel_, operation, __FILE__, __LINE__, "%s: db error - %s", operation,
             q.errorText().constData());
}

// Groups the statements of one operation. A change (its journal entry and its rows) reaches the
// file as a whole: a process killed half-way leaves neither. A sequence of reads locks and
// checks the file once. finish() commits what the operation wrote; fail() (or leaving the scope
// without finish()) rolls it back, so that a change whose journal entry or rows could not be
// written leaves nothing behind. Inside a ChangeBatch the operation is a savepoint of the batch's
// transaction: it still stands or falls as a whole, and reaches the file with the batch.
class ChangeTransaction {
public:
    explicit ChangeTransaction(Database* db) : mp_db(db)
    {
        // Nesting is decided by the connection's autocommit flag: when a transaction is already
        // open, this operation becomes a savepoint inside it. If BEGIN or SAVEPOINT fails,
        // m_active stays false and finish(), fail() and rollBack() leave the file alone.
        m_nested = !sqlite3_get_autocommit(db->handle());
        Query q(db);
        m_active = q.exec(m_nested ? "SAVEPOINT change" : "BEGIN");
    }
    // Any return path that skips finish() rolls back, such as the early returns inside
    // createTables().
    ~ChangeTransaction() { rollBack(); }
    ChangeTransaction(const ChangeTransaction&) = delete;
    ChangeTransaction& operator=(const ChangeTransaction&) = delete;

    // The operation's result, or 200 when the commit failed (then nothing was written).
    int finish(int rc, const char* operation)
    {
        // A released savepoint merges into the outer transaction, so the change reaches the file
        // only when that transaction commits.
        if (m_nested) {
            if (!m_active)
                return rc;
            m_active = false;
            // The batch's transaction was rolled back under the operation (a full disk, an I/O
            // error): the change went with it.
            if (sqlite3_get_autocommit(mp_db->handle()))
                return RC_FAILED;
            Query q(mp_db);
            if (q.exec("RELEASE change"))
                return rc;
            logDbError(operation, q);
            return RC_FAILED;
        }
        // When BEGIN failed, the statements ran one by one in autocommit mode; when SQLite already
        // ended the transaction, there is nothing left to commit. Either way rc is returned
        // unchanged.
        if (!m_active || sqlite3_get_autocommit(mp_db->handle())) {
            m_active = false;
            return rc;
        }
        Query q(mp_db);
        if (q.exec("COMMIT")) {
            m_active = false;
            return rc;
        }
        logDbError(operation, q);
        // After a failed COMMIT the transaction can still be open (SQLITE_BUSY leaves it so), and
        // the rollback takes the connection out of it.
        rollBack();
        return RC_FAILED;
    }

    // Rolls the operation back; 200.
    int fail()
    {
        rollBack();
        return RC_FAILED;
    }

private:
    void rollBack()
    {
        // m_active is cleared before anything else, so a second call, such as the destructor's
        // after fail(), does nothing.
        if (!m_active)
            return;
        m_active = false;
        // Autocommit being on means SQLite already rolled the transaction back itself.
        if (sqlite3_get_autocommit(mp_db->handle()))
            return;
        Query q(mp_db);
        if (m_nested) {
            // ROLLBACK TO undoes the savepoint's work but keeps it on the stack, so RELEASE
            // follows to remove it. The outer transaction stays open.
            if (!q.exec("ROLLBACK TO change") || !q.exec("RELEASE change"))
                logDbError("rollBack", q);
            return;
        }
        if (!q.exec("ROLLBACK"))
            logDbError("rollBack", q);
    }

    Database* mp_db;
    bool m_active = false;
    bool m_nested = false;
};

quint32 bigEndian32(const unsigned char* p)
{
    // Reads four bytes as a big-endian number: 00 00 10 00 gives 4096.
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// Unescapes the "%%" that callers write for a LIKE wildcard.
QString likePattern(const QString& pattern)
{
    // Example: "%%/%%/quiz" becomes "%/%/quiz". A lone "%" stays as it is, and so does a third "%"
    // after a pair.
    QString out;
    out.reserve(pattern.size());
    for (int i = 0; i < pattern.size(); ++i) {
        out += pattern.at(i);
        if (pattern.at(i) == QLatin1Char('%') && i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('%'))
            ++i;
    }
    return out;
}

bool isReadOnlyFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // A failed W_OK check, for any reason, counts as read-only.
    if (::access(native.constData(), W_OK) != 0)
        return true;
    // The superuser passes access(); a file nobody may write is still meant to stay as it is.
    const QFileDevice::Permissions p = QFileInfo(path).permissions();
    return !(p & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

} // namespace

void SqliteCloser::operator()(sqlite3* db) const
{
    // sqlite3_close_v2 accepts a null handle, and it defers the close until any statements left on
    // the connection are finalized.
    sqlite3_close_v2(db);
}

bool VariantKey::fromVariant(const QString& variant, VariantKey& key)
{
    // Clean paths never hold "@" (element directory names are [a-z0-9_]), so the first "@"
    // ends the path; the tag is everything after it, "@" included.
    const int at = variant.indexOf(QLatin1Char('@'));
    // Without "@" the result is false and key keeps its old values.
    if (at < 0)
        return false;
    key.path = variant.left(at);
    key.tag = variant.mid(at + 1);
    return true;
}

bool VariantKey::operator<(const VariantKey& other) const
{
    // The concatenation decides first, and path breaks ties. Path "ab" with tag "c" and path "a"
    // with tag "bc" both give "abc"; since "a" < "ab", the second key sorts first.
    const int c = QString::compare(path + tag, other.path + other.tag);
    if (c != 0)
        return c < 0;
    return path < other.path;
}

QString journalTypeText(int type)
{
    // A type outside the listed range gives an empty string.
    if (type < JOURNAL_ANSWER || type > JOURNAL_CONTEXT)
        return QString();
    return QString::fromLatin1(kJournalTypes[type]);
}

JournalEntryType journalTypeFromText(const QString& text)
{
    // An unknown text asserts in debug builds and gives JOURNAL_INVALID.
    for (int i = JOURNAL_ANSWER; i <= JOURNAL_CONTEXT; ++i)
        if (text == QLatin1String(kJournalTypes[i]))
            return JournalEntryType(i);
    TW_ASSERT(0);
    return JOURNAL_INVALID;
}

QString elementStateText(int state)
{
    // Negative or too large state numbers are stored as "INVALID".
    if (state < 0 || state > kStateInvalid)
        state = kStateInvalid;
    return QString::fromLatin1(kStateTexts[state]);
}

int elementStateFromText(const QString& text)
{
    // The comparison ignores case. An unknown text gives kStateInvalid.
    for (int i = 0; i <= kStateInvalid; ++i)
        if (text.compare(QLatin1String(kStateTexts[i]), Qt::CaseInsensitive) == 0)
            return i;
    return kStateInvalid;
}

QString checkDatabaseFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return QString();
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the file cannot be read");
    const qint64 size = file.size();
    if (size == 0)
        return QStringLiteral("the file is empty (truncated)");
    const QByteArray header = file.read(100);
    // The SQLite header is the first 100 bytes, and it starts with a 16-byte magic string that
    // includes its terminating zero byte.
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
        return QStringLiteral("the file is not a SQLite database");
    const auto* h = reinterpret_cast<const unsigned char*>(header.constData());
    // The page size sits big-endian at offsets 16 and 17, where 1 stands for 65536 because that
    // value does not fit in two bytes.
    quint32 pageSize = (quint32(h[16]) << 8) | h[17];
    if (pageSize == 1)
        pageSize = 65536;
    // Only powers of two pass the mask test: 4096 & 4095 is 0, while 3000 & 2999 is not.
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return QStringLiteral("the file is not a SQLite database (bad page size)");
    // A transaction interrupted by a crash is rolled back from its journal by SQLite itself.
    const QFileInfo journal(path + QStringLiteral("-journal"));
    // With a hot journal, the header may describe the state from before SQLite's rollback, so the
    // size check below is skipped.
    if (journal.exists() && journal.size() > 0)
        return QString();
    const quint32 changeCounter = bigEndian32(h + 24);
    const quint32 pageCount = bigEndian32(h + 28);
    const quint32 validFor = bigEndian32(h + 92);
    // The header's page count is trusted only when the change counter equals the version-valid-for
    // number. Example: 10 pages of 4096 bytes expect 40960 bytes, so a 36864-byte file is reported
    // truncated.
    if (pageCount > 0 && changeCounter == validFor) {
        const qint64 expected = qint64(pageCount) * pageSize;
        if (size < expected)
            return QStringLiteral("the file is truncated (%1 of %2 bytes)").arg(size).arg(expected);
    }
    return QString();
}

Database::Database() = default;

Database::~Database()
{
    // Statements are finalized in the body, before members are destroyed, so the connection closes
    // with no statements left on it.
    finalizeStatements();
}

bool Database::checkOpen() const
{
    // Every public method starts with this check. In release builds a missing connection simply
    // makes the method fail.
    TW_ASSERT(mp_db);
    return mp_db != nullptr;
}

bool Database::execLogged(Query& q, const char* operation, const QString& sql, std::initializer_list<SqlValue> args)
{
    // Logs the failure under the operation's name and returns false; the caller picks its own
    // return code.
    if (q.exec(sql, args))
        return true;
    logDbError(operation, q);
    return false;
}

bool Database::execLogged(Query& q, const char* operation, const QString& sql, const QList<SqlValue>& args)
{
    if (q.exec(sql, args))
        return true;
    logDbError(operation, q);
    return false;
}

void Database::finalizeStatements()
{
    for (sqlite3_stmt* stmt : qAsConst(m_statements))
        sqlite3_finalize(stmt);
    m_statements.clear();
}

sqlite3_stmt* Database::preparedStatement(const QByteArray& sql, int& rc)
{
    // The cache is keyed by the exact SQL bytes, so the same text with different spacing is
    // prepared again.
    auto it = m_statements.constFind(sql);
    if (it != m_statements.constEnd()) {
        rc = SQLITE_OK;
        return it.value();
    }
    sqlite3_stmt* stmt = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement is kept for a long time. On
    // failure, rc holds SQLite's code, the result is null and nothing is cached.
    rc = sqlite3_prepare_v3(mp_db.get(), sql.constData(), sql.size(), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    if (!stmt) {
        // Only a comment or white space: nothing to run.
        return nullptr;
    }
    // A null result with rc SQLITE_OK (comment-only SQL) is never cached, so callers must check
    // the pointer as well as rc.
    m_statements.insert(sql, stmt);
    return stmt;
}

const char* Database::defaultPassword()
{
    return kDefaultPassword;
}

int Database::openFailure(int rc, const QString& path, const QString& logReason, const QString& userText)
{
    // The technical reason goes only to the log, and the user-facing text goes to m_lastError. rc
    // is passed through so that callers can return the call directly.
    logError("cannot open database '%s': %s", path.toUtf8().constData(), logReason.toUtf8().constData());
    m_lastError = userText;
    return rc;
}

int Database::initialize(const QString& path)
{
    logEntry();
    // The refusals below all happen before SQLite opens the file: a missing directory that cannot
    // be made, a bad header, a foreign or unreadable store, a read-only file, then a read-only
    // directory.
    m_lastError.clear();
    const QFileInfo info(path);
    const bool existed = info.exists();
    const QString fileName = info.fileName();
    const QString directory = QDir::toNativeSeparators(info.dir().path());
    const QString shown = QDir::toNativeSeparators(path);
    logInfo("opening database '%s' in '%s'", fileName.toUtf8().constData(), directory.toUtf8().constData());

    if (!info.dir().exists() && !QDir().mkpath(info.dir().path()))
        return openFailure(RC_OPEN_FAILED, path, QStringLiteral("cannot create the directory"),
                           QStringLiteral("The folder %1 of the progress store cannot be created.").arg(directory));
    // An existing file that is no sound store stays exactly as it is: refuse before SQLite
    // writes anything to it.
    const QString problem = checkDatabaseFile(path);
    if (!problem.isEmpty())
        return openFailure(RC_OPEN_FAILED, path, problem,
                           QStringLiteral("The progress store %1 cannot be used: %2.").arg(shown, problem));
    // Another program's database at the store's place is not ours to change.
    const StoreIdentity identity = identifyStore(path);
    if (identity.kind == StoreKind::Foreign)
        return openFailure(RC_OPEN_FAILED, path, QStringLiteral("not a store of this program: %1").arg(identity.reason),
                           QStringLiteral("The file %1 is not a progress store of this program (%2). "
                                          "It was left untouched; move it away to start with a new store.")
                               .arg(shown, identity.reason));
    if (identity.kind == StoreKind::Unreadable)
        return openFailure(RC_OPEN_FAILED, path, identity.reason,
                           QStringLiteral("The progress store %1 cannot be used: %2.").arg(shown, identity.reason));
    // Only an existing file is checked here; a new one is created later with the directory's
    // permissions.
    if (existed && isReadOnlyFile(path))
        return openFailure(RC_OPEN_FAILED, path, QStringLiteral("the file is read-only"),
                           QStringLiteral("The progress store %1 is read-only.").arg(shown));
    // SQLite writes its rollback journal beside the file.
    if (::access(QFile::encodeName(info.dir().path()).constData(), W_OK) != 0)
        return openFailure(RC_OPEN_FAILED, path, QStringLiteral("the directory is read-only"),
                           QStringLiteral("The folder %1 of the progress store %2 is read-only.").arg(directory, shown));

    if (!existed) {
        // A new store is built beside its place and moved there complete: an interrupted
        // first start never leaves an empty or half-made file behind.
        const QString staging = path + QStringLiteral(".new");
        // Leftovers of an interrupted earlier attempt are removed first, so that a stale journal
        // is never applied to the fresh file.
        QFile::remove(staging);
        QFile::remove(staging + QStringLiteral("-journal"));
        SqliteHandle fresh;
        int rc = openConnection(staging, fresh);
        if (rc != RC_OK)
            return openFailure(rc, staging, QStringLiteral("cannot create the new store"),
                               QStringLiteral("The progress store %1 cannot be created.").arg(shown));
        // Cached statements belong to whatever connection was open before, so they are finalized
        // before mp_db is replaced.
        finalizeStatements();
        mp_db = std::move(fresh);
        rc = stampApplicationId();
        if (rc == RC_OK)
            rc = createTables();
        finalizeStatements();
        // The staging connection is closed before the rename, so the file moved into place is
        // complete. mp_db is null until the real open below.
        mp_db.reset();
        if (rc != RC_OK) {
            QFile::remove(staging);
            m_lastError = QStringLiteral("The progress store %1 cannot be created (its tables could not be written).")
                              .arg(shown);
            return rc;
        }
        // QFile::rename does not overwrite an existing target, so a file that appeared at path in
        // the meantime makes this fail instead of being replaced.
        if (!QFile::rename(staging, path)) {
            QFile::remove(staging);
            return openFailure(RC_OPEN_FAILED, path, QStringLiteral("cannot move the new file into place"),
                               QStringLiteral("The progress store %1 cannot be created.").arg(shown));
        }
    }

    SqliteHandle db;
    int rc = openConnection(path, db);
    if (rc != RC_OK) {
        m_lastError = QStringLiteral("The progress store %1 cannot be opened (see the log for SQLite's reason).").arg(shown);
        return rc;
    }
    finalizeStatements(); // they belong to a connection opened before, if any
    mp_db = std::move(db);
    // A store from before the stamp gets it now.
    if (existed && !identity.stamped)
        rc = stampApplicationId();
    // The schema runs at every open. Its IF NOT EXISTS clauses and the existing-user check make a
    // rerun change nothing.
    if (rc == RC_OK)
        rc = createTables();
    if (rc != RC_OK)
        m_lastError = QStringLiteral("The progress store %1 cannot be written (see the log for SQLite's reason).").arg(shown);
    return rc;
}

int Database::initializeInMemory()
{
    logEntry();
    m_lastError.clear();
    sqlite3* raw = nullptr;
    // No file checks and no journal beside a file: the store lasts only as long as the connection.
    const int openRc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    SqliteHandle db(raw);
    if (openRc != SQLITE_OK) {
        logError("cannot open a store in memory: %s", raw ? sqlite3_errmsg(raw) : sqlite3_errstr(openRc));
        return RC_FAILED;
    }
    finalizeStatements();
    mp_db = std::move(db);
    m_inMemory = true;
    logInfo("opened a store in memory: nothing is saved");
    return createTables();
}

int Database::stampApplicationId()
{
    Query q(this);
    const QString pragma = QStringLiteral("PRAGMA application_id = %1").arg(qint32(kStoreApplicationId));
    return q.exec(pragma) ? RC_OK : RC_FAILED;
}

int Database::openConnection(const QString& path, SqliteHandle& out)
{
    const QByteArray nativePath = path.toUtf8();
    sqlite3* raw = nullptr;
    // SQLITE_OPEN_CREATE creates the file when it is missing. A handle that SQLite returns even on
    // failure is closed by SqliteHandle when db goes out of scope.
    const int openRc = sqlite3_open_v2(nativePath.constData(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    SqliteHandle db(raw);
    if (openRc != SQLITE_OK) {
        logError("cannot open database '%s': %s", nativePath.constData(),
                 raw ? sqlite3_errmsg(raw) : sqlite3_errstr(openRc));
        return RC_OPEN_FAILED;
    }
    // SQLite falls back to read-only when it cannot write the file despite the read-write flag.
    // That case is refused here, and db closes the handle on return.
    if (sqlite3_db_readonly(raw, "main") == 1) {
        logError("cannot open database '%s': the file is read-only", nativePath.constData());
        return RC_OPEN_FAILED;
    }
    // Another process holding the file briefly (a backup, a second start) is waited for.
    sqlite3_busy_timeout(raw, 2000);
    // Room for years of answers in memory (32 MB), so reading the statistics does not go back
    // to the file for every page. Durability settings stay SQLite's defaults.
    sqlite3_exec(raw, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    // Read the schema before anything is written: a damaged file fails here, untouched.
    sqlite3_stmt* stmt = nullptr;
    // SQLite reads the schema only at the first statement, so stepping this count is what surfaces
    // a damaged file.
    int rc = sqlite3_prepare_v2(raw, "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt) == SQLITE_ROW ? SQLITE_OK : sqlite3_errcode(raw);
    // The message is copied before finalizing, because finalizing can replace SQLite's error
    // message.
    const QByteArray message = sqlite3_errmsg(raw);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK) {
        logError("cannot open database '%s': %s", nativePath.constData(), message.constData());
        return RC_OPEN_FAILED;
    }
    out = std::move(db);
    return RC_OK;
}

int Database::createTables()
{
    logEntry();
    // The pragma is a no-op inside a transaction; it runs first, on its own.
    {
        Query q(this);
        if (!q.exec(kSchema[0]))
            return RC_FAILED;
    }
    // One transaction for the rest: a first start writes the file once, and completely.
    ChangeTransaction transaction(this);
    for (size_t i = 1; i < sizeof kSchema / sizeof kSchema[0]; ++i) {
        Query q(this);
        // Redaction keeps the default password text out of logged schema statements.
        q.setLogRedaction(QString::fromLatin1(kDefaultPassword));
        if (!q.exec(kSchema[i]))
            return RC_FAILED; // rolled back
    }
    for (const char* statement : kIndexes) {
        Query q(this);
        if (!q.exec(statement))
            return RC_FAILED;
    }
    // The built-in users; an existing one is left as it is.
    UserInfo user;
    user.name = QStringLiteral("user");
    user.password = QString::fromLatin1(kDefaultPassword);
    user.admin = 0;
    UserInfo admin;
    admin.name = QStringLiteral("admin");
    admin.password = QStringLiteral("vexal");
    admin.admin = 1;
    for (const UserInfo& builtIn : {user, admin}) {
        const int rc = createUser(builtIn);
        // RC_EXISTS is accepted, so a second start with both users present still succeeds.
        if (rc != RC_OK && rc != RC_EXISTS)
            return transaction.fail();
    }
    return transaction.finish(RC_OK, "createTables");
}

int Database::getSetting(const QString& name, QString& value)
{
    if (!checkOpen())
        return RC_FAILED;
    Query q(this);
    if (!execLogged(q, "getSetting", "SELECT value FROM settings WHERE name = ?", {name}))
        return RC_FAILED;
    // A missing setting gives RC_FAILED and leaves value untouched.
    if (q.numRows() == 0)
        return RC_FAILED;
    value = q.text(0, "value");
    return RC_OK;
}

int Database::saveSetting(const QString& name, const QString& value)
{
    if (!checkOpen())
        return RC_FAILED;
    Query q(this);
    // A failed lookup is treated as no existing row, so the INSERT runs.
    const bool found = q.exec("SELECT value FROM settings WHERE name = ?", {name}) && q.numRows() > 0;
    if (!found) {
        if (!execLogged(q, "saveSetting", "INSERT INTO settings (name, value) VALUES (?, ?)", {name, value}))
            return RC_FAILED;
        return RC_OK;
    }
    if (!execLogged(q, "saveSetting", "UPDATE settings SET value = ? WHERE name = ?", {value, name}))
        return RC_FAILED;
    return RC_OK;
}

int Database::createUser(const UserInfo& info)
{
    logEntry();
    if (!checkOpen())
        return RC_FAILED;
    Query q(this);
    // A failed lookup counts as no such user; the UNIQUE name column then rejects a duplicate
    // INSERT.
    if (q.exec("SELECT id, name, password FROM users WHERE name = ?", {info.name}) && q.numRows() > 0)
        return RC_EXISTS;
    if (!execLogged(q, "createUser", "INSERT INTO users (name, password, admin) VALUES (?, ?, ?)",
                    {info.name, info.password, info.admin == 1 ? "true" : "false"}))
        return RC_FAILED;
    return RC_OK;
}

int Database::getUser(const QString& name, std::unique_ptr<UserInfo>& info)
{
    logEntry();
    if (!checkOpen())
        return RC_FAILED;
    Query q(this);
    if (!q.exec("SELECT id, name, password, admin FROM users WHERE name = ?", {name}))
        return RC_DENIED;
    if (q.numRows() == 0)
        return RC_NO_SUCH_USER;
    TW_ASSERT(q.numRows() == 1);
    auto user = std::make_unique<UserInfo>();
    user->id = q.integer(0, "id");
    user->admin = q.text(0, "admin") == QLatin1String("true") ? 1 : 0;
    user->name = q.text(0, "name");
    user->password = q.text(0, "password");

    Query props(this);
    // When the properties query fails, the user is still returned, only without properties. info
    // is assigned only on success.
    if (props.exec("SELECT name, value FROM user_properties WHERE user_id = ?", {user->id})) {
        for (int row = 0; row < props.numRows(); ++row)
            user->properties.insert(props.text(row, "name"), props.text(row, "value"));
    }
    info = std::move(user);
    return RC_OK;
}

int Database::getUsers(QList<UserInfo>& list)
{
    logEntry();
    if (!checkOpen())
        return RC_FAILED;
    Query q(this);
    // Users are appended to list without clearing it. A failed query returns RC_OK with the list
    // unchanged, and a user whose getUser() fails is skipped.
    if (!q.exec("SELECT DISTINCT name FROM users"))
        return RC_OK;
    for (int row = 0; row < q.numRows(); ++row) {
        std::unique_ptr<UserInfo> user;
        if (getUser(q.text(row, "name"), user) == RC_OK && user)
            list.append(*user);
    }
    return RC_OK;
}

int Database::updateUser(const UserInfo& info)
{
    logEntry();
    if (!checkOpen())
        return RC_FAILED;
    Query q(this);
    if (!execLogged(q, "updateUser", "UPDATE users SET admin = ?, password = ? WHERE id = ?",
                    {info.admin == 1 ? "true" : "false", info.password, info.id}))
        return RC_FAILED;
    // Each property is looked up and then inserted or updated on its own, outside any transaction.
    // A property that cannot be written is logged, and the method still returns RC_OK.
    for (auto it = info.properties.constBegin(); it != info.properties.constEnd(); ++it) {
        Query p(this);
        const bool found = p.exec("SELECT * FROM user_properties WHERE user_id = ? and name = ?", {info.id, it.key()})
                           && p.numRows() > 0;
        bool written;
        if (!found)
            written = p.exec("INSERT INTO user_properties (user_id, name, value) VALUES (?, ?, ?)",
                             {info.id, it.key(), it.value()});
        else
            written = p.exec("UPDATE user_properties SET value=? WHERE user_id = ? and name = ?",
                             {it.value(), info.id, it.key()});
        if (!written)
            logDbError("updateUser", p);
    }
    return RC_OK;
}

int Database::removeUserState(const UserInfo& info)
{
    logEntry();
    if (!checkOpen())
        return RC_FAILED;
    static const char* const tables[] = {"element_state", "answers", "marks", "ratings", "journal"};
    int rc = RC_OK;
    // Each table is cleared on its own, and a failure does not stop the rest. The result is
    // RC_FAILED if any table failed. Rows in users and user_properties stay.
    for (const char* table : tables) {
        Query q(this);
        // Table names are constants of this file; only values are bound.
        if (!q.exec(QStringLiteral("DELETE FROM '%1' WHERE user_id=?").arg(QLatin1String(table)), {info.id})) {
            logDbError("removeUserState", q);
            rc = RC_FAILED;
        }
    }
    return rc;
}

int Database::saveJournalEntry(int userId, JournalEntryType type, const QJsonObject& json)
{
    logEntry();
    // With journaling off this returns RC_OK, so the callers' transactions go on to write their
    // rows.
    if (!m_journaling)
        return RC_OK;
    if (!checkOpen())
        return RC_FAILED;
    QJsonObject object = json;
    if (!object.contains(QLatin1String("timestamp")))
        object.insert(QStringLiteral("timestamp"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    const QString typeText = journalTypeText(type);
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    logDebug("journaling %s (%s)", typeText.toUtf8().constData(), text.constData());

    Query q(this);
    if (!q.exec("INSERT INTO journal (user_id, timestamp, type, json) VALUES (?, datetime('now', 'localtime'), ?, ?)",
                {userId, typeText, QString::fromUtf8(text)})) {
        logDebug("failed to write journal entry.");
        logDbError("saveJournalEntry", q);
        return RC_FAILED;
    }
    logDebug("successfully wrote journal entry to disk.");
    // Only the learner's newest context entry is kept (another learner's newer one does not
    // count). Should the clean-up fail, an older entry merely stays.
    if (type == JOURNAL_CONTEXT
        && !q.exec("DELETE FROM journal WHERE user_id=? and type='context' and id not in "
                   "(select max(id) from journal where user_id=? and type='context')",
                   {userId, userId}))
        logDbError("saveJournalEntry", q);
    return RC_OK;
}

int Database::removeFromJournal(int userId, int lastId)
{
    logEntry();
    if (!checkOpen())
        return RC_FAILED;
    Query q(this);
    // Deletes the learner's entries up to and including lastId.
    if (!execLogged(q, "removeFromJournal", "DELETE FROM journal WHERE user_id=? and id<=?", {userId, lastId}))
        return RC_FAILED;
    return RC_OK;
}

int Database::getJournalEntries(int userId, QList<JournalEntry>& list)
{
    logEntry();
    if (!checkOpen())
        return RC_FAILED;
    Query q(this);
    if (!execLogged(q, "getJournalEntries",
                    "SELECT id, timestamp, type, json FROM journal WHERE user_id=? ORDER BY id", {userId}))
        return RC_FAILED;
    for (int row = 0; row < q.numRows(); ++row) {
        JournalEntry entry;
        entry.id = q.integer(row, "id");
        entry.timestamp = parseTimestamp(q.text(row, "timestamp"));
        entry.type = journalTypeFromText(q.text(row, "type"));
        entry.json = q.text(row, "json");
        list.append(entry);
    }
    return RC_OK;
}

int Database::saveElementState(int userId, const QString& path, int state)
{
    logEntry();
    if (!checkOpen())
        return RC_FAILED;
    const QString stateText = elementStateText(state);
    ChangeTransaction transaction(this);
    // The journal entry is written first inside the transaction, so a failed row write also takes
    // the entry back.
    if (saveJournalEntry(userId, JOURNAL_ELEMENT_STATE,
                         QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("state"), stateText}})
        != RC_OK)
        return transaction.fail();

    Query q(this);
    if (!execLogged(q, "saveElementState", "SELECT id FROM element_state WHERE path = ? AND user_id = ?",
                    {path, userId}))
        return transaction.fail();
    bool written;
    if (q.numRows() == 0) {
        // Only COMPLETED sets completed_ts. Updating to any other state keeps the earlier
        // completion time.
        if (state == kStateCompleted)
            written = q.exec("INSERT INTO element_state (path, user_id, state, completed_ts) "
                             "VALUES (?, ?, ?, datetime('now', 'localtime'))",
                             {path, userId, stateText});
        else
            written = q.exec("INSERT INTO element_state (path, user_id, state) VALUES (?, ?, ?)",
                             {path, userId, stateText});
    } else {
        TW_ASSERT(q.numRows() == 1);
        const int id = q.integer(0, "id");
        // Completion times are local time, like every other stored time.
        if (state == kStateCompleted)
            written = q.exec("UPDATE element_state SET state = ?, completed_ts=datetime('now', 'localtime') WHERE id = ?",
                             {stateText, id});
        else
            written = q.exec("UPDATE element_state SET state = ? WHERE id = ?", {stateText, id});
    }
    if (!written) {
        logDbError("saveElementState", q);
        return transaction.fail();
    }
    return transaction.finish(RC_OK, "saveElementState");
}

int Database::getElementState(int userId, const QString& path, int& state)
{
    if (!checkOpen())
        return RC_FAILED;
    Query q(this);
    if (!execLogged(q, "getElementState", "SELECT state FROM element_state WHERE path=? AND user_id=?", {path, userId}))
        return RC_FAILED;
    if (q.numRows() == 0)
        return RC_FAILED;
    TW_ASSERT(q.numRows() == 1);
    state = elementStateFromText(q.text(0, "state"));
    return RC_OK;
}

int Database::setSelectedElement(int userId, const QString& path)
{
    logEntry();
    if (!checkOpen())
        return RC_FAILED;
    ChangeTransaction transaction(this);
    if (saveJournalEntry(userId, JOURNAL_CONTEXT, QJsonObject{{QStringLiteral("currentPath"), path}}) != RC_OK)
        return transaction.fail();

    // Every selection of the learner is cleared first, so at most one row is selected afterwards.
    // An empty path stops there with nothing selected.
    Query q(this);
    if (!q.exec("UPDATE element_state SET selected = 'false' WHERE user_id = ?", {userId}))
        return transaction.fail();
    if (path.isEmpty())
        return transaction.finish(RC_OK, "setSelectedElement");
    if (!execLogged(q, "setSelectedElement", "SELECT id FROM element_state WHERE path = ? AND user_id = ?",
                    {path, userId}))
        return transaction.fail();
    // An element without a state row cannot be selected: nothing is selected then, and the
    // learner's context is journaled all the same.
    if (q.numRows() == 0)
        return transaction.finish(RC_FAILED, "setSelectedElement");
    TW_ASSERT(q.numRows() == 1);
    if (!execLogged(q, "setSelectedElement", "UPDATE element_state SET selected = 'true' WHERE id = ?",
                    {q.integer(0, "id")}))
        return transaction.fail();
    return transaction.finish(RC_OK, "setSelectedElement");
}

QString Database::getSelectedElement(int userId)
{
    logEntry();
    if (!checkOpen())
        return QString();
    Query q(this);
    // No selected row, or a failed query, gives an empty string.
    if (!q.exec("SELECT path FROM element_state WHERE user_id = ? AND selected = 'true'", {userId})
        || q.numRows() == 0)
        return QString();
    TW_ASSERT(q.numRows() == 1);
    return q.text(0, "path");
}

int Database::saveAnswer(int userId, const VariantKey& key, double correctness)
{
    logEntry();
    if (!checkOpen())
        return RC_FAILED;
    const QString variant = key.variant();
    ChangeTransaction transaction(this);
    // The journal keeps the correctness as passed, while the answers row stores it through
    // twoDecimals().
    if (saveJournalEntry(userId, JOURNAL_ANSWER,
                         QJsonObject{{QStringLiteral("variant"), variant}, {QStringLiteral("percentage"), correctness}})
        != RC_OK)
        return transaction.fail();
    Query q(this);
    if (!q.exec("INSERT INTO answers (user_id, variant, timestamp, correctness) "
                "VALUES (?, ?, datetime('now', 'localtime'), ?)",
                {userId, variant, twoDecimals(correctness)})) {
        logWarn("failed to write answer record.");
        logDbError("saveAnswer", q);
        return transaction.fail();
    }
    const int rc = transaction.finish(RC_OK, "saveAnswer");
    if (rc == RC_OK)
        logDebug("successfully wrote answer to disk.");
    return rc;
}

int Database::getAnswers(int userId, AnswerMap& map, int limit)
{
    logEntry();
    if (!checkOpen())
        return RC_FAILED;
    // One read transaction for all the queries: the file is locked and checked once.
    ChangeTransaction transaction(this);
    Query q(this);
    // Each distinct variant gets its own query for its rows, newest first. A positive limit keeps
    // only that many rows per variant.
    if (!execLogged(q, "getAnswers", "SELECT DISTINCT variant FROM answers WHERE user_id=?", {userId}))
        return RC_FAILED;
    for (int row = 0; row < q.numRows(); ++row) {
        const QString variant = q.text(row, "variant");
        Query a(this);
        bool ok;
        if (limit > 0)
            ok = a.exec("SELECT timestamp, correctness FROM answers WHERE variant=? AND user_id=? ORDER BY id DESC LIMIT ?;",
                        {variant, userId, limit});
        else
            ok = a.exec("SELECT timestamp, correctness FROM answers WHERE variant=? AND user_id=? ORDER BY id DESC;",
                        {variant, userId});
        if (!ok) {
            logDbError("getAnswers", a);
            return RC_FAILED;
        }
        VariantKey key;
        // A variant without "@" is skipped after a debug assert, so its rows never reach the map.
        if (!VariantKey::fromVariant(variant, key)) {
            debugAssertFailed("tokens.count() == 2", __FILE__, __LINE__, nullptr);
            continue;
        }
        // map[key] creates the entry if needed, and records are appended, so a map that already
        // holds a key gains rows instead of being replaced.
        QList<AnswerRecord>& records = map[key];
        for (int r = 0; r < a.numRows(); ++r)
            records.append(AnswerRecord{parseTimestamp(a.text(r, "timestamp")), a.real(r, "correctness")});
    }
    return transaction.finish(RC_OK, "getAnswers");
}

int Database::getVariantAverages(int userId, QMap<VariantKey, double>& averages)
{
    logEntry();
    if (!checkOpen())
        return RC_FAILED;
    ChangeTransaction transaction(this);
    Query q(this);
    if (!execLogged(q, "getVariantAverages",
                    "SELECT variant, AVG(correctness) AS average FROM answers WHERE user_id=? GROUP BY variant",
                    {userId}))
        return transaction.finish(RC_FAILED, "getVariantAverages");
    for (int row = 0; row < q.numRows(); ++row) {
        VariantKey key;
        if (!VariantKey::fromVariant(q.text(row, "variant"), key)) {
            debugAssertFailed("tokens.count() == 2", __FILE__, __LINE__, nullptr);
            continue;
        }
        // Averages are computed over every stored answer of the variant, without any limit.
        averages[key] = q.real(row, "average");
    }
    return transaction.finish(RC_OK, "getVariantAverages");
}

int Database::saveMark(int userId, const QString& path, double mark, int ratingDelta)
{
    logEntry();
    if (!checkOpen())
        return RC_FAILED;
    ChangeTransaction transaction(this);
    // The journal records the mark as a percentage, for example 0.875 as 87.5. The marks row
    // stores the mark itself through twoDecimals().
    if (saveJournalEntry(userId, JOURNAL_MARK,
                         QJsonObject{{QStringLiteral("path"), path},
                                     {QStringLiteral("percentage"), mark * 100},
                                     {QStringLiteral("ratingDelta"), ratingDelta}})
        != RC_OK)
        return transaction.fail();
    Query q(this);
    if (!q.exec("INSERT INTO marks (user_id, path, mark, ratingDelta, timestamp) "
                "VALUES (?, ?, ?, ?, datetime('now', 'localtime'))",
                {userId, path, twoDecimals(mark), ratingDelta})) {
        logWarn("failed to write mark record.");
        logDbError("saveMark", q);
        return transaction.fail();
    }
    const int rc = transaction.finish(RC_OK, "saveMark");
    if (rc == RC_OK)
        logDebug("successfully wrote mark to disk.");
    return rc;
}

int Database::getMarks(int userId, QList<MarkRecord>& list, const QString& pathPattern, bool validOnly, int limit)
{
    logEntry();
    if (!checkOpen())
        return RC_FAILED;
    // Example: pattern "a/b", validOnly true and limit 1 build "SELECT * FROM marks WHERE
    // user_id=? AND path LIKE ? AND mark >= 0 ORDER BY id DESC LIMIT ?" with the values id, "a/b"
    // and 1. All values are bound.
    QString sql = QStringLiteral("SELECT * FROM marks WHERE user_id=?");
    QList<SqlValue> args{userId};
    // An empty pattern matches every path. A pattern without "%" acts as an exact match under
    // LIKE, except that SQLite ignores ASCII case.
    if (!pathPattern.isEmpty()) {
        sql += QStringLiteral(" AND path LIKE ?");
        args.append(likePattern(pathPattern));
    }
    if (validOnly)
        sql += QStringLiteral(" AND mark >= 0");
    sql += QStringLiteral(" ORDER BY id DESC");
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT ?");
        args.append(limit);
    }
    Query q(this);
    if (!execLogged(q, "getMarks", sql, args))
        return RC_FAILED;
    // Rows are appended newest first to list, which is not cleared.
    for (int row = 0; row < q.numRows(); ++row)
        list.append(MarkRecord{parseTimestamp(q.text(row, "timestamp")), q.text(row, "path"), q.real(row, "mark"),
                               q.integer(row, "ratingDelta")});
    return RC_OK;
}

int Database::saveRating(int userId, int rating, bool isPractice)
{
    logEntry();
    if (!checkOpen())
        return RC_FAILED;
    ChangeTransaction transaction(this);
    if (saveJournalEntry(userId, JOURNAL_RATING,
                         QJsonObject{{QStringLiteral("rating"), rating}, {QStringLiteral("isPractice"), isPractice}})
        != RC_OK)
        return transaction.fail();
    Query q(this);
    if (!q.exec("INSERT INTO ratings (user_id, timestamp, rating, practice) VALUES (?, datetime('now', 'localtime'), ?, ?)",
                {userId, rating, isPractice ? 1 : 0})) {
        logDebug("failed to write rating record.");
        logDbError("saveRating", q);
        return transaction.fail();
    }
    const int rc = transaction.finish(RC_OK, "saveRating");
    if (rc == RC_OK)
        logDebug("successfully wrote rating to disk.");
    return rc;
}

int Database::getRatings(int userId, QList<RatingRecord>& list)
{
    logEntry();
    if (!checkOpen())
        return RC_FAILED;
    Query q(this);
    // Ordered by id, so ratings come oldest first, unlike marks.
    if (!execLogged(q, "getRatings", "SELECT timestamp, rating, practice FROM ratings WHERE user_id=? ORDER BY id",
                    {userId}))
        return RC_FAILED;
    for (int row = 0; row < q.numRows(); ++row)
        list.append(RatingRecord{parseTimestamp(q.text(row, "timestamp")), q.integer(row, "rating"),
                                 q.integer(row, "practice") != 0});
    return RC_OK;
}

ChangeBatch::ChangeBatch(Database* db) : mp_db(db)
{
    // Without a connection the batch stays inactive, and commit() reports RC_FAILED.
    if (!mp_db || !mp_db->handle())
        return;
    // Only the outermost batch owns the transaction; an inner one joins it.
    if (!sqlite3_get_autocommit(mp_db->handle()))
        return;
    Query q(mp_db);
    m_active = q.exec("BEGIN");
    if (!m_active)
        logDbError("ChangeBatch", q);
}

ChangeBatch::~ChangeBatch()
{
    if (!m_active)
        return;
    // An outermost batch destroyed without commit() rolls back everything done under it, unless
    // SQLite already ended the transaction.
    if (sqlite3_get_autocommit(mp_db->handle()))
        return;
    Query q(mp_db);
    if (!q.exec("ROLLBACK"))
        logDbError("ChangeBatch", q);
}

int ChangeBatch::commit()
{
    if (!mp_db || !mp_db->handle())
        return RC_FAILED;
    // An inactive batch reports RC_OK while a transaction is still open, because the outer owner
    // commits it. It reports RC_FAILED when no transaction is open. For example, an inner batch
    // returns RC_OK, and nothing reaches the file until the outer batch commits.
    if (!m_active)
        return sqlite3_get_autocommit(mp_db->handle()) ? RC_FAILED : RC_OK;
    // m_active is cleared before the commit, so the destructor never rolls back after a successful
    // commit.
    m_active = false;
    if (sqlite3_get_autocommit(mp_db->handle())) {
        // Rolled back under the batch (a full disk, an I/O error).
        return RC_FAILED;
    }
    Query q(mp_db);
    if (q.exec("COMMIT"))
        return RC_OK;
    logDbError("ChangeBatch", q);
    Query r(mp_db);
    // A failed COMMIT can leave the transaction open, so it is rolled back here instead of being
    // left for later statements to join.
    if (!sqlite3_get_autocommit(mp_db->handle()) && !r.exec("ROLLBACK"))
        logDbError("ChangeBatch", r);
    return RC_FAILED;
}

} // namespace edufrmwk
