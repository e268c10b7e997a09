/*
 * Turns metadata text into script values in one shared engine, refusing anything but literal data
 * before it is evaluated. fromFile checks existence, kind and size, reads the bytes as Latin-1 and
 * hands them to fromString. fromString runs LiteralScanner over the raw text, then evaluates the
 * trimmed text in parentheses through evaluateBounded, which arms a timer that can abort the
 * engine. Failures come back as script Error values whose lineNumber and columnNumber errorText
 * formats. File failures instead give an invalid value and leave their reason in a process-wide
 * string that lastFileProblem reads. The lms* helpers at the end read single values tolerantly.
 */
#include "lms/LmsMetadata.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QScriptEngine>
#include <QTimer>
#include <climits>
#include <cmath>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this plain function; engine()
// calls it once before opening the Json.js resource.
static void initLmsResources()
{
    Q_INIT_RESOURCE(lms);
}

namespace {

// Follows the script's identifier rule: a start is any Unicode letter, '_' or '$', and digits may
// only follow.
bool isIdentifierStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

bool isIdentifierPart(QChar c)
{
    return isIdentifierStart(c) || c.isDigit();
}

// Walks the text token by token as the script lexer would, letting through only what an object
// or array literal needs: strings, numbers (with a sign), true/false/null, keys followed by ':',
// and the punctuators { } [ ] , :.
class LiteralScanner {
public:
    explicit LiteralScanner(const QString& text) : m_text(text) {}

    // Where the last problem was found (an offset into the text).
    int problemOffset() const { return m_problemAt; }

    // Returns empty when the whole text passes, otherwise the reason, with problemOffset set to
    // where it was found. afterValue records whether the last token ended a value, so a sign is
    // taken only where a value may begin: "[1, -2]" passes while "1 - 2" fails at the '-'. Only
    // the nesting limit is enforced here; whether brackets match is left to the engine's parse.
    QString problem()
    {
        bool afterValue = false;
        int depth = 0;
        for (;;) {
            const QString skipped = skipSpaceAndComments();
            if (!skipped.isEmpty())
                return skipped;
            if (m_pos >= m_text.size())
                return QString();
            const QChar c = m_text.at(m_pos);
            const int start = m_pos;
            if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
                // Braces and brackets share one counter: with the limit at 256, the 257th opener
                // still unclosed, of either kind, is refused.
                if (++depth > LmsMetadata::maxNestingDepth)
                    return fail(start, QStringLiteral("nesting deeper than %1 levels").arg(LmsMetadata::maxNestingDepth));
                ++m_pos;
                afterValue = false;
            } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
                --depth;
                ++m_pos;
                afterValue = true;
            } else if (c == QLatin1Char(',') || c == QLatin1Char(':')) {
                ++m_pos;
                afterValue = false;
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                if (!skipString(c))
                    return fail(start, QStringLiteral("unterminated string"));
                afterValue = true;
            } else if (c.isDigit() || (c == QLatin1Char('.') && nextIsDigit(m_pos + 1))) {
                skipNumber();
                afterValue = true;
            } else if (c == QLatin1Char('+') || c == QLatin1Char('-')) {
                ++m_pos;
                const QString more = skipSpaceAndComments();
                if (!more.isEmpty())
                    return more;
                const bool signable = !afterValue;
                const bool numberFollows = m_pos < m_text.size()
                                           && (m_text.at(m_pos).isDigit()
                                               || (m_text.at(m_pos) == QLatin1Char('.') && nextIsDigit(m_pos + 1)));
                if (!signable || !numberFollows)
                    return fail(start, QStringLiteral("operator '%1'").arg(c));
                skipNumber();
                afterValue = true;
            } else if (isIdentifierStart(c)) {
                while (m_pos < m_text.size() && isIdentifierPart(m_text.at(m_pos)))
                    ++m_pos;
                const QStringRef word = m_text.midRef(start, m_pos - start);
                if (word != QLatin1String("true") && word != QLatin1String("false")
                    && word != QLatin1String("null")) {
                    const QString more = skipSpaceAndComments();
                    if (!more.isEmpty())
                        return more;
                    if (m_pos >= m_text.size() || m_text.at(m_pos) != QLatin1Char(':'))
                        return fail(start, QStringLiteral("name '%1'").arg(word.toString()));
                }
                afterValue = true;
            } else {
                return fail(start, QStringLiteral("unexpected character '%1'").arg(c));
            }
        }
    }

