// Pass 4 of the layout: engraving each system staff by staff.
#include "notation/render/LayoutContext.h"

#include <algorithm>

namespace gmn {
namespace layout {

// ---------------------------------------------------------------------------
// Pass 4: engraving

void Engraver::curve(std::vector<GrItem>& out, QPointF a, QPointF b, double height, bool above,
                     const QColor& c) const
{
    const double dir = above ? -1 : 1;
    const double mid = m_font.engraving("slurMidpointThickness", 0.22) * SP;
    const double endT = m_font.engraving("slurEndpointThickness", 0.1) * SP;
    const QPointF d = b - a;
    const QPointF c1 = a + QPointF(d.x() * 0.25, d.y() * 0.25 + dir * height);
    const QPointF c2 = a + QPointF(d.x() * 0.75, d.y() * 0.75 + dir * height);
    QPainterPath p;
    p.moveTo(a + QPointF(0, -dir * endT / 2));
    p.cubicTo(c1, c2, b + QPointF(0, -dir * endT / 2));
    p.lineTo(b + QPointF(0, dir * endT / 2));
    p.cubicTo(c2 + QPointF(0, dir * mid), c1 + QPointF(0, dir * mid), a + QPointF(0, dir * endT / 2));
    p.closeSubpath();
    GrItem it;
    it.kind = GrItem::Shape;
    it.shape = p;
    it.color = c;
    out.push_back(it);
}

void Engraver::engraveStaff(int staff, size_t first, size_t last, double x0, double x1, std::vector<GrItem>& out)
{
    const StaffInfo& st = m_staves[size_t(staff)];
    const double top = 0;
    const double lineT = m_font.engraving("staffLineThickness", 0.13) * SP;
    // Staff lines.
    if (st.lines == 1) {
        lineItem(out, QPointF(x0, yOf(top, 4)), QPointF(x1, yOf(top, 4)), lineT, st.color);
    } else {
        const int n = std::clamp(st.lines, 2, 7);
        for (int l = 0; l < n; ++l) {
            const double y = yOf(top, 8 - 2 * l);
            lineItem(out, QPointF(x0, y), QPointF(x1, y), lineT, st.color);
        }
    }
    const double staffTopY = st.lines == 1 ? yOf(top, 4) - SP : yOf(top, 8);
    const double staffBottomY = st.lines == 1 ? yOf(top, 4) + SP : yOf(top, 0);
    // Bars and changes.
    const double thin = m_font.engraving("thinBarlineThickness", 0.16) * SP;
    const double thick = m_font.engraving("thickBarlineThickness", 0.5) * SP;
    const double sep = m_font.engraving("barlineSeparation", 0.4) * SP;
    const double barTop = st.lines == 1 ? yOf(top, 4) - SP : yOf(top, 8);
    const double barBottom = st.lines == 1 ? yOf(top, 4) + SP : yOf(top, 0);
    for (size_t i = first; i <= last; ++i) {
        const Column& c = m_columns[i];
        const bool atStart = i == first;
        if (c.bar != BarType::None && !atStart && st.bars.count(c.date) + (c.bar == BarType::End ? 1 : 0)) {
            BarType type = c.bar;
            auto found = st.bars.find(c.date);
            if (found != st.bars.end())
                type = std::max(found->second, c.bar == BarType::End ? BarType::End : BarType::None);
            const double bx = c.barX;
            auto vline = [&](double xx, double t) {
                lineItem(out, QPointF(xx, barTop - lineT / 2), QPointF(xx, barBottom + lineT / 2), t, st.color);
            };
            switch (type) {
            case BarType::Double:
                vline(bx - sep - thin, thin);
                vline(bx, thin);
                break;
            case BarType::End:
                vline(bx - sep - thin / 2 - thick / 2, thin);
                vline(bx, thick);
                break;
            case BarType::RepeatEnd:
                vline(bx - sep - thin / 2 - thick / 2, thin);
                vline(bx, thick);
                glyphItem(out, glyph::RepeatDots, bx - sep - thick - 1.0 * SP, yOf(top, 0), st.color);
                break;
            case BarType::RepeatBegin:
                vline(bx - thick / 2, thick);
                vline(bx + sep, thin);
                glyphItem(out, glyph::RepeatDots, bx + sep + 0.4 * SP, yOf(top, 0), st.color);
                break;
            default:
                vline(bx, thin);
                break;
            }
        }
        double cx = c.x - c.leftWidth + 0.2 * SP;
        for (const auto& ch : c.changes)
            if (ch.first == staff && !atStart) {
                drawChange(staff, ch.second, cx, top, out);
                cx += changeWidth(ch.second);
            }
    }
    Q_UNUSED(staffTopY);
    Q_UNUSED(staffBottomY);

    // Groups of this staff.
    std::vector<int> mine;
    for (size_t i = first; i <= last; ++i) {
        const Column& c = m_columns[i];
        for (int gi : c.groups)
            if (m_groups[size_t(gi)].staff == staff) {
                Group& g = m_groups[size_t(gi)];
                g.x = c.x;
                // A rest of a whole measure stands in the middle of its measure.
                const bool barBefore = i == first || c.bar != BarType::None;
                const bool barAfter = i + 1 < m_columns.size() && m_columns[i + 1].bar != BarType::None
                    && m_columns[i + 1].barX > c.x;
                if (g.rest && g.dd.base >= Rational(1) && barBefore && barAfter) {
                    const double left = i == first ? c.x - c.leftWidth : c.barX;
                    const double w = glyphWidth(glyph::RestWhole);
                    g.x = std::max(c.x, (left + m_columns[i + 1].barX) / 2 - w / 2);
                }
                mine.push_back(gi);
            }
        // Grace notes stand left of their main note, smaller.
        double gx = c.x - 0.6 * SP;
        for (size_t k = c.graces.size(); k-- > 0;) {
            Group& g = m_groups[size_t(c.graces[k])];
            if (g.staff != staff)
                continue;
            gx -= 1.4 * SP;
            g.x = gx;
            g.forcedStem = 1;
            mine.push_back(c.graces[k]);
        }
    }
    // Beams: the part of each beam inside this system decides its stems first.
    std::set<int> beamsDone;
    std::vector<GrItem> beamItems;
    for (int gi : mine) {
        const int b = m_groups[size_t(gi)].beam;
        if (b < 0 || beamsDone.count(b))
            continue;
        beamsDone.insert(b);
        std::vector<int> members;
        for (int m : m_beams[size_t(b)].groups) {
            const Group& g = m_groups[size_t(m)];
            if (g.column >= int(first) && g.column <= int(last))
                members.push_back(m);
        }
        if (members.size() < 2) {
            for (int m : members)
                m_groups[size_t(m)].beam = -1; // drawn with a flag
            continue;
        }
        engraveBeam(m_beams[size_t(b)], members, top, beamItems);
    }
    for (int gi : mine)
        engraveGroup(m_groups[size_t(gi)], top, st, out);
    out.insert(out.end(), beamItems.begin(), beamItems.end());

    std::set<int> mineSet(mine.begin(), mine.end());
    // Ties.
    for (const Pair& t : m_ties) {
        const bool hasA = mineSet.count(t.a), hasB = mineSet.count(t.b);
        if (!hasA && !hasB)
            continue;
        const Group* a = hasA ? &m_groups[size_t(t.a)] : nullptr;
        const Group* b = hasB ? &m_groups[size_t(t.b)] : nullptr;
        const Group& ref = a ? *a : *b;
        const int member = a ? t.memberA : t.memberB;
        if (size_t(member) >= ref.headRect.size())
            continue;
        const QRectF head = ref.headRect[size_t(member)];
        const bool above = ref.events.size() > 1 ? (member * 2 >= int(ref.events.size())) : !ref.up;
        const double y = head.center().y() + (above ? -0.55 : 0.55) * SP;
        const double xa = a ? head.right() + 0.1 * SP : x0 + 0.5 * SP;
        const double xb = b && size_t(t.memberB) < b->headRect.size() ? b->headRect[size_t(t.memberB)].left() - 0.1 * SP
                                                                      : x1 - 0.3 * SP;
        if (xb - xa < 0.5 * SP)
            continue;
        curve(out, QPointF(xa, y), QPointF(xb, y), std::min(1.0 * SP, 0.3 * SP + (xb - xa) * 0.06), above,
              t.color.isValid() ? t.color : ref.color[size_t(member)]);
    }
    // Slurs, on the side away from the stems.
    for (const Pair& s : m_slurs) {
        const bool hasA = mineSet.count(s.a), hasB = mineSet.count(s.b);
        if (!hasA && !hasB)
            continue;
        const Group& ga = m_groups[size_t(s.a)];
        const Group& gb = m_groups[size_t(s.b)];
        const Group& ref = hasA ? ga : gb;
        const bool above = !ref.up;
        auto endPoint = [&](const Group& g) {
            if (g.headRect.empty())
                return QPointF(g.x, yOf(top, 4));
            const QRectF r = above ? g.headRect.back() : g.headRect.front();
            double y = above ? r.top() - 0.4 * SP : r.bottom() + 0.4 * SP;
            if (above && g.up == false && g.stemTop < y && g.beam < 0 && g.dd.base < Rational(1))
                y = std::min(y, r.top() - 0.4 * SP);
            if (above && g.up)
                y = std::min(y, g.stemTop - 0.5 * SP);
            if (!above && !g.up)
                y = std::max(y, g.stemBottom + 0.5 * SP);
            return QPointF(r.center().x(), y);
        };
        QPointF pa = hasA ? endPoint(ga) : QPointF(x0 + 0.5 * SP, endPoint(gb).y());
        QPointF pb = hasB ? endPoint(gb) : QPointF(x1 - 0.3 * SP, pa.y());
        if (pb.x() - pa.x() < 0.5 * SP)
            continue;
        // Lift over the notes in between.
        double height = std::min(2.0 * SP, 0.6 * SP + (pb.x() - pa.x()) * 0.05);
        for (int gi : mine) {
            const Group& g = m_groups[size_t(gi)];
            if (g.headRect.empty() || g.x <= pa.x() || g.x >= pb.x())
                continue;
            const double t = (g.x - pa.x()) / (pb.x() - pa.x());
            const double base = pa.y() + (pb.y() - pa.y()) * t;
            const double extreme = above ? std::min(g.headRect.back().top(), g.up && g.dd.base < Rational(1) ? g.stemTop : 1e9) - 0.4 * SP
                                         : std::max(g.headRect.front().bottom(), !g.up && g.dd.base < Rational(1) ? g.stemBottom : -1e9) + 0.4 * SP;
            const double need = (above ? base - extreme : extreme - base) / 0.75;
            height = std::max(height, std::min(need, 5.0 * SP));
        }
        curve(out, pa, pb, height, above, s.color.isValid() ? s.color : (ref.color.empty() ? QColor() : ref.color[0]));
    }
    // Tuplets.
    for (const Tuplet& t : m_tuplets) {
        std::vector<const Group*> gs;
        for (int gi : t.groups)
            if (mineSet.count(gi) && !m_groups[size_t(gi)].headRect.empty())
                gs.push_back(&m_groups[size_t(gi)]);
        if (gs.empty())
            continue;
        int ups = 0;
        for (const Group* g : gs)
            ups += (g->up && !g->rest) ? 1 : 0;
        const bool above = ups * 2 >= int(gs.size());
        double y = above ? 1e18 : -1e18;
        for (const Group* g : gs) {
            const double gy = above ? std::min(g->headRect.back().top(), g->rest ? 1e18 : g->stemTop)
                                    : std::max(g->headRect.front().bottom(), g->rest ? -1e18 : g->stemBottom);
            y = above ? std::min(y, gy) : std::max(y, gy);
        }
        y = above ? std::min(y - 0.9 * SP, yOf(top, 9)) : std::max(y + 0.9 * SP, yOf(top, -1));
        const double xa = gs.front()->headRect.front().left();
        const double xb = gs.back()->headRect.front().right();
        const double cx = (xa + xb) / 2;
        double labelW = 0;
        for (QChar ch : t.label)
            if (ch.isDigit())
                labelW += glyphWidth(char16_t(glyph::Tuplet0 + ch.digitValue()));
        const double numY = y + (above ? 0.6 * SP : 0.6 * SP);
        double lx = cx - labelW / 2;
        for (QChar ch : t.label) {
            if (!ch.isDigit())
                continue;
            const char16_t g = char16_t(glyph::Tuplet0 + ch.digitValue());
            glyphItem(out, g, lx, numY, gs.front()->color.empty() ? QColor() : gs.front()->color[0]);
            lx += glyphWidth(g);
        }
        if (t.bracket && gs.size() > 1) {
            const double bt = m_font.engraving("tupletBracketThickness", 0.16) * SP;
            const double hook = above ? 0.6 * SP : -0.6 * SP;
            const double gapL = cx - labelW / 2 - 0.3 * SP, gapR = cx + labelW / 2 + 0.3 * SP;
            lineItem(out, QPointF(xa, y + hook), QPointF(xa, y), bt, QColor());
            lineItem(out, QPointF(xa, y), QPointF(gapL, y), bt, QColor());
            lineItem(out, QPointF(gapR, y), QPointF(xb, y), bt, QColor());
            lineItem(out, QPointF(xb, y), QPointF(xb, y + hook), bt, QColor());
        }
    }
}

void Engraver::engraveSystem(size_t first, size_t last, bool lastSystem, int pageIndex)
{
    Q_UNUSED(pageIndex);
    SystemOut so;
    so.newPage = m_systems.empty() ? false : false;
    const double x0 = m_format.marginLeft;
    const double width = std::max(10 * SP, m_format.width - m_format.marginLeft - m_format.marginRight);
    const bool firstSystem = first == 0 || meterChangeAt(m_columns[first].date);
    double header = 0;
    for (size_t s = 0; s < m_staves.size(); ++s)
        header = std::max(header, headerWidth(int(s), m_columns[first].date, firstSystem));

    // Positions with a stretch factor: fixed parts plus stretchable duration space.
    auto place = [&](double stretch) {
        double x = x0 + header;
        for (size_t i = first; i <= last; ++i) {
            Column& c = m_columns[i];
            if (i > first) {
                const Column& p = m_columns[i - 1];
                const double minGap = p.rightWidth + 0.5 * SP;
                const double gap = std::max(minGap, p.space * stretch);
                if (c.bar != BarType::None) {
                    const double before = std::max(minGap + 0.2 * SP, gap - 0.1 * SP);
                    c.barX = x + before;
                    x = c.barX + 1.2 * SP;
                    if (c.groups.empty() && c.graces.empty())
                        x = c.barX;
                } else {
                    x += gap;
                }
            }
            x += i == first ? c.leftWidth - c.changesWidth : c.leftWidth;
            c.x = x;
        }
        const Column& lastCol = m_columns[last];
        double end = lastCol.x;
        if (!lastCol.groups.empty() || !lastCol.graces.empty())
            end += std::max(lastCol.rightWidth + 0.5 * SP, lastCol.space * stretch);
        return end;
    };
    // A system that breaks before a bar ends with that bar.
    const bool barAtEnd = last + 1 < m_columns.size() && m_columns[last + 1].bar != BarType::None;
    double natural = place(1.0);
    double stretch = 1.0;
    if (!lastSystem && natural - x0 < width) {
        // Justify: find the stretch that fills the width (monotonic in stretch).
        double lo = 1.0, hi = 1.0;
        while (place(hi) - x0 < width && hi < 64)
            hi *= 2;
        for (int it = 0; it < 30; ++it) {
            const double midS = (lo + hi) / 2;
            if (place(midS) - x0 < width)
                lo = midS;
            else
                hi = midS;
        }
        stretch = lo;
    }
    double end = place(stretch);
    if (!lastSystem && natural - x0 < width)
        end = x0 + width;
    if (barAtEnd) {
        Column& next = m_columns[last + 1];
        next.barX = end;
    }
    const Column& lastCol = m_columns[last];
    if (lastCol.groups.empty() && lastCol.graces.empty() && lastCol.bar != BarType::None)
        end = lastCol.barX + (lastCol.bar == BarType::End ? m_font.engraving("thickBarlineThickness", 0.5) * SP / 2 : 0);

    // Staves, each in its own frame, then stacked.
    std::vector<std::vector<GrItem>> staffItems(m_staves.size());
    for (size_t s = 0; s < m_staves.size(); ++s) {
        std::vector<GrItem>& out = staffItems[s];
        drawHeader(int(s), m_columns[first].date, firstSystem, x0, 0, out);
        engraveStaff(int(s), first, last, x0, end, out);
        if (barAtEnd) {
            const StaffInfo& st = m_staves[s];
            const double thin = m_font.engraving("thinBarlineThickness", 0.16) * SP;
            const double barTop = st.lines == 1 ? yOf(0, 4) - SP : yOf(0, 8);
            const double barBottom = st.lines == 1 ? yOf(0, 4) + SP : yOf(0, 0);
            auto found = st.bars.find(m_columns[last + 1].date);
            if (found != st.bars.end()) {
                const double t = found->second == BarType::End ? m_font.engraving("thickBarlineThickness", 0.5) * SP : thin;
                if (found->second == BarType::Double || found->second == BarType::End || found->second == BarType::RepeatEnd)
                    lineItem(out, QPointF(end - t / 2 - 0.4 * SP - thin / 2, barTop), QPointF(end - t / 2 - 0.4 * SP - thin / 2, barBottom), thin, st.color);
                lineItem(out, QPointF(end - t / 2, barTop), QPointF(end - t / 2, barBottom), t, st.color);
            }
        }
    }
    double y = 0;
    for (size_t s = 0; s < m_staves.size(); ++s) {
        double above = 0, below = 4 * SP;
        for (const GrItem& it : staffItems[s]) {
            const QRectF b = itemBounds(it);
            above = std::min(above, b.top());
            below = std::max(below, b.bottom());
        }
        if (s == 0) {
            y = 0;
            so.top = above;
        } else {
            y = std::max(y + 4 * SP + 4 * SP, so.bottom - above + 1.5 * SP);
        }
        so.staffTop.push_back(y);
        for (GrItem& it : staffItems[s]) {
            translateItem(it, 0, y);
            so.items.push_back(it);
        }
        so.bottom = std::max(so.bottom, y + below);
    }
    // Staves of a system are joined by a line at the left.
    if (m_staves.size() > 1) {
        const double thin = m_font.engraving("thinBarlineThickness", 0.16) * SP;
        lineItem(so.items, QPointF(x0, 0), QPointF(x0, so.staffTop.back() + 4 * SP), thin, QColor());
    }
    for (size_t i = first; i <= last; ++i)
        for (int gi : m_columns[i].groups)
            so.groups.push_back(gi);
    for (size_t i = first; i <= last; ++i)
        for (int gi : m_columns[i].graces)
            so.groups.push_back(gi);
    so.x0 = x0;
    so.x1 = end;
    m_out.push_back(std::move(so));
}

} // namespace layout
} // namespace gmn
