#pragma once
// The SMuFL music font (Bravura) and its metadata, loaded once from the program's
// resources. Every measure here is in staff spaces with y pointing down, the way
// the layout and QPainter use it (the metadata's y axis points up).
#include <QHash>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace gmn {

namespace glyph {
// SMuFL code points used by the engraver.
enum : char16_t {
    GClef = 0xE050,
    CClef = 0xE05C,
    FClef = 0xE062,
    PercussionClef = 0xE069,
    TimeSig0 = 0xE080,
    TimeSigCommon = 0xE08A,
    TimeSigCut = 0xE08B,
    TimeSigPlus = 0xE08C,
    NoteheadDoubleWhole = 0xE0A0,
    NoteheadWhole = 0xE0A2,
    NoteheadHalf = 0xE0A3,
    NoteheadBlack = 0xE0A4,
    NoteheadXBlack = 0xE0A9,
    AugmentationDot = 0xE1E7,
    Flag8thUp = 0xE240,
    Flag8thDown = 0xE241, // +2 per further flag
    AccidentalFlat = 0xE260,
    AccidentalNatural = 0xE261,
    AccidentalSharp = 0xE262,
    AccidentalDoubleSharp = 0xE263,
    AccidentalDoubleFlat = 0xE264,
    ArticAccentAbove = 0xE4A0,
    ArticStaccatoAbove = 0xE4A2,
    ArticTenutoAbove = 0xE4A4,
    ArticMarcatoAbove = 0xE4AC,
    FermataAbove = 0xE4C0,
    RestDoubleWhole = 0xE4E2,
    RestWhole = 0xE4E3,
    RestHalf = 0xE4E4,
    RestQuarter = 0xE4E5,
    Rest8th = 0xE4E6, // +1 per further flag
    DynamicP = 0xE520,
    DynamicM = 0xE521,
    DynamicF = 0xE522,
    DynamicR = 0xE523,
    DynamicS = 0xE524,
    DynamicZ = 0xE525,
    Tuplet0 = 0xE880,
    RepeatDots = 0xE043,
};
} // namespace glyph

class MusicFont {
public:
    // The process-wide font, loaded on first use. Needs a QGuiApplication.
    static const MusicFont& instance();

    bool isValid() const { return m_valid; }
    QString error() const { return m_error; }

    // Outline of a glyph with its origin at (0, 0), one staff space = 1.
    QPainterPath path(char16_t codePoint) const;
    // Bounding box from the metadata (staff spaces, y down); the path's bounds when absent.
    QRectF bbox(char16_t codePoint) const;
    // Anchor of a glyph ("stemUpSE" ...), y down; (0, 0) when the glyph has none.
    QPointF anchor(char16_t codePoint, const char* name) const;
    // Engraving default ("stemThickness" ...) in staff spaces, `fallback` when absent.
    double engraving(const char* key, double fallback) const;

private:
    MusicFont();
    bool m_valid = false;
    QString m_error;
    struct Glyph {
        QPainterPath path;
        QRectF bbox;
        QHash<QString, QPointF> anchors;
    };
    mutable QHash<char16_t, Glyph> m_glyphs; // filled at load for every code point we use
    QHash<QString, double> m_engraving;
};

} // namespace gmn
