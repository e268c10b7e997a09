#include "lms/LmsMetadata.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QScriptEngine>
#include <QTimer>
#include <climits>
#include <cmath>

static void initLmsResources()
{
    Q_INIT_RESOURCE(lms);
}

namespace {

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
                if (++depth > LmsMetadata::maxNestingDepth)
                    return QStringLiteral("nesting deeper than %1 levels").arg(LmsMetadata::maxNestingDepth);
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
                    return QStringLiteral("unterminated string at offset %1").arg(start);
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
                    return QStringLiteral("operator '%1' at offset %2").arg(c).arg(start);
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
                        return QStringLiteral("name '%1' at offset %2").arg(word.toString()).arg(start);
                }
                afterValue = true;
            } else {
                return QStringLiteral("unexpected character '%1' at offset %2").arg(c).arg(start);
            }
        }
    }

private:
    bool nextIsDigit(int pos) const { return pos < m_text.size() && m_text.at(pos).isDigit(); }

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
                    return QStringLiteral("unterminated comment at offset %1").arg(m_pos);
                m_pos = end + 2;
            } else {
                break;
            }
        }
        return QString();
    }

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

    const QString& m_text;
    int m_pos = 0;
};

QScriptValue makeError(QScriptEngine* engine, const QString& message)
{
    QScriptValue ctor = engine->globalObject().property(QStringLiteral("Error"));
    QScriptValue error = ctor.construct(QScriptValueList() << QScriptValue(message));
    if (engine->hasUncaughtException())
        engine->clearExceptions();
    if (!error.isError())
        error = engine->evaluate(QStringLiteral("new Error(%1)").arg(QStringLiteral("'metadata error'")));
    return error;
}

} // namespace

QScriptEngine* LmsMetadata::engine()
{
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
    QObject::connect(&timer, &QTimer::timeout, [&timedOut, e] {
        timedOut = true;
        e->abortEvaluation();
    });
    // A thread without an event dispatcher cannot run the timer; the literal check still holds there.
    if (QAbstractEventDispatcher::instance())
        timer.start(qMax(timeLimitMs, 1));
    QScriptValue result = e->evaluate(program);
    timer.stop();
    if (timedOut) {
        e->clearExceptions();
        return makeError(e, QStringLiteral("evaluation took longer than %1 ms").arg(timeLimitMs));
    }
    if (e->hasUncaughtException()) {
        result = e->uncaughtException();
        e->clearExceptions();
        if (!result.isError())
            result = makeError(e, QStringLiteral("uncaught exception: %1").arg(result.toString()));
    }
    return result;
}

QString LmsMetadata::literalProblem(const QString& text)
{
    return LiteralScanner(text).problem();
}

QScriptValue LmsMetadata::fromString(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QString problem = literalProblem(trimmed);
    if (!problem.isEmpty())
        return makeError(engine(), QStringLiteral("not literal data: %1").arg(problem));
    // The line break keeps a trailing line comment from swallowing the closing parenthesis.
    return evaluateBounded(QStringLiteral("( %1\n)").arg(trimmed), evaluationTimeLimitMs);
}

QScriptValue LmsMetadata::fromFile(const QString& path)
{
    const QFileInfo info(path);
    QFile file(path);
    if (!info.exists() || !info.isFile() || !file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("Can not load JSON object from file: \"%1\"").arg(path);
        return QScriptValue();
    }
    QByteArray data = file.read(maxFileSize + 1);
    if (data.size() > maxFileSize) {
        qWarning().noquote() << QStringLiteral("Can not load JSON object from file: \"%1\" (larger than %2 bytes)")
                                    .arg(path)
                                    .arg(maxFileSize);
        return QScriptValue();
    }
    const int nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    return fromString(QString::fromLatin1(data));
}

// ---------------------------------------------------------------------------------------------

QString lmsText(const QScriptValue& value)
{
    if (!value.isValid() || value.isUndefined() || value.isNull())
        return QString();
    return value.toString();
}

int lmsInt(const QScriptValue& value, int fallback)
{
    if (!value.isValid() || value.isUndefined() || value.isNull())
        return fallback;
    const double d = value.toNumber();
    if (!std::isfinite(d))
        return fallback;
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
    const QScriptValue v = object.property(key);
    return v.isValid() && !v.isUndefined();
}
