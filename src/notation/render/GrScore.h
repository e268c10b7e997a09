#pragma once
// Graphical representation (GR) of a GMN score: the abstract representation laid
// out into pages of drawing items, with the time-to-rectangle maps of every voice
// and staff. Lengths are layout units: one staff space is 50 units and one staff
// space is 6 pt (about 2.117 mm), as GMN engines lay music out.
#include "notation/ArModel.h"
#include "notation/ArQueries.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <vector>

class QPainter;

namespace gmn {

constexpr double kUnitsPerSpace = 50.0;

double unitsToCm(double units);
double cmToUnits(double cm);

// Page size and margins in layout units.
struct PageFormat {
    double width = 0;
    double height = 0;
    double marginLeft = 0;
    double marginTop = 0;
    double marginRight = 0;
    double marginBottom = 0;
    bool operator==(const PageFormat& o) const;
    bool operator!=(const PageFormat& o) const { return !(*this == o); }
};
// 21 x 29.7 cm with 2 cm margins.
PageFormat defaultPageFormat();

struct LayoutSettings {
    double systemsDistance = 75;  // gap between systems, layout units
    double spring = 1.1;          // horizontal stretch of the natural spacing
    bool optimalPageFill = false; // kept for callers; systems are filled greedily
    bool neighborhoodSpacing = false;
    bool operator==(const LayoutSettings& o) const;
    bool operator!=(const LayoutSettings& o) const { return !(*this == o); }
};

// Error codes of the engine's calls, numbered as GMN engines number them.
enum ErrorCode {
    NoError = 0,
    ErrParse = -1,
    ErrMemory = -2,
    ErrFileAccess = -3,
    ErrUserCancel = -4,
    ErrNoMusicFont = -5,
    ErrNoTextFont = -6,
    ErrBadParameter = -7,
    ErrInvalidHandle = -8,
    ErrNotInitialized = -9,
    ErrActionFailed = -10,
};
QString errorString(int code);

// One drawing item of a page.
struct GrItem {
    enum Kind { Glyph,
                Line,
                Shape,
                Text };
    enum class Align { Left = -1,
                       Centre = 0,
                       Right = 1 }; // of a text on `pos`
    Kind kind = Glyph;
    QColor color; // invalid: drawn in the score colour
    QPointF pos;  // glyph origin / text baseline start
    char16_t glyph = 0;
    double scale = 1.0; // glyph size relative to the staff space
    QLineF line;        // Line: centre line with `thickness`
    double thickness = 0;
    QPainterPath shape; // Shape: filled outline (beams, ties, slurs)
    QString text;
    double textSize = 0; // Text: pixel size in layout units
    bool italic = false;
    Align align = Align::Centre;
};

struct GrMapEntry {
    TimeSegment segment;
    QRectF rect;
};

struct GrPage {
    QSizeF size; // layout units
    std::vector<GrItem> items;
    std::vector<std::vector<GrMapEntry>> voiceMaps; // [voice] in time order
    std::vector<std::vector<GrMapEntry>> staffMaps; // [staff]
};

struct GrScore {
    ArScorePtr ar;
    PageFormat format;
    LayoutSettings settings;
    bool resizedToMusic = true;
    int staffCount = 0;
    std::vector<GrPage> pages;
};
using GrScorePtr = std::shared_ptr<const GrScore>;

// Lays a score out. `format` is the page format before any \pageFormat of the
// text; with `resizePageToMusic` every page is cropped to its music plus the margins.
GrScorePtr layoutScore(const ArScorePtr& ar, const PageFormat& format,
                       const LayoutSettings& settings = LayoutSettings(), bool resizePageToMusic = true);

// Queries. Pages are numbered from 1; voices and staves from 1.
int pageCount(const GrScore& gr);
QSizeF pageSizeUnits(const GrScore& gr, int page); // (0, 0) for a page that does not exist
QSizeF pageSizeMm(const GrScore& gr, int page);
Rational grDuration(const GrScore& gr);
// Maps of page `page` drawn into a width x height rectangle (the same fit as drawPage).
// False when the page or voice/staff does not exist.
bool getVoiceMap(const GrScore& gr, int page, double width, double height, int voice,
                 std::vector<GrMapEntry>& out);
bool getStaffMap(const GrScore& gr, int page, double width, double height, int staff,
                 std::vector<GrMapEntry>& out);

// Draws page `page` into `target`: the page is scaled uniformly to fit and placed
// at the rectangle's top-left corner. Items without a colour of their own take
// `scoreColor`.
void drawPage(const GrScore& gr, int page, QPainter& painter, const QRectF& target,
              const QColor& scoreColor = Qt::black);

// Colour of a colour parameter: names ("red"), "#rrggbb", "0xRRGGBB" and
// "0xRRGGBBAA"; invalid when unreadable.
QColor parseColor(const QString& text);

} // namespace gmn

namespace gmn {
// Bounding box of a drawing item in layout units.
QRectF grItemBounds(const GrItem& item);
} // namespace gmn
