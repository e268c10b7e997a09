// Reads "_metadata.json" and question type files. The text is evaluated as a script expression
// in one process-wide engine, so comments, single quotes, unquoted keys and trailing commas are
// accepted. Only literal data is let through to the engine: text that would run code (calls,
// functions, operators, assignments) or nests deeper than maxNestingDepth is refused with an
// error value before evaluation, so content can neither hang the loader nor alter the engine.
#pragma once

#include <QScriptValue>
#include <QString>

class QScriptEngine;

class LmsMetadata {
public:
    static constexpr int maxNestingDepth = 256;
    // Far above the largest course file (tens of kB), low enough that evaluating a file of this
    // size stays within a few hundred MB.
    static constexpr qint64 maxFileSize = 4 * 1024 * 1024;
    static constexpr int evaluationTimeLimitMs = 2000;

    // Created on first use; lives until the program ends.
    static QScriptEngine* engine();

    // Evaluates "( text )" with the trimmed text; an error value when the text is not literal data
    // or does not evaluate. The error carries "lineNumber" (and "columnNumber" where known),
    // counted in `text` as given.
    static QScriptValue fromString(const QString& text);
    // Invalid value (and a warning) when the file is missing, unreadable or too large; otherwise
    // fromString of its bytes as Latin-1 up to the first NUL byte.
    static QScriptValue fromFile(const QString& path);
    // Why the last fromFile gave an invalid value: the file and the reason. Empty after a read.
    static QString lastFileProblem();

    // Empty when `text` only holds literal data; otherwise why it is refused, with the line and
    // column: "line 3, column 7: unexpected character '('".
    static QString literalProblem(const QString& text);
    // The reason an error value of fromString/fromFile gives, with the line (and column where
    // known) in the file's text: "line 2: SyntaxError: Parse error". Empty for a value that is no error.
    static QString errorText(const QScriptValue& error);

    // Evaluates `program` in the shared engine, aborting after `timeLimitMs` (the clock needs an
    // event dispatcher on the calling thread, as the GUI thread has). An abort or an uncaught exception gives an error value.
    static QScriptValue evaluateBounded(const QString& program, int timeLimitMs);
};

// Script value helpers used by the readers. Missing (undefined or null) values read as empty
// text; numbers that are missing or not finite read as `fallback`.
QString lmsText(const QScriptValue& value);
int lmsInt(const QScriptValue& value, int fallback);
bool lmsHas(const QScriptValue& object, const QString& key);