private:
    // Records where the problem is and hands the message back, so callers can return it directly.
    QString fail(int offset, const QString& what)
    {
        m_problemAt = offset;
        return what;
    }

    bool nextIsDigit(int pos) const { return pos < m_text.size() && m_text.at(pos).isDigit(); }

    // Returns empty unless a block comment never closes. U+FEFF is skipped alongside white space
    // so a byte order mark is not an unexpected character; a line comment stops before its line
    // break, which the next pass skips as space.
    QString skipSpaceAndComments()
    {
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos);
            if (c.isSpace() || c == QChar(0xFEFF)) {
                ++m_pos;
            } else if (c == QLatin1Char('/') && m_pos + 1 < m_text.size()
                       && m_text.at(m_pos + 1) == QLatin1Char('/')) {
                while (m_pos < m_text.size() && m_text.at(m_pos) != QLatin1Char('\n')
                       && m_text.at(m_pos) != QLatin1Char('\r'))
                    ++m_pos;
            } else if (c == QLatin1Char('/') && m_pos + 1 < m_text.size()
                       && m_text.at(m_pos + 1) == QLatin1Char('*')) {
                const int end = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
                if (end < 0)
                    return fail(m_pos, QStringLiteral("unterminated comment"));
                m_pos = end + 2;
            } else {
                break;
            }
        }
        return QString();
    }

    // Starts on the opening quote. A backslash skips the character after it, so an escaped quote
    // does not end the string; false when the text ends first.
    bool skipString(QChar quote)
    {
        ++m_pos;
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos++);
            if (c == quote)
                return true;
            if (c == QLatin1Char('\\'))
                ++m_pos;
        }
        return false;
    }

    // Takes the whole run of letters, digits, '.' and '_', plus a sign right after e or E, so
    // "1e-3" and "0x1F" are each one token; whether it is a valid number is left to the engine.
    // Reading m_pos - 1 is sound because the first character is a digit or '.' and is taken by the
    // first branch.
    void skipNumber()
    {
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos);
            if (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('_')) {
                ++m_pos;
            } else if ((c == QLatin1Char('+') || c == QLatin1Char('-'))
                       && (m_text.at(m_pos - 1) == QLatin1Char('e')
                           || m_text.at(m_pos - 1) == QLatin1Char('E'))) {
                ++m_pos;
            } else {
                break;
            }
        }
    }

    // Held by reference: the scanner must not outlive the string it was built on, which both
    // callers ensure by keeping the scanner local.
    const QString& m_text;
    int m_pos = 0;
    // -1 until fail records a position.
    int m_problemAt = -1;
};

// 1-based line and column of an offset into `text`.
void lineAndColumn(const QString& text, int offset, int& line, int& column)
{
    line = 1;
    column = 1;
    for (int i = 0; i < offset && i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\n')) {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
}

QScriptValue makeError(QScriptEngine* engine, const QString& message, int line = 0, int column = 0,
                       const QString& kind = QStringLiteral("Error"))
{
    // The constructor is looked up by name (for example "SyntaxError") so a rebuilt error keeps
    // its kind; an unknown name falls back to Error.
    QScriptValue ctor = engine->globalObject().property(kind);
    if (!ctor.isFunction())
        ctor = engine->globalObject().property(QStringLiteral("Error"));
    QScriptValue error = ctor.construct(QScriptValueList() << QScriptValue(message));
    // Cleared so a failed construction does not show up as an uncaught exception of the next
    // evaluation.
    if (engine->hasUncaughtException())
        engine->clearExceptions();
    if (!error.isError())
        error = engine->evaluate(QStringLiteral("new Error(%1)").arg(QStringLiteral("'metadata error'")));
    // Zero leaves the property unset, and errorText then omits that part from its text.
    if (line > 0)
        error.setProperty(QStringLiteral("lineNumber"), line);
    if (column > 0)
        error.setProperty(QStringLiteral("columnNumber"), column);
    return error;
}

} // namespace

