// The engine's entry point and queries: runs the passes of the layout over one score.
#include "notation/render/LayoutContext.h"

#include <QRegularExpression>
#include <algorithm>

namespace gmn {

using namespace layout;

namespace {

// \pageFormat in the text replaces the page format: a named size ("A4", "A3", "letter") with
// margins, or a width and height with margins; lengths in cm unless a unit says otherwise
// (mm, in, pt, hs = half spaces).
PageFormat pageFormatOfText(const ArScore& score, PageFormat format)
{
    // Only the first \pageFormat in voice and tag order is used; it returns at once.
    for (const ArVoice& voice : score.voices)
        for (const ArTag& tag : voice.tags) {
            if (!tag.is("pageFormat"))
                continue;
            // Reads a length by name or by position: a numeric parameter with its unit, or text
            // such as "15mm". Values outside 0..100000, or text that does not parse, keep the
            // fallback.
            auto length = [&](const char* key, int positional, double fallback) {
                const TagParam* parameter = tag.param(QLatin1String(key), positional);
                if (!parameter)
                    return fallback;
                bool ok = parameter->numeric;
                double value = parameter->number;
                QString unit = parameter->unit;
                if (!ok) {
                    static const QRegularExpression withUnit(QStringLiteral("^\\s*([0-9.]+)\\s*([a-z]*)\\s*$"));
                    const auto match = withUnit.match(parameter->value);
                    if (!match.hasMatch())
                        return fallback;
                    value = match.captured(1).toDouble(&ok);
                    unit = match.captured(2);
                }
                if (!ok || value < 0 || value > 100000)
                    return fallback;
                // "15mm" becomes 1.5 cm before conversion to layout units; an unknown unit is read
                // as cm.
                if (unit == QLatin1String("mm")) return cmToUnits(value / 10);
                if (unit == QLatin1String("in")) return cmToUnits(value * 2.54);
                if (unit == QLatin1String("pt")) return cmToUnits(value / 72 * 2.54);
                if (unit == QLatin1String("hs")) return value * kSpace / 2;
                return cmToUnits(value); // cm is the default unit
            };
            const TagParam* type = tag.param(QStringLiteral("type"), 0);
            // With a named size the margins move to positions 1..4; an unknown name keeps the
            // width and height but still reads the margins.
            if (type && !type->numeric) {
                const QString name = type->value.toLower();
                struct NamedSize {
                    const char* name;
                    double width, height;
                }; // cm
                static const NamedSize sizes[] = {{"a4", 21, 29.7}, {"a3", 29.7, 42}, {"letter", 21.59, 27.94}};
                for (const NamedSize& size : sizes)
                    if (name == QLatin1String(size.name)) {
                        format.width = cmToUnits(size.width);
                        format.height = cmToUnits(size.height);
                    }
                format.marginLeft = length("lm", 1, format.marginLeft);
                format.marginTop = length("tm", 2, format.marginTop);
                format.marginRight = length("rm", 3, format.marginRight);
                format.marginBottom = length("bm", 4, format.marginBottom);
            } else {
                // Without a name, width and height are positions 0 and 1 and the margins are
                // positions 2..5.
                format.width = length("w", 0, format.width);
                format.height = length("h", 1, format.height);
                format.marginLeft = length("lm", 2, format.marginLeft);
                format.marginTop = length("tm", 3, format.marginTop);
                format.marginRight = length("rm", 4, format.marginRight);
                format.marginBottom = length("bm", 5, format.marginBottom);
            }
            // At least ten staff spaces each way.
            format.width = std::max(format.width, 10 * kSpace);
            format.height = std::max(format.height, 10 * kSpace);
            return format;
        }
    return format;
}

} // namespace

GrScorePtr layoutScore(const ArScorePtr& ar, const PageFormat& format, const LayoutSettings& settings,
                       bool resizePageToMusic)
{
    // A null score gives a null layout.
    if (!ar)
        return nullptr;
    PageFormat f = pageFormatOfText(*ar, format);
    // Keep the writable area sensible whatever the caller asks for.
    f.width = std::clamp(f.width, 10 * kSpace, 1e7);
    f.height = std::clamp(f.height, 10 * kSpace, 1e7);
    // Each margin may take at most a third of its dimension, so the writable area never falls
    // below a third of the page.
    f.marginLeft = std::clamp(f.marginLeft, 0.0, f.width / 3);
    f.marginRight = std::clamp(f.marginRight, 0.0, f.width / 3);
    f.marginTop = std::clamp(f.marginTop, 0.0, f.height / 3);
    f.marginBottom = std::clamp(f.marginBottom, 0.0, f.height / 3);
    // The passes run in this fixed order on one shared context; at the end the pages are moved out
    // of it into the result.
    LayoutContext context(*ar, f, settings, resizePageToMusic);
    readVoices(context);
    buildColumns(context);
    breakSystems(context);
    engraveSystems(context);
    buildPages(context);

    auto gr = std::make_shared<GrScore>();
    gr->ar = ar;
    gr->format = f;
    gr->settings = settings;
    gr->resizedToMusic = resizePageToMusic;
    gr->staffCount = int(context.staves.size());
    gr->pages = std::move(context.pages);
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
    // Layout units to cm, times 10 for mm; a missing page gives 0 x 0.
    return QSizeF(unitsToCm(s.width()) * 10.0, unitsToCm(s.height()) * 10.0);
}

Rational grDuration(const GrScore& gr)
{
    return gr.ar ? gr.ar->duration : Rational(0);
}

namespace {
double fitScale(const QSizeF& page, double width, double height)
{
    // An empty page gives scale 0, so every rectangle collapses to the origin.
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
    // Voices and staves are 1-based, so index n reads entry n-1, and an index above the count
    // fails.
    const auto& maps = voice ? p.voiceMaps : p.staffMaps;
    if (size_t(index) > maps.size())
        return false;
    const double s = fitScale(p.size, width, height);
    for (const GrMapEntry& e : maps[size_t(index - 1)]) {
        GrMapEntry m = e;
        // Scales position and size by the same fit as drawPage, so the rectangles are relative to
        // the target's top-left corner.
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
