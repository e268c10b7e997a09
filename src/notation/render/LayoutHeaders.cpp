// Staff headers (clef, key, meter) and changes within a system: measured and drawn.
#include "notation/render/LayoutContext.h"

#include <algorithm>

namespace gmn {
namespace layout {

double Engraver::changeWidth(const StaffChange& ch) const
{
    switch (ch.kind) {
    case 0: return ch.clef.visible ? glyphWidth(glyph::GClef, 0.8) + 0.6 * SP : 0;
    case 1: return std::abs(ch.key) * 1.0 * SP + 0.8 * SP;
    default: return meterWidth(ch.meter) + 1.0 * SP;
    }
}

bool Engraver::meterChangeAt(const Rational& date) const
{
    for (const StaffInfo& st : m_staves)
        for (const StaffChange& ch : st.changes)
            if (ch.kind == 2 && ch.date == date)
                return true;
    return false;
}

double Engraver::meterWidth(const Meter& m) const
{
    if (!m.valid)
        return 0;
    if (m.symbol)
        return glyphWidth(glyph::TimeSigCommon);
    auto digits = [&](int v) {
        double w = 0;
        for (QChar c : QString::number(v))
            w += glyphWidth(char16_t(glyph::TimeSig0 + c.digitValue()));
        return w;
    };
    double num = 0;
    for (size_t i = 0; i < m.numerators.size(); ++i)
        num += digits(m.numerators[i]) + (i ? glyphWidth(glyph::TimeSigPlus) : 0.0);
    return std::max(num, digits(m.denominator));
}

// The clef and key in force on a staff at `date`, and the meter written there (at the start or
// where it changes).
Engraver::HeaderState Engraver::headerStateAt(const StaffInfo& st, const Rational& date)
{
    HeaderState h;
    for (const StaffChange& ch : st.changes) {
        if (!(ch.date <= date))
            continue;
        if (ch.kind == 0) h.clef = ch.clef;
        else if (ch.kind == 1) h.key = ch.key;
        else if (ch.date.isZero() || ch.date == date) h.meter = ch.meter;
    }
    return h;
}

double Engraver::headerWidth(int staff, const Rational& date, bool withMeter) const
{
    const StaffInfo& st = m_staves[size_t(staff)];
    const HeaderState h = headerStateAt(st, date);
    const Clef& clef = h.clef;
    const int key = h.key;
    const Meter& meter = h.meter;
    double w = 0.8 * SP;
    if (clef.visible)
        w += glyphWidth(clef.letter == 'f' ? glyph::FClef : glyph::GClef) + 1.0 * SP;
    if (key && clef.letter != 'p')
        w += std::abs(key) * 1.0 * SP + 0.6 * SP;
    if (withMeter && meter.valid)
        w += meterWidth(meter) + 1.0 * SP;
    return w + 0.8 * SP;
}

double Engraver::drawHeader(int staff, const Rational& date, bool withMeter, double x, double top,
                            std::vector<GrItem>& out)
{
    const StaffInfo& st = m_staves[size_t(staff)];
    const HeaderState h = headerStateAt(st, date);
    const Clef& clef = h.clef;
    const int key = h.key;
    const Meter& meter = h.meter;
    x += 0.8 * SP;
    const QColor c = st.color;
    if (clef.visible) {
        char16_t g = glyph::GClef;
        int pos = 2 * (clef.line - 1);
        if (clef.letter == 'f') g = glyph::FClef;
        else if (clef.letter == 'c') g = glyph::CClef;
        else if (clef.letter == 'p') { g = glyph::PercussionClef; pos = 4; }
        if (st.lines == 1)
            pos = 4;
        glyphItem(out, g, x, yOf(top, pos), c);
        x += glyphWidth(g) + 1.0 * SP;
    }
    if (key && clef.letter != 'p' && st.lines == 5) {
        const char16_t g = key > 0 ? glyph::AccidentalSharp : glyph::AccidentalFlat;
        for (int p : keySignaturePositions(key, clef)) {
            glyphItem(out, g, x, yOf(top, p), c);
            x += 1.0 * SP;
        }
        x += 0.6 * SP;
    }
    if (withMeter && meter.valid) {
        StaffChange ch;
        ch.kind = 2;
        ch.meter = meter;
        drawChange(staff, ch, x, top, out);
        x += meterWidth(meter) + 1.0 * SP;
    }
    return x + 0.8 * SP;
}

void Engraver::drawChange(int staff, const StaffChange& ch, double x, double top, std::vector<GrItem>& out)
{
    const StaffInfo& st = m_staves[size_t(staff)];
    const QColor c = st.color;
    if (ch.kind == 0) {
        if (!ch.clef.visible)
            return;
        char16_t g = ch.clef.letter == 'f' ? glyph::FClef : ch.clef.letter == 'c' ? glyph::CClef
                   : ch.clef.letter == 'p' ? glyph::PercussionClef : glyph::GClef;
        const int pos = ch.clef.letter == 'p' || st.lines == 1 ? 4 : 2 * (ch.clef.line - 1);
        glyphItem(out, g, x, yOf(top, pos), c, 0.8);
    } else if (ch.kind == 1) {
        const Clef clef = st.clefAt(ch.date);
        const char16_t g = ch.key > 0 ? glyph::AccidentalSharp : glyph::AccidentalFlat;
        for (int p : keySignaturePositions(ch.key, clef)) {
            glyphItem(out, g, x, yOf(top, p), c);
            x += 1.0 * SP;
        }
    } else if (ch.meter.valid) {
        const Meter& m = ch.meter;
        const double mid = st.lines == 1 ? yOf(top, 4) : yOf(top, 4);
        if (m.symbol) {
            glyphItem(out, m.symbol == 1 ? glyph::TimeSigCommon : glyph::TimeSigCut, x, mid, c);
            return;
        }
        // Numerator above the middle line, denominator below, centred on each other.
        QString num;
        for (size_t i = 0; i < m.numerators.size(); ++i)
            num += (i ? QStringLiteral("+") : QString()) + QString::number(m.numerators[i]);
        const QString den = QString::number(m.denominator);
        auto digitsWidth = [&](const QString& s) {
            double w = 0;
            for (QChar ch2 : s)
                w += glyphWidth(ch2 == QLatin1Char('+') ? char16_t(glyph::TimeSigPlus)
                                                        : char16_t(glyph::TimeSig0 + ch2.digitValue()));
            return w;
        };
        const double wn = digitsWidth(num), wd = digitsWidth(den), w = std::max(wn, wd);
        auto draw = [&](const QString& s, double width, double y) {
            double xx = x + (w - width) / 2;
            for (QChar ch2 : s) {
                const char16_t g = ch2 == QLatin1Char('+') ? char16_t(glyph::TimeSigPlus)
                                                          : char16_t(glyph::TimeSig0 + ch2.digitValue());
                glyphItem(out, g, xx, y, c);
                xx += glyphWidth(g);
            }
        };
        draw(num, wn, mid - SP);
        draw(den, wd, mid + SP);
    }
}

} // namespace layout
} // namespace gmn
