// Telling our own progress store from any other SQLite file.
//
// A store is stamped with an application id (SQLite's header field) when it is created. A store
// made before the stamp existed is recognised by its tables: it has "users" and no table that is
// not one of the store's. Anything else is another program's file and must stay as it is.
#pragma once

#include <QString>
#include <QtGlobal>

namespace edufrmwk {

// "TWK1": the application id in the header of every store this program creates.
constexpr quint32 kStoreApplicationId = 0x54574B31u;

enum class StoreKind {
    Absent,     // no file at the path
    Ours,       // stamped, or an earlier unstamped store of ours
    Foreign,    // a SQLite file of another program
    Unreadable, // the file could not be examined
};

struct StoreIdentity {
    StoreKind kind = StoreKind::Absent;
    bool stamped = false; // carries our application id
    QString reason;       // for Foreign and Unreadable: why, in a few words
};

// Reads the file only (the header, and for an unstamped file its list of tables through an
// immutable read-only connection); nothing is written, locked or created beside it. Expects a
// file that looks like SQLite (see checkDatabaseFile).
StoreIdentity identifyStore(const QString& path);

} // namespace edufrmwk