QScriptEngine* LmsMetadata::engine()
{
    // A function-local static is built once, even when several threads call, and is never deleted.
    // A missing or failing Json.js only warns, so the engine is still returned.
    static QScriptEngine* const instance = [] {
        initLmsResources();
        auto* e = new QScriptEngine;
        // The engine hands control to the event loop every so often during a long evaluation,
        // which is where evaluateBounded's timer gets the chance to abort it.
        e->setProcessEventsInterval(50);
        QFile script(QStringLiteral(":/json/Json.js"));
        if (script.open(QIODevice::ReadOnly)) {
            e->evaluate(QString::fromUtf8(script.readAll()), QStringLiteral("Json.js"));
            if (e->hasUncaughtException()) {
                qWarning("Json.js failed to evaluate");
                e->clearExceptions();
            }
        } else {
            qWarning("Json.js resource is missing");
        }
        return e;
    }();
    return instance;
}

QScriptValue LmsMetadata::evaluateBounded(const QString& program, int timeLimitMs)
{
    QScriptEngine* e = engine();
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    // The lambda captures timedOut by reference, which holds because the timer is stopped and
    // destroyed before this function returns.
    QObject::connect(&timer, &QTimer::timeout, [&timedOut, e] {
        timedOut = true;
        e->abortEvaluation();
    });
    // A thread without an event dispatcher cannot run the timer; the literal check still holds there.
    if (QAbstractEventDispatcher::instance())
        timer.start(qMax(timeLimitMs, 1));
    QScriptValue result = e->evaluate(program);
    timer.stop();
    // The timeout is checked first, so an aborted run is reported as a time-out whatever exception
    // state the abort left behind.
    if (timedOut) {
        e->clearExceptions();
        return makeError(e, QStringLiteral("evaluation took longer than %1 ms").arg(timeLimitMs));
    }
    if (e->hasUncaughtException()) {
        result = e->uncaughtException();
        e->clearExceptions();
        // A thrown value that is not an Error object, such as a number, is wrapped so callers can
        // rely on isError.
        if (!result.isError())
            result = makeError(e, QStringLiteral("uncaught exception: %1").arg(result.toString()));
    }
    return result;
}

QString LmsMetadata::literalProblem(const QString& text)
{
    // Runs the same scan as fromString without evaluating anything, and formats the position the
    // way errorText formats engine errors.
    LiteralScanner scanner(text);
    const QString problem = scanner.problem();
    if (problem.isEmpty())
        return problem;
    int line = 0;
    int column = 0;
    lineAndColumn(text, scanner.problemOffset(), line, column);
    return QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(problem);
}

QString LmsMetadata::errorText(const QScriptValue& error)
{
    if (!error.isError())
        return QString();
    const QString message = error.property(QStringLiteral("message")).toString();
    const QString name = error.property(QStringLiteral("name")).toString();
    // The name is left out when it is the plain "Error": a SyntaxError reads "SyntaxError: Parse
    // error", while a plain error shows just its message.
    const QString what = name.isEmpty() || name == QLatin1String("Error") ? message : name + QStringLiteral(": ") + message;
    // A missing property converts to 0, which the checks below treat as unknown; a column is only
    // shown together with a line.
    const int line = error.property(QStringLiteral("lineNumber")).toInt32();
    const int column = error.property(QStringLiteral("columnNumber")).toInt32();
    if (line > 0 && column > 0)
        return QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(what);
    if (line > 0)
        return QStringLiteral("line %1: %2").arg(line).arg(what);
    return what;
}

