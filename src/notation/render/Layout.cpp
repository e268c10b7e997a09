// The engine's entry point and queries: runs the passes of the layout over one score.
#include "notation/render/LayoutContext.h"

#include "debug/Debugging.h"

#include <QRegularExpression>
#include <algorithm>

TW_LOG_CHANNEL("notation-layout");

namespace gmn {

using namespace layout;

namespace layout {

std::shared_ptr<GrScore> Engraver::run()
{
    m_gr = std::make_shared<GrScore>();
    m_gr->format = m_format;
    m_gr->settings = m_settings;
    m_gr->resizedToMusic = m_resize;
    readVoices();
    m_gr->staffCount = int(m_staves.size());
    buildColumns();
    breakSystems();
    m_out.clear();
    for (size_t i = 0; i < m_systems.size(); ++i)
        engraveSystem(m_systems[i].first, m_systems[i].last, i + 1 == m_systems.size(), 0);
    finishPages();
    return m_gr;
}

} // namespace layout

namespace {

// \pageFormat in the text replaces the page format.
PageFormat pageFormatOfText(const ArScore& ar, PageFormat f)
{
    for (const ArVoice& v : ar.voices)
        for (const ArTag& t : v.tags) {
            if (!t.is("pageFormat"))
                continue;
            auto len = [&](const char* key, int positional, double fallback) {
                const TagParam* p = t.param(QLatin1String(key), positional);
                if (!p)
                    return fallback;
                bool ok = p->numeric;
                double value = p->number;
                QString unit = p->unit;
                if (!ok) {
                    static const QRegularExpression re(QStringLiteral("^\\s*([0-9.]+)\\s*([a-z]*)\\s*$"));
                    const auto m = re.match(p->value);
                    if (!m.hasMatch())
                        return fallback;
                    value = m.captured(1).toDouble(&ok);
                    unit = m.captured(2);
                }
                if (!ok || value < 0 || value > 100000)
                    return fallback;
                if (unit == QLatin1String("mm")) return cmToUnits(value / 10);
                if (unit == QLatin1String("in")) return cmToUnits(value * 2.54);
                if (unit == QLatin1String("pt")) return cmToUnits(value / 72 * 2.54);
                if (unit == QLatin1String("hs")) return value * SP / 2;
                return cmToUnits(value); // cm is the default unit
            };
            const TagParam* type = t.param(QStringLiteral("type"), 0);
            if (type && !type->numeric) {
                const QString name = type->value.toLower();
                if (name == QLatin1String("a4")) { f.width = cmToUnits(21); f.height = cmToUnits(29.7); }
                else if (name == QLatin1String("a3")) { f.width = cmToUnits(29.7); f.height = cmToUnits(42); }
                else if (name == QLatin1String("letter")) { f.width = cmToUnits(21.59); f.height = cmToUnits(27.94); }
                f.marginLeft = len("lm", 1, f.marginLeft);
                f.marginTop = len("tm", 2, f.marginTop);
                f.marginRight = len("rm", 3, f.marginRight);
                f.marginBottom = len("bm", 4, f.marginBottom);
            } else {
                f.width = len("w", 0, f.width);
                f.height = len("h", 1, f.height);
                f.marginLeft = len("lm", 2, f.marginLeft);
                f.marginTop = len("tm", 3, f.marginTop);
                f.marginRight = len("rm", 4, f.marginRight);
                f.marginBottom = len("bm", 5, f.marginBottom);
            }
            f.width = std::max(f.width, 10 * SP);
            f.height = std::max(f.height, 10 * SP);
            return f;
        }
    return f;
}

} // namespace

GrScorePtr layoutScore(const ArScorePtr& ar, const PageFormat& format, const LayoutSettings& settings,
                       bool resizePageToMusic)
{
    if (!ar)
        return nullptr;
    PageFormat f = pageFormatOfText(*ar, format);
    // Keep the writable area sensible whatever the caller asks for.
    f.width = std::clamp(f.width, 10 * SP, 1e7);
    f.height = std::clamp(f.height, 10 * SP, 1e7);
    f.marginLeft = std::clamp(f.marginLeft, 0.0, f.width / 3);
    f.marginRight = std::clamp(f.marginRight, 0.0, f.width / 3);
    f.marginTop = std::clamp(f.marginTop, 0.0, f.height / 3);
    f.marginBottom = std::clamp(f.marginBottom, 0.0, f.height / 3);
    Engraver e(*ar, f, settings, resizePageToMusic);
    std::shared_ptr<GrScore> gr = e.run();
    gr->ar = ar;
    gr->format = f;
    return gr;
}

int pageCount(const GrScore& gr)
{
    return int(gr.pages.size());
}

QSizeF pageSizeUnits(const GrScore& gr, int page)
{
    if (page < 1 || page > int(gr.pages.size()))
        return QSizeF(0, 0);
    return gr.pages[size_t(page - 1)].size;
}

QSizeF pageSizeMm(const GrScore& gr, int page)
{
    const QSizeF s = pageSizeUnits(gr, page);
    return QSizeF(unitsToCm(s.width()) * 10.0, unitsToCm(s.height()) * 10.0);
}

Rational grDuration(const GrScore& gr)
{
    return gr.ar ? gr.ar->duration : Rational(0);
}

namespace {
double fitScale(const QSizeF& page, double width, double height)
{
    if (page.width() <= 0 || page.height() <= 0)
        return 0;
    return std::min(width / page.width(), height / page.height());
}

bool getMap(const GrScore& gr, int page, double width, double height, int index, bool voice,
            std::vector<GrMapEntry>& out)
{
    out.clear();
    if (page < 1 || page > int(gr.pages.size()) || index < 1 || width <= 0 || height <= 0)
        return false;
    const GrPage& p = gr.pages[size_t(page - 1)];
    const auto& maps = voice ? p.voiceMaps : p.staffMaps;
    if (size_t(index) > maps.size())
        return false;
    const double s = fitScale(p.size, width, height);
    for (const GrMapEntry& e : maps[size_t(index - 1)]) {
        GrMapEntry m = e;
        m.rect = QRectF(e.rect.x() * s, e.rect.y() * s, e.rect.width() * s, e.rect.height() * s);
        out.push_back(m);
    }
    return true;
}
} // namespace

bool getVoiceMap(const GrScore& gr, int page, double width, double height, int voice, std::vector<GrMapEntry>& out)
{
    return getMap(gr, page, width, height, voice, true, out);
}

bool getStaffMap(const GrScore& gr, int page, double width, double height, int staff, std::vector<GrMapEntry>& out)
{
    return getMap(gr, page, width, height, staff, false, out);
}

// Used by the drawing code and tests.
QRectF grItemBounds(const GrItem& item)
{
    return itemBounds(item);
}

} // namespace gmn
