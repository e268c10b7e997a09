// Staff headers (clef, key and meter at the start of a system) and the changes of clef, key
// and meter within a system: measured for the spacing and drawn in the engraving.
#include "notation/render/LayoutContext.h"

#include <algorithm>

namespace gmn {
namespace layout {

namespace {

// The clef and key in force on a staff at `date`, and the meter written there (at the start or
// where it changes).
struct HeaderState {
    Clef clef;
    // Fifths; 0 (no accidentals) until a key change at or before the date sets it.
    int key = 0;
    // Left invalid unless a meter change lies at date zero or exactly at the date, so the header
    // then shows no meter.
    Meter meter;
};

// Applies every change dated at or before `date` in vector order, so a later entry overrides an
// earlier one of the same kind. The result is the state at `date` only if `changes` is in date
// order.
HeaderState headerStateAt(const StaffInfo& staff, const Rational& date)
{
    HeaderState state;
    for (const StaffChange& change : staff.changes) {
        if (!(change.date <= date))
            continue;
        switch (change.kind) {
        case StaffChangeKind::Clef:
            state.clef = change.clef;
            break;
        case StaffChangeKind::Key:
            state.key = change.key;
            break;
        case StaffChangeKind::Meter:
            // Unlike clef and key, a meter is taken only from a change at the very start or one
            // exactly at `date`.
            if (change.date.isZero() || change.date == date)
                state.meter = change.meter;
            break;
        }
    }
    return state;
}

// F, C and percussion have their own glyphs; G falls through to the G clef.
char16_t clefGlyph(ClefSign sign)
{
    switch (sign) {
    case ClefSign::F: return glyph::FClef;
    case ClefSign::C: return glyph::CClef;
    case ClefSign::Percussion: return glyph::PercussionClef;
    case ClefSign::G: break;
    }
    return glyph::GClef;
}

// Expects a decimal digit or '+'. Digits index from TimeSig0, so the digit glyphs must be
// consecutive: '7' gives TimeSig0 + 7.
char16_t meterDigitGlyph(QChar digit)
{
    return digit == QLatin1Char('+') ? char16_t(glyph::TimeSigPlus) : char16_t(glyph::TimeSig0 + digit.digitValue());
}

} // namespace

// Space a change takes inside a system. Clefs are measured as a G clef at 0.8 scale, the scale
// drawStaffChange draws them at, and an invisible clef takes none. A key takes one space per
// accidental plus 0.8 space, e.g. -3 gives 3.8 spaces, and 0 still gives 0.8. A meter adds one
// space to meterWidth, so an invalid meter still takes one space.
double staffChangeWidth(const LayoutContext& context, const StaffChange& change)
{
    switch (change.kind) {
    case StaffChangeKind::Clef:
        return change.clef.visible ? context.glyphWidth(glyph::GClef, 0.8) + 0.6 * kSpace : 0;
    case StaffChangeKind::Key:
        return std::abs(change.key) * 1.0 * kSpace + 0.8 * kSpace;
    case StaffChangeKind::Meter:
        break;
    }
    return meterWidth(context, change.meter) + 1.0 * kSpace;
}

// Checks every staff, so one staff's meter change counts for the whole system at that date.
bool meterChangeAt(const LayoutContext& context, const Rational& date)
{
    for (const StaffInfo& staff : context.staves)
        for (const StaffChange& change : staff.changes)
            if (change.kind == StaffChangeKind::Meter && change.date == date)
                return true;
    return false;
}

// Common and cut time are both measured with the common-time glyph. For digits the result is the
// wider of numerator and denominator, matching the centring in drawStaffChange.
double meterWidth(const LayoutContext& context, const Meter& meter)
{
    if (!meter.valid)
        return 0;
    if (meter.symbol != MeterSymbol::Digits)
        return context.glyphWidth(glyph::TimeSigCommon);
    auto digitsWidth = [&](int value) {
        double width = 0;
        for (QChar digit : QString::number(value))
            width += context.glyphWidth(meterDigitGlyph(digit));
        return width;
    };
    double numerator = 0;
    for (size_t i = 0; i < meter.numerators.size(); ++i)
        numerator += digitsWidth(meter.numerators[i]) + (i ? context.glyphWidth(glyph::TimeSigPlus) : 0.0);
    return std::max(numerator, digitsWidth(meter.denominator));
}

// Padding of 0.8 space on both sides. The clef is measured with the F clef glyph for F and with
// the G clef glyph for every other sign. Example: treble clef, key 2, no meter gives the G clef
// width plus 0.8 + 1 + 2 + 0.6 + 0.8 = 5.2 spaces.
double headerWidth(const LayoutContext& context, int staff, const Rational& date, bool withMeter)
{
    const HeaderState header = headerStateAt(context.staves[size_t(staff)], date);
    double width = 0.8 * kSpace;
    if (header.clef.visible)
        width += context.glyphWidth(header.clef.sign == ClefSign::F ? glyph::FClef : glyph::GClef) + 1.0 * kSpace;
    if (header.key && header.clef.sign != ClefSign::Percussion)
        width += std::abs(header.key) * 1.0 * kSpace + 0.6 * kSpace;
    if (withMeter && header.meter.valid)
        width += meterWidth(context, header.meter) + 1.0 * kSpace;
    return width + 0.8 * kSpace;
}

// The widest staff header sets the width for all staves, so their notes start at one x; 0 when
// there are no staves.
double systemHeaderWidth(const LayoutContext& context, const Rational& date, bool withMeter)
{
    double width = 0;
    for (size_t s = 0; s < context.staves.size(); ++s)
        width = std::max(width, headerWidth(context, int(s), date, withMeter));
    return width;
}

// Draws clef, key and (if `withMeter`) meter from `x` and returns the x after the header, trailing
// padding included.
double drawHeader(const LayoutContext& context, int staff, const Rational& date, bool withMeter, double x,
                  double top, std::vector<GrItem>& out)
{
    const StaffInfo& info = context.staves[size_t(staff)];
    const HeaderState header = headerStateAt(info, date);
    const Clef& clef = header.clef;
    x += 0.8 * kSpace;
    const QColor color = info.color;
    if (clef.visible) {
        const char16_t sign = clefGlyph(clef.sign);
        int position = 2 * (clef.line - 1);
        // Percussion clefs and one-line staves centre the clef on the middle position 4.
        if (clef.sign == ClefSign::Percussion || info.lines == 1)
            position = 4;
        context.addGlyph(out, sign, x, LayoutContext::yOf(top, position), color);
        x += context.glyphWidth(sign) + 1.0 * kSpace;
    }
    // Key signatures are drawn only on five-line staves and never after a percussion clef.
    if (header.key && clef.sign != ClefSign::Percussion && info.lines == 5) {
        const char16_t accidental = header.key > 0 ? glyph::AccidentalSharp : glyph::AccidentalFlat;
        for (int position : keySignaturePositions(header.key, clef)) {
            context.addGlyph(out, accidental, x, LayoutContext::yOf(top, position), color);
            x += 1.0 * kSpace;
        }
        x += 0.6 * kSpace;
    }
    if (withMeter && header.meter.valid) {
        // Wraps the meter in a temporary change so headers and meter changes share one drawing
        // routine.
        StaffChange change;
        change.kind = StaffChangeKind::Meter;
        change.meter = header.meter;
        drawStaffChange(context, staff, change, x, top, out);
        x += meterWidth(context, header.meter) + 1.0 * kSpace;
    }
    return x + 0.8 * kSpace;
}

// Draws a change at `x` without advancing it; staffChangeWidth gives the space to reserve. Clefs
// are drawn at 0.8 scale; keys use the staff's clef at the change's date from clefAt, and a key of
// 0 draws nothing.
void drawStaffChange(const LayoutContext& context, int staff, const StaffChange& change, double x, double top,
                     std::vector<GrItem>& out)
{
    const StaffInfo& info = context.staves[size_t(staff)];
    const QColor color = info.color;
    switch (change.kind) {
    case StaffChangeKind::Clef: {
        if (!change.clef.visible)
            return;
        const int position =
            change.clef.sign == ClefSign::Percussion || info.lines == 1 ? 4 : 2 * (change.clef.line - 1);
        context.addGlyph(out, clefGlyph(change.clef.sign), x, LayoutContext::yOf(top, position), color, 0.8);
        return;
    }
    case StaffChangeKind::Key: {
        const Clef clef = info.clefAt(change.date);
        const char16_t accidental = change.key > 0 ? glyph::AccidentalSharp : glyph::AccidentalFlat;
        for (int position : keySignaturePositions(change.key, clef)) {
            context.addGlyph(out, accidental, x, LayoutContext::yOf(top, position), color);
            x += 1.0 * kSpace;
        }
        return;
    }
    case StaffChangeKind::Meter:
        break;
    }
    const Meter& meter = change.meter;
    if (!meter.valid)
        return;
    // Position 4 is the middle line; the common and cut time glyphs sit on it.
    const double middle = LayoutContext::yOf(top, 4);
    if (meter.symbol != MeterSymbol::Digits) {
        context.addGlyph(out, meter.symbol == MeterSymbol::CommonTime ? glyph::TimeSigCommon : glyph::TimeSigCut, x,
                         middle, color);
        return;
    }
    // Numerator above the middle line, denominator below, centred on each other.
    QString numerator;
    for (size_t i = 0; i < meter.numerators.size(); ++i)
        numerator += (i ? QStringLiteral("+") : QString()) + QString::number(meter.numerators[i]);
    const QString denominator = QString::number(meter.denominator);
    auto digitsWidth = [&](const QString& digits) {
        double width = 0;
        for (QChar digit : digits)
            width += context.glyphWidth(meterDigitGlyph(digit));
        return width;
    };
    const double numeratorWidth = digitsWidth(numerator), denominatorWidth = digitsWidth(denominator);
    const double width = std::max(numeratorWidth, denominatorWidth);
    auto draw = [&](const QString& digits, double digitsWidth, double y) {
        // Centres the narrower row: numerator 2 wide over denominator 1 wide starts the
        // denominator 0.5 to the right.
        double at = x + (width - digitsWidth) / 2;
        for (QChar digit : digits) {
            const char16_t sign = meterDigitGlyph(digit);
            context.addGlyph(out, sign, at, y, color);
            at += context.glyphWidth(sign);
        }
    };
    draw(numerator, numeratorWidth, middle - kSpace);
    draw(denominator, denominatorWidth, middle + kSpace);
}

} // namespace layout
} // namespace gmn
