#pragma once
// GMN text -> abstract representation.
#include "notation/ArModel.h"

#include <QString>

namespace gmn {

struct ParseError {
    int line = 0;    // 1-based; 0 when there is no error
    int col = 0;     // 1-based
    QString message; // "line 3, column 2: unexpected ']'" style text is built by toString()
    QString toString() const;
};

struct ParseResult {
    ArScorePtr score; // null on failure
    ParseError error;
    bool ok() const { return score != nullptr; }
};

// Parses GMN text. Never throws; bad input gives a null score and an error with
// line and column. Unknown tags are kept in the AR and ignored by the engine.
ParseResult parseGmn(const QString& text);
// Reads and parses a file (UTF-8, with Latin-1 fallback); a missing file is an error at 0:0.
ParseResult parseGmnFile(const QString& path);

} // namespace gmn
