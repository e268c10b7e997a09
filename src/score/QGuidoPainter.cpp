/*
 * Holds one GMN score. setGMNCode parses the text into an AR and lays it out into a GR with the
 * current format, settings and resize flag; the setters lay the kept AR out again through
 * relayout. The AR and GR are replaced only on success, and each step records an error code and
 * message that the getters report.
 */
#include "score/QGuidoPainter.h"

#include "notation/GmnParser.h"
#include "notation/render/MusicFont.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <new>

QGuidoPainter* QGuidoPainter::createGuidoPainter()
{
    if (!gmn::MusicFont::instance().isValid())
        return nullptr;
    return new QGuidoPainter();
}

void QGuidoPainter::destroyGuidoPainter(QGuidoPainter* painter)
{
    delete painter;
}

QGuidoPainter::~QGuidoPainter() = default;

bool QGuidoPainter::setGMNCode(const QString& gmn, const QString& dataPath)
{
    // Stored before parsing so that gmnCode still reports text that was rejected.
    m_gmn = gmn;
    m_dataPath = dataPath;
    const gmn::ParseResult r = gmn::parseGmn(gmn);
    if (!r.ok()) {
        // A parse failure records its position and message but leaves the error code, so
        // isGMNValid still tells of the last layout.
        m_parseLine = r.error.line;
        m_parseCol = r.error.col;
        QString text = gmn::errorString(gmn::ErrParse);
        if (!r.error.message.isEmpty())
            text += QStringLiteral(": ") + r.error.message;
        m_lastMessage = text + QStringLiteral(" (line %1, col %2)").arg(r.error.line).arg(r.error.col);
        return false;
    }
    m_parseLine = m_parseCol = 0;
    gmn::GrScorePtr gr;
    try {
        gr = gmn::layoutScore(r.score, m_format, m_settings, m_resize);
    } catch (const std::bad_alloc&) {
        gr = nullptr;
    }
    if (!gr) {
        m_lastErr = gmn::ErrMemory;
        m_lastMessage = gmn::errorString(m_lastErr);
        return false;
    }
    m_ar = r.score;
    m_gr = gr;
    m_lastErr = gmn::NoError;
    m_lastMessage = gmn::errorString(m_lastErr);
    return true;
}

bool QGuidoPainter::setGMNFile(const QString& path)
{
    // The name is kept even when the file cannot be opened; that failure sets only the message,
    // not the error code.
    m_fileName = path;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        m_lastMessage = gmn::errorString(gmn::ErrFileAccess) + QStringLiteral(": ") + path;
        return false;
    }
    QString text = QString::fromUtf8(f.readAll());
    return setGMNCode(text, QFileInfo(path).absolutePath());
}

bool QGuidoPainter::relayout()
{
    // Without an accepted score there is nothing to lay out.
    if (!m_ar)
        return false;
    gmn::GrScorePtr gr = gmn::layoutScore(m_ar, m_format, m_settings, m_resize);
    if (!gr) {
        m_lastErr = gmn::ErrActionFailed;
        m_lastMessage = gmn::errorString(m_lastErr);
        return false;
    }
    m_gr = gr;
    m_lastErr = gmn::NoError;
    m_lastMessage = gmn::errorString(m_lastErr);
    return true;
}

int QGuidoPainter::pageCount() const
{
    // Never less than 1, so a score with no laid-out pages still counts one.
    return m_gr ? std::max(1, gmn::pageCount(*m_gr)) : 1;
}

QSizeF QGuidoPainter::pageSizeMM(int page) const
{
    return m_gr ? gmn::pageSizeMm(*m_gr, page) : QSizeF(0, 0);
}

void QGuidoPainter::draw(QPainter* painter, int page, const QRect& drawRect, const QRect& redrawRect) const
{
    Q_UNUSED(redrawRect);
    if (!painter || !m_gr)
        return;
    gmn::drawPage(*m_gr, page, *painter, QRectF(drawRect), m_color);
}

void QGuidoPainter::setGuidoLayoutSettings(const gmn::LayoutSettings& settings)
{
    m_settings = settings;
    relayout();
}

void QGuidoPainter::setGuidoPageFormat(const gmn::PageFormat& format)
{
    m_format = format;
    // The score is laid out again under the new format (the last accepted text).
    relayout();
}

void QGuidoPainter::setResizePageToMusic(bool on)
{
    if (on == m_resize)
        return;
    // An unchanged flag skips the relayout.
    m_resize = on;
    relayout();
}
