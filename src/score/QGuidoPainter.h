#pragma once
// The score painter: one GMN text with its abstract and graphical representations,
// the layout settings, page format and score colour, drawing one page at a time.
#include "notation/ArModel.h"
#include "notation/render/GrScore.h"

#include <QColor>
#include <QRect>
#include <QSizeF>
#include <QString>

class QPainter;

class QGuidoPainter {
public:
    // A painter, or nullptr when the music font cannot be loaded (no GUI
    // application, missing resources): such a painter could not draw anything.
    static QGuidoPainter* createGuidoPainter();
    static void destroyGuidoPainter(QGuidoPainter* painter);
    ~QGuidoPainter();

    // Takes the text (kept even when rejected), parses it and lays it out. On
    // failure the previous AR, GR and pages stay.
    bool setGMNCode(const QString& gmn, const QString& dataPath = QString());
    // Reads the file and loads its content; the file's directory becomes the data path.
    bool setGMNFile(const QString& path);
    QString gmnCode() const { return m_gmn; }
    QString fileName() const { return m_fileName; }
    QString dataPath() const { return m_dataPath; }

    // True when the last layout succeeded (a parse failure does not change it).
    bool isGMNValid() const { return m_lastErr == gmn::NoError; }
    int getLastErrorCode() const { return m_lastErr; }
    // Text of the last error; a syntax error ends with " (line L, col C)".
    QString getLastErrorMessage() const { return m_lastMessage; }
    int getLastParseErrorLine() const { return m_parseLine; }
    int getLastParseErrorCol() const { return m_parseCol; }

    // Number of pages of the GR; 1 without one.
    int pageCount() const;
    // Size of page `page` (from 1) in millimetres; (0, 0) without a GR or page.
    QSizeF pageSizeMM(int page) const;

    // Draws page `page` fitted into `drawRect`; `redrawRect` is accepted for
    // compatibility and the whole page is always drawn.
    void draw(QPainter* painter, int page, const QRect& drawRect, const QRect& redrawRect = QRect()) const;

    void setGuidoLayoutSettings(const gmn::LayoutSettings& settings);
    gmn::LayoutSettings guidoLayoutSettings() const { return m_settings; }
    void setGuidoPageFormat(const gmn::PageFormat& format);
    gmn::PageFormat guidoPageFormat() const { return m_format; }
    void setResizePageToMusic(bool on);
    bool isResizedToMusic() const { return m_resize; }

    void setColor(const QColor& color) { m_color = color; }
    QColor color() const { return m_color; }

    gmn::ArScorePtr getARHandler() const { return m_ar; }
    gmn::GrScorePtr getGRHandler() const { return m_gr; }

private:
    QGuidoPainter() = default;
    // Lays the current AR out again; false (and the error code set) on failure.
    bool relayout();

    QString m_gmn;
    QString m_fileName;
    QString m_dataPath;
    gmn::ArScorePtr m_ar;
    gmn::GrScorePtr m_gr;
    int m_lastErr = gmn::ErrInvalidHandle; // nothing laid out yet
    QString m_lastMessage = gmn::errorString(gmn::ErrInvalidHandle);
    int m_parseLine = 0;
    int m_parseCol = 0;
    gmn::LayoutSettings m_settings;
    gmn::PageFormat m_format = gmn::defaultPageFormat();
    bool m_resize = true;
    QColor m_color = QColor(0, 0, 0, 255);
};
