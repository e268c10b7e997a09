// Layout and drawing of arbitrary GMN text: no crash, no hang, bounded memory.
#include "notation/GmnParser.h"
#include "notation/render/GrScore.h"
#include "notation/render/MusicFont.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <cstdlib>

// Layout and drawing need a GUI application, and the offscreen platform lets it start without a
// display. A missing music font aborts once at start-up, so it is not reported again for every
// input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
    if (!gmn::MusicFont::instance().isValid())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs over 64 KiB are skipped to keep each run bounded, and text that does not parse ends
    // the run, since only a parsed score can be laid out.
    if (size > 64 * 1024)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const gmn::ParseResult r = gmn::parseGmn(text);
    if (!r.ok())
        return 0;
    gmn::PageFormat format = gmn::defaultPageFormat();
    // The input size picks the variant. An odd size zeroes all four margins, and a size not
    // divisible by three passes true as the last layout argument. For example, size 6 keeps the
    // margins and passes false.
    if (size % 2)
        format.marginLeft = format.marginTop = format.marginRight = format.marginBottom = 0;
    const gmn::GrScorePtr gr = gmn::layoutScore(r.score, format, gmn::LayoutSettings(), size % 3 != 0);
    if (!gr)
        std::abort();
    const int pages = gmn::pageCount(*gr);
    if (pages < 1)
        std::abort();
    std::vector<gmn::GrMapEntry> map;
    // Voice maps are requested for voices numbered from one, and for at most four of them.
    for (int v = 1; v <= int(r.score->voices.size()) && v <= 4; ++v)
        gmn::getVoiceMap(*gr, 1, 200, 100, v, map);
    gmn::getStaffMap(*gr, 1, 200, 100, 1, map);
    // The image is built once and reused; each run clears it to white before page one is painted
    // into it.
    static QImage img(120, 60, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    gmn::drawPage(*gr, 1, p, QRectF(0, 0, 120, 60));
    return 0;
}
