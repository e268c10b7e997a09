/*
 * Classifies the file at a path as absent, ours, foreign or unreadable, first from its 100-byte
 * header and then, only when the header's application id is zero, from its table list. The header
 * is read through QFile and closed before SQLite is involved. An unstamped file is then opened as
 * an immutable read-only URI connection, and its table names are collected before that connection
 * is closed. Each outcome fills one StoreIdentity and returns at once, so the checks run in a
 * fixed order: header, application id, journal mode, table readability, presence of "users", then
 * unknown tables.
 */
#include "framework/StoreIdentity.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <sqlite3.h>

namespace edufrmwk {

namespace {

// Every table the store has ever had.
const char* const kStoreTables[] = {"users", "user_properties", "user_sessions", "element_state", "answers",
                                    "marks", "ratings", "settings", "journal"};

// Reads four bytes most significant first, the order SQLite uses for its header fields; the bytes
// 01 02 03 04 give 0x01020304.
quint32 bigEndian32(const unsigned char* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

} // namespace

StoreIdentity identifyStore(const QString& path)
{
    StoreIdentity id;
    QFile file(path);
    if (!file.exists())
        return id;
    if (!file.open(QIODevice::ReadOnly)) {
        id.kind = StoreKind::Unreadable;
        id.reason = QStringLiteral("the file cannot be read");
        return id;
    }
    const QByteArray header = file.read(100);
    file.close();
    // A file shorter than the header, or without the 16-byte magic string including its
    // terminating NUL, counts as foreign rather than unreadable.
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16))) {
        id.kind = StoreKind::Foreign;
        id.reason = QStringLiteral("it is not a SQLite database");
        return id;
    }
    const auto* h = reinterpret_cast<const unsigned char*>(header.constData());
    // Offset 68 holds the application id; only zero, an unstamped file, goes on to the table
    // check.
    const quint32 applicationId = bigEndian32(h + 68);
    if (applicationId == kStoreApplicationId) {
        id.kind = StoreKind::Ours;
        id.stamped = true;
        return id;
    }
    if (applicationId != 0) {
        id.kind = StoreKind::Foreign;
        id.reason = QStringLiteral("it carries the application id 0x%1 of another program")
                        .arg(applicationId, 8, 16, QLatin1Char('0'));
        return id;
    }
    // The store never uses write-ahead logging; reading such a file would create files beside it.
    if (h[18] == 2 || h[19] == 2) {
        id.kind = StoreKind::Foreign;
        id.reason = QStringLiteral("it is a database in write-ahead-log mode, which the store never uses");
        return id;
    }

    // An unstamped file: look at its tables without touching it.
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded()
                           + QByteArrayLiteral("?immutable=1");
    sqlite3* raw = nullptr;
    // The immutable parameter makes SQLite take no locks and look for no journal, and
    // SQLITE_OPEN_URI is needed for that parameter to be read at all.
    int rc = sqlite3_open_v2(uri.constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    QStringList tables;
    if (rc == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        rc = sqlite3_prepare_v2(raw, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
                                -1, &stmt, nullptr);
        while (rc == SQLITE_OK) {
            const int step = sqlite3_step(stmt);
            if (step == SQLITE_DONE)
                break;
            if (step != SQLITE_ROW) {
                rc = step;
                break;
            }
            tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        }
        sqlite3_finalize(stmt);
    }
    // The message is taken before closing: from the connection when one exists, otherwise from the
    // bare result code.
    const QString message = raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_close_v2(raw);
    if (rc != SQLITE_OK) {
        id.kind = StoreKind::Unreadable;
        id.reason = QStringLiteral("its tables cannot be read (%1)").arg(message);
        return id;
    }
    QSet<QString> known;
    for (const char* t : kStoreTables)
        known.insert(QString::fromLatin1(t));
    QStringList strangers;
    for (const QString& t : tables)
        if (!known.contains(t))
            strangers << t;
    // A missing "users" table is reported before unknown tables, so such a file is described by
    // its full table list even if it also has strangers.
    if (!tables.contains(QStringLiteral("users"))) {
        id.kind = StoreKind::Foreign;
        id.reason = tables.isEmpty() ? QStringLiteral("it holds no tables of the store")
                                     : QStringLiteral("it has no \"users\" table; its tables: %1")
                                           .arg(tables.join(QStringLiteral(", ")));
        return id;
    }
    if (!strangers.isEmpty()) {
        id.kind = StoreKind::Foreign;
        id.reason = QStringLiteral("it has tables the store never has (%1)").arg(strangers.join(QStringLiteral(", ")));
        return id;
    }
    id.kind = StoreKind::Ours;
    return id;
}

} // namespace edufrmwk
