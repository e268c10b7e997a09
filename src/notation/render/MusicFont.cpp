/*
 * Loads the bundled SMuFL music font and its JSON metadata once, and turns each code point the
 * engraver draws into an outline, a bounding box and named anchors, all in staff spaces with y
 * pointing down. instance() builds a function-local static on its first call. The constructor
 * registers the Qt resource, opens both resource files and needs a QGuiApplication for QRawFont;
 * on any failure it sets m_error and leaves m_valid false. path, bbox, anchor and engraving only
 * read the hashes filled there, and return default values or the given fallback for unknown keys.
 */
#include "notation/render/MusicFont.h"

#include "debug/Debugging.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QRawFont>

TW_LOG_CHANNEL("notation-font");

// Resources of a static library must be registered by hand.
static void initMusicFontResource()
{
    // The argument is the base name of the resource collection compiled into the library. It must
    // run before the ":/tonwick/notation/..." paths are opened.
    Q_INIT_RESOURCE(tonwick_musicfont);
}

namespace gmn {

namespace {

// SMuFL glyph names of the code points the engraver draws.
struct NamedGlyph {
    // Every listed code point is below U+10000, so it fits in one UTF-16 unit and in a single
    // QChar.
    char16_t cp;
    // Key looked up in the metadata's glyphBBoxes and glyphsWithAnchors objects.
    const char* name;
};
// Each entry yields one Glyph in m_glyphs, even when the font has no outline for it. The header's
// "+2 per further flag" and "+1 per further flag" arithmetic stays inside this table only up to
// 64ths: Flag8thDown + 2*3 = 0xE247 (flag64thDown), and Rest8th + 3 = 0xE4E9 (rest64th).
const NamedGlyph kGlyphNames[] = {
    {0xE050, "gClef"},
    {0xE05C, "cClef"},
    {0xE062, "fClef"},
    {0xE069, "unpitchedPercussionClef1"},
    {0xE080, "timeSig0"},
    {0xE081, "timeSig1"},
    {0xE082, "timeSig2"},
    {0xE083, "timeSig3"},
    {0xE084, "timeSig4"},
    {0xE085, "timeSig5"},
    {0xE086, "timeSig6"},
    {0xE087, "timeSig7"},
    {0xE088, "timeSig8"},
    {0xE089, "timeSig9"},
    {0xE08A, "timeSigCommon"},
    {0xE08B, "timeSigCutCommon"},
    {0xE08C, "timeSigPlus"},
    {0xE0A0, "noteheadDoubleWhole"},
    {0xE0A2, "noteheadWhole"},
    {0xE0A3, "noteheadHalf"},
    {0xE0A4, "noteheadBlack"},
    {0xE0A9, "noteheadXBlack"},
    {0xE1E7, "augmentationDot"},
    {0xE240, "flag8thUp"},
    {0xE241, "flag8thDown"},
    {0xE242, "flag16thUp"},
    {0xE243, "flag16thDown"},
    {0xE244, "flag32ndUp"},
    {0xE245, "flag32ndDown"},
    {0xE246, "flag64thUp"},
    {0xE247, "flag64thDown"},
    {0xE260, "accidentalFlat"},
    {0xE261, "accidentalNatural"},
    {0xE262, "accidentalSharp"},
    {0xE263, "accidentalDoubleSharp"},
    {0xE264, "accidentalDoubleFlat"},
    {0xE4A0, "articAccentAbove"},
    {0xE4A1, "articAccentBelow"},
    {0xE4A2, "articStaccatoAbove"},
    {0xE4A3, "articStaccatoBelow"},
    {0xE4A4, "articTenutoAbove"},
    {0xE4A5, "articTenutoBelow"},
    {0xE4AC, "articMarcatoAbove"},
    {0xE4AD, "articMarcatoBelow"},
    {0xE4C0, "fermataAbove"},
    {0xE4C1, "fermataBelow"},
    {0xE4E2, "restDoubleWhole"},
    {0xE4E3, "restWhole"},
    {0xE4E4, "restHalf"},
    {0xE4E5, "restQuarter"},
    {0xE4E6, "rest8th"},
    {0xE4E7, "rest16th"},
    {0xE4E8, "rest32nd"},
    {0xE4E9, "rest64th"},
    {0xE520, "dynamicPiano"},
    {0xE521, "dynamicMezzo"},
    {0xE522, "dynamicForte"},
    {0xE523, "dynamicRinforzando"},
    {0xE524, "dynamicSforzando"},
    {0xE525, "dynamicZ"},
    {0xE880, "tuplet0"},
    {0xE881, "tuplet1"},
    {0xE882, "tuplet2"},
    {0xE883, "tuplet3"},
    {0xE884, "tuplet4"},
    {0xE885, "tuplet5"},
    {0xE886, "tuplet6"},
    {0xE887, "tuplet7"},
    {0xE888, "tuplet8"},
    {0xE889, "tuplet9"},
    {0xE043, "repeatDots"},
};

// Metadata coordinates are [x, y] pairs with y up, so y is negated: [1.2, 2.0] becomes (1.2,
// -2.0). A value that is not a two-element array gives (0, 0).
QPointF point(const QJsonValue& v)
{
    const QJsonArray a = v.toArray();
    return a.size() == 2 ? QPointF(a[0].toDouble(), -a[1].toDouble()) : QPointF();
}

} // namespace

const MusicFont& MusicFont::instance()
{
    // Constructed on the first call, and C++ makes this initialisation thread-safe. A failed load
    // is never retried, because the object lives for the whole process; callers check isValid().
    static const MusicFont font;
    return font;
}

MusicFont::MusicFont()
{
    initMusicFontResource();
    QFile fontFile(QStringLiteral(":/tonwick/notation/bravura.otf"));
    QFile metaFile(QStringLiteral(":/tonwick/notation/bravura-metadata.json"));
    // Both files are required. The error message does not tell which one failed to open.
    if (!fontFile.open(QIODevice::ReadOnly) || !metaFile.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("music font resources missing");
        logError("%s", qPrintable(m_error));
        return;
    }
    // Checked only after the files, so a missing resource is reported first. Because the instance
    // is built once, calling instance() before a QGuiApplication exists leaves the font invalid
    // for the rest of the process.
    if (!QGuiApplication::instance()) {
        m_error = QStringLiteral("music font needs a QGuiApplication");
        logError("%s", qPrintable(m_error));
        return;
    }
    // Glyph outlines are taken at a large pixel size for precision and scaled to
    // staff spaces: the em square is four staff spaces.
    const double pixelSize = 400.0;
    // PreferNoHinting keeps the outlines from being snapped to the pixel grid before they are
    // scaled.
    QRawFont raw(fontFile.readAll(), pixelSize, QFont::PreferNoHinting);
    if (!raw.isValid()) {
        m_error = QStringLiteral("music font could not be read");
        logError("%s", qPrintable(m_error));
        return;
    }
    QJsonParseError jerr;
    const QJsonObject meta = QJsonDocument::fromJson(metaFile.readAll(), &jerr).object();
    if (jerr.error != QJsonParseError::NoError) {
        m_error = QStringLiteral("music font metadata unreadable: ") + jerr.errorString();
        logError("%s", qPrintable(m_error));
        return;
    }
    const QJsonObject defaults = meta.value(QLatin1String("engravingDefaults")).toObject();
    // Only numeric defaults are kept; entries holding arrays or strings are skipped.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        if (it.value().isDouble())
            m_engraving.insert(it.key(), it.value().toDouble());
    const QJsonObject bboxes = meta.value(QLatin1String("glyphBBoxes")).toObject();
    const QJsonObject anchors = meta.value(QLatin1String("glyphsWithAnchors")).toObject();

    QTransform toSpaces;
    // The factor is 4 / 400 = 0.01, so one em of 400 px becomes 4 staff spaces. QRawFont paths
    // already have y pointing down, so no flip is needed here.
    toSpaces.scale(4.0 / pixelSize, 4.0 / pixelSize);
    for (const NamedGlyph& g : kGlyphNames) {
        Glyph glyph;
        const QString text(QChar(ushort(g.cp)));
        const QVector<quint32> ids = raw.glyphIndexesForString(text);
        // Glyph index 0 is the font's missing-glyph entry. In that case the path stays empty, and
        // the bbox comes only from the metadata.
        if (!ids.isEmpty() && ids[0] != 0)
            glyph.path = toSpaces.map(raw.pathForGlyph(ids[0]));
        const QJsonObject box = bboxes.value(QLatin1String(g.name)).toObject();
        if (!box.isEmpty()) {
            const QPointF ne = point(box.value(QLatin1String("bBoxNE")));
            const QPointF sw = point(box.value(QLatin1String("bBoxSW")));
            // NE is the top-right corner and SW the bottom-left. After the y flip, NE has the
            // smaller y, so the rectangle is normalised. Example: NE (1.2, 2.0) becomes (1.2,
            // -2.0) and SW (0, -0.5) becomes (0, 0.5), giving x 0..1.2 and y -2..0.5.
            glyph.bbox = QRectF(QPointF(sw.x(), ne.y()), QPointF(ne.x(), sw.y()));
        } else {
            // The path is already in staff spaces. An empty path gives a null rectangle.
            glyph.bbox = glyph.path.boundingRect();
        }
        const QJsonObject a = anchors.value(QLatin1String(g.name)).toObject();
        for (auto it = a.begin(); it != a.end(); ++it)
            glyph.anchors.insert(it.key(), point(it.value()));
        m_glyphs.insert(g.cp, glyph);
    }
    // Set only after every step above has succeeded.
    m_valid = true;
    logDebug("music font loaded: %d glyphs", m_glyphs.size());
}

QPainterPath MusicFont::path(char16_t codePoint) const
{
    auto it = m_glyphs.constFind(codePoint);
    // An unknown code point, or a font that failed to load (m_glyphs stays empty), gives an empty
    // path.
    return it == m_glyphs.constEnd() ? QPainterPath() : it->path;
}

QRectF MusicFont::bbox(char16_t codePoint) const
{
    auto it = m_glyphs.constFind(codePoint);
    return it == m_glyphs.constEnd() ? QRectF() : it->bbox;
}

QPointF MusicFont::anchor(char16_t codePoint, const char* name) const
{
    auto it = m_glyphs.constFind(codePoint);
    // QHash::value returns (0, 0) for an anchor name the glyph lacks, which cannot be told apart
    // from a real anchor at the origin.
    return it == m_glyphs.constEnd() ? QPointF() : it->anchors.value(QLatin1String(name));
}

double MusicFont::engraving(const char* key, double fallback) const
{
    // Keys are read as Latin-1. When the metadata was never read, every call returns the fallback.
    return m_engraving.value(QLatin1String(key), fallback);
}

} // namespace gmn