QScriptValue LmsMetadata::fromString(const QString& text)
{
    // Positions are reported in the text as given: the scanner skips leading space itself.
    LiteralScanner scanner(text);
    const QString problem = scanner.problem();
    if (!problem.isEmpty()) {
        int line = 0;
        int column = 0;
        lineAndColumn(text, scanner.problemOffset(), line, column);
        return makeError(engine(), QStringLiteral("not literal data: %1").arg(problem), line, column);
    }
    const QString trimmed = text.trimmed();
    // The line break keeps a trailing line comment from swallowing the closing parenthesis.
    QScriptValue result = evaluateBounded(QStringLiteral("( %1\n)").arg(trimmed), evaluationTimeLimitMs);
    if (result.isError()) {
        // The engine counts lines from the trimmed text; give them in the text as given.
        const int line = result.property(QStringLiteral("lineNumber")).toInt32();
        const int leading = trimmed.isEmpty() ? 0 : text.indexOf(trimmed.at(0));
        const int skippedLines = leading > 0 ? int(text.leftRef(leading).count(QLatin1Char('\n'))) : 0;
        // When no lines were trimmed, the engine's error is returned unchanged.
        if (line > 0 && skippedLines > 0) {
            // The engine's own position is read-only: an error of the same kind carries the line.
            result = makeError(engine(), result.property(QStringLiteral("message")).toString(), line + skippedLines, 0,
                               result.property(QStringLiteral("name")).toString());
        }
    }
    return result;
}

namespace {
QString& fileProblem()
{
    // One reason string for the whole process, shared by every fromFile call; it is allocated once
    // and never freed.
    static QString* problem = new QString;
    return *problem;
}

QScriptValue unreadable(const QString& path, const QString& why)
{
    // Stores the reason and warns, then returns an invalid value rather than an error value, so
    // callers can tell an unreadable file (isValid false) from bad content (isError).
    fileProblem() = QStringLiteral("\"%1\" (%2)").arg(path, why);
    qWarning().noquote() << QStringLiteral("Can not load JSON object from file: %1").arg(fileProblem());
    return QScriptValue();
}
} // namespace

QString LmsMetadata::lastFileProblem()
{
    return fileProblem();
}

QScriptValue LmsMetadata::fromFile(const QString& path)
{
    // Cleared first so lastFileProblem only describes this call.
    fileProblem().clear();
    const QFileInfo info(path);
    QFile file(path);
    if (!info.exists())
        return unreadable(path, QStringLiteral("no such file"));
    if (!info.isFile())
        return unreadable(path, QStringLiteral("not a regular file"));
    // Checked before reading: a huge file costs nothing.
    if (info.size() > maxFileSize)
        return unreadable(path, QStringLiteral("%1 bytes, larger than %2 bytes").arg(info.size()).arg(maxFileSize));
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(path, file.errorString());
    // One byte past the limit is requested, so a file that grew after the size check is caught
    // rather than silently cut.
    QByteArray data = file.read(maxFileSize + 1);
    if (data.size() > maxFileSize)
        return unreadable(path, QStringLiteral("larger than %1 bytes").arg(maxFileSize));
    const int nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    // Latin-1 maps each byte to one character, so decoding cannot fail; UTF-8 text outside ASCII
    // arrives as several characters per code point.
    return fromString(QString::fromLatin1(data));
}

// ---------------------------------------------------------------------------------------------

QString lmsText(const QScriptValue& value)
{
    // Null counts as missing, so it reads as empty text rather than the script's "null".
    if (!value.isValid() || value.isUndefined() || value.isNull())
        return QString();
    return value.toString();
}

int lmsInt(const QScriptValue& value, int fallback)
{
    if (!value.isValid() || value.isUndefined() || value.isNull())
        return fallback;
    // The value is converted as the script would convert it: "12" gives 12, true gives 1, and a
    // non-numeric string gives NaN and so the fallback.
    const double d = value.toNumber();
    if (!std::isfinite(d))
        return fallback;
    // Out-of-range values clamp rather than overflow, and the cast truncates toward zero: 3e10
    // gives INT_MAX, and -2.9 gives -2.
    if (d >= double(INT_MAX))
        return INT_MAX;
    if (d <= double(INT_MIN))
        return INT_MIN;
    return int(d);
}

bool lmsHas(const QScriptValue& object, const QString& key)
{
    if (!object.isObject())
        return false;
    // A key that is present with a null value counts as present here, unlike in lmsText and
    // lmsInt.
    const QScriptValue v = object.property(key);
    return v.isValid() && !v.isUndefined();
}
