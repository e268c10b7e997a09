// gmn2png: draws a GMN file to PNG images for review, one per page.
//   gmn2png [--scale px-per-mm] [--color name] [--no-resize] [--compact] [--margin mm] input.gmn output.png
// Pages after the first are written as output-2.png, output-3.png ...
#include "notation/GmnParser.h"
#include "notation/render/GrScore.h"
#include "notation/render/MusicFont.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    // Qt picks the platform plugin when QGuiApplication is constructed, so this must come first.
    // Defaulting to offscreen lets the tool run without a display, while a platform set by the
    // caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must exist before MusicFont::instance() is first called, or the font stays invalid.
    QGuiApplication app(argc, argv);
    double pxPerMm = 8.0;
    QColor color = Qt::black;
    bool resize = true, compact = false;
    double marginMm = -1;
    QStringList files;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // A value-taking option is only consumed when another argument follows it. Otherwise the
        // option itself lands in files, the count goes wrong and the usage message is printed.
        if (a == QLatin1String("--scale") && i + 1 < args.size())
            pxPerMm = args[++i].toDouble();
        else if (a == QLatin1String("--color") && i + 1 < args.size())
            color = gmn::parseColor(args[++i]);
        else if (a == QLatin1String("--no-resize"))
            resize = false;
        else if (a == QLatin1String("--compact"))
            compact = true;
        else if (a == QLatin1String("--margin") && i + 1 < args.size())
            marginMm = args[++i].toDouble();
        else
            files << a;
    }
    // Exactly two positional names are required: input, then output.
    if (files.size() != 2 || pxPerMm <= 0 || pxPerMm > 100 || !color.isValid()) {
        std::fprintf(stderr, "usage: gmn2png [--scale px-per-mm] [--color c] [--no-resize] [--compact] [--margin mm] input.gmn output.png\n");
        return 2;
    }
    if (!gmn::MusicFont::instance().isValid()) {
        std::fprintf(stderr, "gmn2png: %s\n", qPrintable(gmn::MusicFont::instance().error()));
        return 1;
    }
    const gmn::ParseResult r = gmn::parseGmnFile(files[0]);
    if (!r.ok()) {
        std::fprintf(stderr, "gmn2png: %s: %s\n", qPrintable(files[0]), qPrintable(r.error.toString()));
        return 1;
    }
    gmn::PageFormat format = gmn::defaultPageFormat();
    if (compact)
        format.marginLeft = format.marginTop = format.marginRight = format.marginBottom = 0;
    // Applied after --compact, so --margin overrides it. The default of -1, and any value of 100
    // mm or more, leave the margins as they are. The division by 10 turns millimetres into
    // centimetres for cmToUnits.
    if (marginMm >= 0 && marginMm < 100)
        format.marginLeft = format.marginTop = format.marginRight = format.marginBottom = gmn::cmToUnits(marginMm / 10);
    const gmn::GrScorePtr gr = gmn::layoutScore(r.score, format, gmn::LayoutSettings(), resize);
    const int pages = gmn::pageCount(*gr);
    for (int p = 1; p <= pages; ++p) {
        const QSizeF mm = gmn::pageSizeMm(*gr, p);
        // Very large pages are drawn smaller so the image stays reasonable.
        const double fit = std::min({pxPerMm, 16000.0 / std::max(1.0, mm.width()), 16000.0 / std::max(1.0, mm.height())});
        // At least one pixel each way, so the QImage is never empty.
        const QSize px(std::max(1, qRound(mm.width() * fit)), std::max(1, qRound(mm.height() * fit)));
        QImage img(px, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is filled before drawing.
        img.fill(Qt::white);
        QPainter painter(&img);
        gmn::drawPage(*gr, p, painter, QRectF(QPointF(0, 0), QSizeF(px)), color);
        // The painter is ended before saving so that all drawing reaches the image.
        painter.end();
        QString out = files[1];
        if (p > 1) {
            const QFileInfo fi(out);
            // With output.png, page 2 becomes ./output-2.png. completeBaseName keeps everything
            // before the last dot.
            out = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral("-%1.").arg(p) + fi.suffix();
        }
        // Stops at the first write that fails; pages already saved stay on disk.
        if (!img.save(out)) {
            std::fprintf(stderr, "gmn2png: cannot write %s\n", qPrintable(out));
            return 1;
        }
    }
    std::printf("%s: %d page(s)\n", qPrintable(files[0]), pages);
    return 0;
}
