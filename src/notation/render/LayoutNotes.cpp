// Engraving of note groups (heads, stems, accidentals, articulations) and beams.
#include "notation/render/LayoutContext.h"

#include <algorithm>

namespace gmn {
namespace layout {

void Engraver::engraveGroup(Group& g, double top, const StaffInfo& st, std::vector<GrItem>& out)
{
    if (g.empty)
        return;
    const double scale = g.grace ? 0.65 : 1.0;
    const double x = g.x;
    g.headRect.assign(g.events.size(), QRectF());
    g.headX0.assign(g.events.size(), x);
    const QColor groupColor = g.color.empty() ? QColor() : g.color[0];

    if (g.rest) {
        char16_t r = glyph::RestQuarter;
        int pos = 4;
        const Rational b = g.dd.base;
        if (b >= Rational(2)) { r = glyph::RestDoubleWhole; pos = 5; }
        else if (b >= Rational(1)) { r = glyph::RestWhole; pos = 6; }
        else if (b >= Rational(1, 2)) { r = glyph::RestHalf; pos = 4; }
        else if (b >= Rational(1, 4)) r = glyph::RestQuarter;
        else r = char16_t(glyph::Rest8th + std::min(4, g.flags - 1));
        if (st.lines == 1 && b >= Rational(1))
            pos = 6;
        pos += g.restShift;
        const double y = yOf(top, pos);
        glyphItem(out, r, x, y, groupColor, scale);
        QRectF bb = m_font.bbox(r);
        g.headRect[0] = QRectF(x + bb.left() * SP, y + bb.top() * SP, bb.width() * SP, bb.height() * SP);
        if (g.dots) {
            double dx = x + bb.right() * SP + 0.4 * SP;
            for (int d = 0; d < g.dots; ++d, dx += 0.5 * SP)
                glyphItem(out, glyph::AugmentationDot, dx, yOf(top, 5), groupColor);
        }
        return;
    }

    // Notehead and stem direction.
    char16_t head = glyph::NoteheadBlack;
    if (g.dd.base >= Rational(2)) head = glyph::NoteheadDoubleWhole;
    else if (g.dd.base >= Rational(1)) head = glyph::NoteheadWhole;
    else if (g.dd.base >= Rational(1, 2)) head = glyph::NoteheadHalf;
    const double headW = glyphWidth(head, scale);
    const bool hasStem = g.dd.base < Rational(1) && !g.stemless;
    if (g.beam < 0) {
        if (g.forcedStem)
            g.up = g.forcedStem > 0;
        else {
            const int lo = g.pos.front(), hi = g.pos.back();
            g.up = (4 - lo) > (hi - 4);
        }
    }
    // Seconds in chords: the upper note of a second goes right of an up stem,
    // the lower one left of a down stem.
    std::vector<int> side(g.pos.size(), 0);
    if (g.up) {
        for (size_t k = 1; k < g.pos.size(); ++k)
            if (g.pos[k] - g.pos[k - 1] <= 1 && side[k - 1] == 0)
                side[k] = 1;
    } else {
        for (size_t k = g.pos.size() - 1; k-- > 0;)
            if (g.pos[k + 1] - g.pos[k] <= 1 && side[k + 1] == 0)
                side[k] = -1;
    }
    const double stemW = m_font.engraving("stemThickness", 0.12) * SP;
    const QPointF upAnchor = m_font.anchor(glyph::NoteheadBlack, "stemUpSE") * SP * scale;
    const QPointF downAnchor = m_font.anchor(glyph::NoteheadBlack, "stemDownNW") * SP * scale;
    const double headStemX = g.up ? x + upAnchor.x() - stemW / 2 : x + downAnchor.x() + stemW / 2;

    // Ledger lines.
    const double ledgerExt = m_font.engraving("legerLineExtension", 0.4) * SP * scale;
    const double ledgerT = m_font.engraving("legerLineThickness", 0.16) * SP;
    if (st.lines == 5) {
        const int lo = g.pos.front(), hi = g.pos.back();
        double lx0 = x, lx1 = x + headW;
        for (size_t k = 0; k < side.size(); ++k) {
            if (side[k] > 0) lx1 = x + 2 * headW - stemW;
            if (side[k] < 0) lx0 = x - headW + stemW;
        }
        for (int p = -2; p >= lo; p -= 2)
            lineItem(out, QPointF(lx0 - ledgerExt, yOf(top, p)), QPointF(lx1 + ledgerExt, yOf(top, p)), ledgerT, st.color);
        for (int p = 10; p <= hi; p += 2)
            lineItem(out, QPointF(lx0 - ledgerExt, yOf(top, p)), QPointF(lx1 + ledgerExt, yOf(top, p)), ledgerT, st.color);
    }

    // Heads, accidentals, dots.
    int accColumn = 0;
    std::vector<std::pair<int, int>> placed; // pos, column
    for (size_t k = g.pos.size(); k-- > 0;) {
        const double hx = side[k] > 0 ? x + headW - stemW : side[k] < 0 ? x - headW + stemW : x;
        const double y = yOf(top, g.pos[k]);
        const QColor c = g.color[k];
        glyphItem(out, g.headX ? char16_t(glyph::NoteheadXBlack) : head, hx, y, c, scale);
        g.headX0[k] = hx;
        const QRectF bb = m_font.bbox(head);
        g.headRect[k] = QRectF(hx + bb.left() * SP * scale, y + bb.top() * SP * scale, bb.width() * SP * scale,
                               bb.height() * SP * scale);
        if (g.acc[k] != kNoAccidental) {
            // Stagger accidentals that would collide (less than three spaces apart).
            int col = 0;
            for (bool clash = true; clash && col < 6;) {
                clash = false;
                for (const auto& pc : placed)
                    if (pc.second == col && std::abs(pc.first - g.pos[k]) < 6)
                        clash = true;
                if (clash)
                    ++col;
            }
            placed.push_back({ g.pos[k], col });
            accColumn = std::max(accColumn, col);
            const char16_t a = accidentalGlyph(g.acc[k]);
            const double leftmost = std::min(x, hx);
            glyphItem(out, a, leftmost - 0.2 * SP * scale - glyphWidth(a, scale) - col * 1.1 * SP * scale, y, c, scale);
        }
        if (g.dots) {
            const int dp = (g.pos[k] % 2 == 0) ? g.pos[k] + 1 : g.pos[k];
            double dx = x + headW * (std::count(side.begin(), side.end(), 1) ? 2 : 1) + 0.35 * SP;
            if (g.up && g.flags && g.beam < 0)
                dx += 0.7 * SP;
            for (int d = 0; d < g.dots; ++d, dx += 0.5 * SP)
                glyphItem(out, glyph::AugmentationDot, dx, yOf(top, dp), c, scale);
        }
    }

    // Stem and flag (beamed stems are drawn with their beam).
    const double lowY = yOf(top, g.pos.front()), highY = yOf(top, g.pos.back());
    g.stemX = headStemX;
    if (hasStem) {
        double len = 3.5 * SP * scale;
        if (g.flags >= 2 && g.beam < 0)
            len += (g.flags - 1) * 0.5 * SP;
        if (g.up) {
            double tip = highY - len;
            if (!g.grace)
                tip = std::min(tip, yOf(top, 4));
            g.stemBottom = lowY + upAnchor.y();
            g.stemTop = tip;
        } else {
            double tip = lowY + len;
            if (!g.grace)
                tip = std::max(tip, yOf(top, 4));
            g.stemTop = highY + downAnchor.y();
            g.stemBottom = tip;
        }
        if (g.beam < 0) {
            lineItem(out, QPointF(g.stemX, g.stemBottom), QPointF(g.stemX, g.stemTop), stemW, groupColor);
            if (g.flags > 0) {
                const int level = std::min(4, g.flags) - 1;
                if (g.up)
                    glyphItem(out, char16_t(glyph::Flag8thUp + 2 * level), g.stemX - stemW / 2, g.stemTop, groupColor, scale);
                else
                    glyphItem(out, char16_t(glyph::Flag8thDown + 2 * level), g.stemX - stemW / 2, g.stemBottom, groupColor, scale);
            }
            if (g.grace && g.flags > 0) {
                // The slash of a grace note.
                const QPointF a(g.stemX - 0.6 * SP, g.stemTop + 1.8 * SP);
                lineItem(out, a, a + QPointF(1.4 * SP, -1.0 * SP), stemW, groupColor);
            }
        }
    }

    // Articulations: on the notehead side, fermatas above.
    double aboveY = std::min(highY - SP, yOf(top, 9));
    double belowY = std::max(lowY + SP, yOf(top, -1));
    for (char16_t a : g.articulations) {
        const bool fermata = a == glyph::FermataAbove;
        const bool above = fermata || !g.up;
        char16_t gl = above ? a : char16_t(a + 1);
        const QRectF bb = m_font.bbox(gl);
        const double cx = x + headW / 2 - bb.width() * SP / 2 - bb.left() * SP;
        if (above) {
            double y = (fermata ? std::min(aboveY, (hasStem && g.up ? g.stemTop : highY) - 0.8 * SP) : highY - 1.0 * SP);
            y = std::min(y, aboveY);
            if (!fermata && st.lines == 5 && g.pos.back() < 8 && g.pos.back() % 2 == 0)
                y -= 0.0;
            glyphItem(out, gl, cx, y - bb.bottom() * SP, groupColor);
            aboveY = y - bb.height() * SP - 0.3 * SP;
        } else {
            double y = std::max(belowY, lowY + 1.0 * SP);
            glyphItem(out, gl, cx, y - bb.top() * SP, groupColor);
            belowY = y + bb.height() * SP + 0.3 * SP;
        }
    }
    if (!g.dynamic.isEmpty()) {
        double dx = x - 0.4 * SP;
        const double y = std::max(yOf(top, -5), (hasStem && !g.up ? g.stemBottom : lowY) + 2.5 * SP);
        for (QChar ch : g.dynamic) {
            char16_t gl = 0;
            switch (ch.toLatin1()) {
            case 'p': gl = glyph::DynamicP; break;
            case 'm': gl = glyph::DynamicM; break;
            case 'f': gl = glyph::DynamicF; break;
            case 'r': gl = glyph::DynamicR; break;
            case 's': gl = glyph::DynamicS; break;
            case 'z': gl = glyph::DynamicZ; break;
            default: break;
            }
            if (!gl)
                continue;
            glyphItem(out, gl, dx, y, groupColor);
            dx += glyphWidth(gl) + 0.05 * SP;
        }
    }
}

void Engraver::engraveBeam(const Beam& b, std::vector<int> members, double top, std::vector<GrItem>& out)
{
    if (members.size() < 2)
        return;
    // Direction: the note farthest from the middle line decides.
    int lo = 1000, hi = -1000, forced = 0;
    for (int gi : members) {
        const Group& g = m_groups[size_t(gi)];
        lo = std::min(lo, g.pos.front());
        hi = std::max(hi, g.pos.back());
        if (g.forcedStem)
            forced = g.forcedStem;
    }
    const bool up = forced ? forced > 0 : (4 - lo) > (hi - 4);
    const double stemW = m_font.engraving("stemThickness", 0.12) * SP;
    const double beamT = m_font.engraving("beamThickness", 0.5) * SP;
    const double beamGap = m_font.engraving("beamSpacing", 0.25) * SP;
    const QPointF upAnchor = m_font.anchor(glyph::NoteheadBlack, "stemUpSE") * SP;
    const QPointF downAnchor = m_font.anchor(glyph::NoteheadBlack, "stemDownNW") * SP;
    std::vector<double> sx, tipNatural, headEnd;
    int maxFlags = 1;
    for (int gi : members) {
        Group& g = m_groups[size_t(gi)];
        g.up = up;
        const double lowY = yOf(top, g.pos.front()), highY = yOf(top, g.pos.back());
        g.stemX = up ? g.x + upAnchor.x() - stemW / 2 : g.x + downAnchor.x() + stemW / 2;
        sx.push_back(g.stemX);
        tipNatural.push_back(up ? highY - 3.5 * SP : lowY + 3.5 * SP);
        headEnd.push_back(up ? lowY + upAnchor.y() : highY + downAnchor.y());
        maxFlags = std::max(maxFlags, g.flags);
    }
    const size_t n = members.size();
    double slope = (sx.back() - sx.front()) > 1e-6
        ? (tipNatural.back() - tipNatural.front()) / (sx.back() - sx.front()) : 0;
    const double maxRise = (sx.back() - sx.front() < 6 * SP ? 0.5 : 1.0) * SP;
    const double rise = std::clamp(slope * (sx.back() - sx.front()), -maxRise, maxRise);
    slope = (sx.back() - sx.front()) > 1e-6 ? rise / (sx.back() - sx.front()) : 0;
    // Place the beam so every stem keeps its natural length at least; extra
    // beams make room for themselves.
    const double extra = (maxFlags - 1) * (beamT + beamGap);
    double offset = up ? 1e18 : -1e18;
    for (size_t k = 0; k < n; ++k) {
        const double need = tipNatural[k] + (up ? -extra : extra) - slope * (sx[k] - sx[0]);
        offset = up ? std::min(offset, need) : std::max(offset, need);
    }
    // Beams far from the staff are pulled to the middle line.
    const double mid = yOf(top, 4);
    if (up && offset > mid && false)
        offset = mid;
    auto beamY = [&](double xx) { return offset + slope * (xx - sx[0]); };
    const QColor c = b.color;
    for (size_t k = 0; k < n; ++k) {
        Group& g = m_groups[size_t(members[k])];
        const double tip = beamY(sx[k]);
        if (up) { g.stemTop = tip; g.stemBottom = headEnd[k]; }
        else { g.stemTop = headEnd[k]; g.stemBottom = tip; }
        lineItem(out, QPointF(sx[k], headEnd[k]), QPointF(sx[k], tip), stemW,
                 g.color.empty() ? c : (c.isValid() ? c : g.color[0]));
    }
    auto band = [&](double xa, double xb, int level) {
        const double d = level * (beamT + beamGap) * (up ? 1 : -1);
        const double ya = beamY(xa) + d, yb = beamY(xb) + d;
        const double t = up ? beamT : -beamT;
        QPainterPath p;
        p.moveTo(xa, ya);
        p.lineTo(xb, yb);
        p.lineTo(xb, yb + t);
        p.lineTo(xa, ya + t);
        p.closeSubpath();
        GrItem it;
        it.kind = GrItem::Shape;
        it.shape = p;
        it.color = c.isValid() ? c : m_groups[size_t(members[0])].color[0];
        out.push_back(it);
    };
    const double half = stemW / 2;
    band(sx.front() - half, sx.back() + half, 0);
    for (int level = 1; level < maxFlags; ++level) {
        size_t k = 0;
        while (k < n) {
            if (m_groups[size_t(members[k])].flags <= level) {
                ++k;
                continue;
            }
            size_t e = k;
            while (e + 1 < n && m_groups[size_t(members[e + 1])].flags > level)
                ++e;
            if (e > k) {
                band(sx[k] - half, sx[e] + half, level);
            } else {
                // A lone short note gets a stub pointing into the group.
                const double stub = 1.1 * SP;
                // After a dotted note the stub points back to it (dotted rhythm).
                const bool afterDotted = k > 0 && m_groups[size_t(members[k - 1])].dots > 0;
                if (k + 1 < n && !afterDotted)
                    band(sx[k] - half, sx[k] + stub, level);
                else
                    band(sx[k] - stub, sx[k] + half, level);
            }
            k = e + 1;
        }
    }
}

} // namespace layout
} // namespace gmn
