// Pass 1 of the layout: reading the voices.
#include "notation/render/LayoutContext.h"

#include <algorithm>

namespace gmn {
namespace layout {

void Engraver::readVoices()
{
    const int nv = int(m_ar.voices.size());
    // Staff of every voice: a \staff tag before its first event, else its own
    // number (later \staff tags, for cross-staff notes, are not followed).
    std::vector<int> ids(static_cast<size_t>(nv), 0);
    for (int v = 0; v < nv; ++v) {
        ids[size_t(v)] = v + 1;
        for (const ArTag& t : m_ar.voices[size_t(v)].tags)
            if (t.is("staff") && t.position == 0) {
                const int id = int(t.paramNumber(QStringLiteral("id"), 0, v + 1));
                if (id > 0 && id < 1000)
                    ids[size_t(v)] = id;
                break;
            }
    }
    std::vector<int> distinct = ids;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    m_staves.resize(distinct.size());
    m_voiceStaff.resize(size_t(nv));
    for (int v = 0; v < nv; ++v) {
        const int s = int(std::lower_bound(distinct.begin(), distinct.end(), ids[size_t(v)]) - distinct.begin());
        m_voiceStaff[size_t(v)] = s;
        m_staves[size_t(s)].voices.push_back(v);
    }
    m_eventGroup.resize(size_t(nv));
    for (int v = 0; v < nv; ++v)
        readVoice(v);
    for (StaffInfo& st : m_staves)
        std::stable_sort(st.changes.begin(), st.changes.end(),
                         [](const StaffChange& a, const StaffChange& b) { return a.date < b.date; });
}

void Engraver::readVoice(int v)
{
    const ArVoice& voice = m_ar.voices[size_t(v)];
    const int staff = m_voiceStaff[size_t(v)];
    StaffInfo& st = m_staves[size_t(staff)];
    const size_t n = voice.events.size();
    auto dateAt = [&](int position) {
        return position >= 0 && size_t(position) < n ? voice.events[size_t(position)].start : voice.duration;
    };

    // Tags by position; range tags are also looked up by coverage below.
    std::vector<std::vector<const ArTag*>> at(n + 1);
    for (const ArTag& t : voice.tags)
        at[size_t(std::clamp(t.position, 0, int(n)))].push_back(&t);

    // Range tags that format the events they cover.
    std::vector<std::vector<const ArTag*>> covering(n);
    for (const ArTag& t : voice.tags) {
        if (!t.isRange)
            continue;
        if (!(t.is("noteFormat") || t.is("restFormat") || t.is("staccato") || t.is("accent") || t.is("tenuto")
              || t.is("marcato") || t.is("fermata")))
            continue;
        for (int k = std::max(0, t.position); k < t.endPosition && size_t(k) < n; ++k)
            covering[size_t(k)].push_back(&t);
    }

    // Bars of the voice: the explicit ones, and under a meter a bar at the end
    // of every full measure, counted again from each explicit bar.
    std::vector<Rational> barDates;
    std::vector<std::pair<Rational, Meter>> meters;
    Meter firstMeter;
    bool autoBars = true;
    for (const ArTag& t : voice.tags) {
        BarType type = BarType::None;
        if (t.is("bar"))
            type = BarType::Single;
        else if (t.is("doubleBar"))
            type = BarType::Double;
        else if (t.is("endBar"))
            type = BarType::End;
        else if (t.is("repeatBegin"))
            type = BarType::RepeatBegin;
        else if (t.is("repeatEnd"))
            type = BarType::RepeatEnd;
        if (type != BarType::None) {
            const Rational d = dateAt(t.position);
            barDates.push_back(d);
            BarType& slot = st.bars[d];
            slot = std::max(slot, type);
        }
        if (t.is("meter")) {
            const Meter m = parseMeter(t.paramString(QStringLiteral("type"), 0));
            if (m.valid) {
                meters.push_back({ dateAt(t.position), m });
                if (!firstMeter.valid)
                    firstMeter = m;
            }
            if (t.paramString(QStringLiteral("autoBarlines"), -1, QStringLiteral("on")).toLower() == QLatin1String("off"))
                autoBars = false;
        }
    }
    std::sort(barDates.begin(), barDates.end());
    if (autoBars && !meters.empty()) {
        std::vector<Rational> automatic;
        size_t nextMeter = 0, nextBar = 0;
        Rational cur = meters[0].first;
        Rational len(0);
        for (int guard = 0; guard < 20000; ++guard) {
            while (nextMeter < meters.size() && meters[nextMeter].first <= cur) {
                len = meters[nextMeter].second.measureLength();
                ++nextMeter;
            }
            while (nextBar < barDates.size() && barDates[nextBar] <= cur)
                ++nextBar;
            if (len <= Rational(0))
                break;
            const Rational due = cur + len;
            Rational stop = due;
            if (nextBar < barDates.size() && barDates[nextBar] <= stop)
                stop = barDates[nextBar];
            if (nextMeter < meters.size() && meters[nextMeter].first < stop)
                stop = meters[nextMeter].first;
            if (!(stop < voice.duration))
                break;
            if (stop == due && !std::binary_search(barDates.begin(), barDates.end(), due))
                automatic.push_back(due);
            cur = stop;
        }
        for (const Rational& d : automatic) {
            barDates.push_back(d);
            BarType& slot = st.bars[d];
            slot = std::max(slot, BarType::Single);
        }
    }
    std::sort(barDates.begin(), barDates.end());

    // Walk the events with the running state of the tags.
    Clef clef;
    int key = 0;
    Meter meter = firstMeter;
    QColor noteColor;
    int stemMode = 0;
    bool stemsOff = false;
    bool beamsOffState = false;
    std::vector<char> beamsOff(n, 0);
    std::map<int, int> measureAlter; // diatonic -> alteration in force this measure
    size_t nextBar = 0;
    std::vector<int> voiceGroups;
    m_eventGroup[size_t(v)].assign(n, -1);
    const bool sharedStaff = st.voices.size() > 1;
    const int voiceOnStaff = int(std::find(st.voices.begin(), st.voices.end(), v) - st.voices.begin());

    for (size_t i = 0; i <= n; ++i) {
        for (const ArTag* t : at[i]) {
            const Rational d = dateAt(t->position);
            if (t->is("clef")) {
                clef = parseClef(t->paramString(QStringLiteral("type"), 0));
                StaffChange ch; ch.date = d; ch.kind = 0; ch.clef = clef;
                st.changes.push_back(ch);
            } else if (t->is("key")) {
                bool ok = false;
                const TagParam* p = t->param(QStringLiteral("key"), 0);
                key = p ? (p->numeric ? std::clamp(int(p->number), -7, 7) : parseKey(p->value, &ok)) : 0;
                StaffChange ch; ch.date = d; ch.kind = 1; ch.key = key;
                st.changes.push_back(ch);
                measureAlter.clear();
            } else if (t->is("meter")) {
                meter = parseMeter(t->paramString(QStringLiteral("type"), 0));
                if (meter.valid) {
                    StaffChange ch; ch.date = d; ch.kind = 2; ch.meter = meter;
                    st.changes.push_back(ch);
                }
            } else if (t->is("staffFormat")) {
                const QString style = t->paramString(QStringLiteral("style"), 0);
                const int lines = style.left(1).toInt();
                if (lines >= 1 && lines <= 7)
                    st.lines = lines;
                const QColor c = tagColor(*t);
                if (c.isValid())
                    st.color = c;
            } else if (t->is("noteFormat") && !t->isRange) {
                if (t->param(QStringLiteral("color")) || t->param(QStringLiteral("colour")))
                    noteColor = tagColor(*t);
            } else if (t->is("stemsUp")) {
                stemMode = 1; stemsOff = false;
            } else if (t->is("stemsDown")) {
                stemMode = -1; stemsOff = false;
            } else if (t->is("stemsAuto")) {
                stemMode = 0; stemsOff = false;
            } else if (t->is("stemsOff")) {
                stemsOff = true;
            } else if (t->is("beamsOff")) {
                beamsOffState = true;
            } else if (t->is("beamsAuto")) {
                beamsOffState = false;
            } else if (t->is("newSystem")) {
                m_systemBreaks.insert(d);
            } else if (t->is("newPage")) {
                m_pageBreaks.insert(d);
            } else if (t->is("title") && v == 0) {
                m_texts.push_back({ t->paramString(QStringLiteral("name"), 0), 0 });
            } else if (t->is("composer") && v == 0) {
                m_texts.push_back({ t->paramString(QStringLiteral("name"), 0), 1 });
            }
        }
        if (i == n)
            break;
        const ArEvent& e = voice.events[i];
        beamsOff[i] = beamsOffState;
        while (nextBar < barDates.size() && barDates[nextBar] <= e.start) {
            measureAlter.clear();
            ++nextBar;
        }
        if (m_eventGroup[size_t(v)][i] >= 0)
            continue; // already part of a chord

        Group g;
        g.voice = v;
        g.staff = staff;
        g.start = e.start;
        g.grace = e.grace;
        std::vector<int> members;
        if (e.chord >= 0 && size_t(e.chord) < voice.chords.size()) {
            const ArChord& c = voice.chords[size_t(e.chord)];
            for (int k = c.first; k < c.first + c.count && size_t(k) < n; ++k)
                if (voice.events[size_t(k)].chord == e.chord)
                    members.push_back(k);
        } else {
            members.push_back(int(i));
        }
        // Notes win over rests and empty events in a chord.
        std::vector<int> notes;
        for (int k : members)
            if (voice.events[size_t(k)].isNote())
                notes.push_back(k);
        const ArEvent* lead = &e;
        if (!notes.empty()) {
            lead = &voice.events[size_t(notes[0])];
        } else {
            g.rest = e.isRest();
            g.empty = !g.rest;
        }
        g.duration = lead->duration;
        for (int k : members)
            g.duration = max(g.duration, voice.events[size_t(k)].duration);
        g.dd = displayDuration(lead->written.isZero() ? lead->duration : lead->written);
        g.dots = std::max(lead->dots, g.dd.dots);
        {
            int f = 0;
            Rational b = g.dd.base;
            while (b < Rational(1, 4) && f < 6) {
                ++f;
                b = b * Rational(2);
            }
            g.flags = f;
        }
        g.forcedStem = sharedStaff && stemMode == 0 ? (voiceOnStaff == 0 ? 1 : -1) : stemMode;
        if (sharedStaff)
            g.restShift = voiceOnStaff == 0 ? 2 : -2;
        if (st.lines == 1 && g.forcedStem == 0)
            g.forcedStem = 1; // percussion lines keep their stems up
        g.stemless = stemsOff;
        const Clef staffClef = st.clefAt(e.start);

        // Members: sort notes by pitch, lowest first.
        std::vector<int> ordered = notes.empty() ? std::vector<int>{ members[0] } : notes;
        std::sort(ordered.begin(), ordered.end(), [&](int a, int b) {
            const ArEvent& ea = voice.events[size_t(a)];
            const ArEvent& eb = voice.events[size_t(b)];
            return ea.octave * 7 + ea.step < eb.octave * 7 + eb.step;
        });
        ordered.erase(std::unique(ordered.begin(), ordered.end(), [&](int a, int b) {
            const ArEvent& ea = voice.events[size_t(a)];
            const ArEvent& eb = voice.events[size_t(b)];
            return ea.octave == eb.octave && ea.step == eb.step && ea.midiKey() == eb.midiKey();
        }), ordered.end());
        static const int keySharps[] = { 3, 0, 4, 1, 5, 2, 6 };
        for (int k : ordered) {
            const ArEvent& m = voice.events[size_t(k)];
            g.events.push_back(k);
            QColor c = noteColor;
            for (const ArTag* tp : covering[size_t(k)])
                if (const ArTag& t = *tp; (t.is("noteFormat") || (t.is("restFormat") && m.isRest()))) {
                    const QColor rc = tagColor(t);
                    if (rc.isValid())
                        c = rc;
                }
            g.color.push_back(c);
            if (!m.isNote()) {
                g.pos.push_back(4);
                g.acc.push_back(kNoAccidental);
                continue;
            }
            const int diatonic = m.octave * 7 + m.step;
            int pos = st.lines == 1 ? 4 : staffPosition(staffClef, diatonic);
            pos = std::clamp(pos, -60, 60);
            g.pos.push_back(pos);
            // Accidental against the key and the measure so far.
            const int alt = alterationOf(m);
            int expected = 0;
            auto found = measureAlter.find(diatonic);
            if (found != measureAlter.end()) {
                expected = found->second;
            } else {
                for (int s = 0; s < std::abs(key) && s < 7; ++s) {
                    const int step = key > 0 ? keySharps[s] : keySharps[6 - s];
                    if (step == m.step)
                        expected = key > 0 ? 1 : -1;
                }
            }
            g.acc.push_back(alt != expected && st.lines != 1 ? alt : kNoAccidental);
            measureAlter[diatonic] = alt;
        }
        // Articulations and dynamics that apply to this event.
        std::vector<const ArTag*> applying = covering[i];
        for (const ArTag* t : at[i])
            if (!t->isRange)
                applying.push_back(t);
        for (const ArTag* tp : applying) {
            const ArTag& t = *tp;
            if (t.is("staccato"))
                g.articulations.push_back(glyph::ArticStaccatoAbove);
            else if (t.is("accent"))
                g.articulations.push_back(glyph::ArticAccentAbove);
            else if (t.is("tenuto"))
                g.articulations.push_back(glyph::ArticTenutoAbove);
            else if (t.is("marcato"))
                g.articulations.push_back(glyph::ArticMarcatoAbove);
            else if (t.is("fermata"))
                g.articulations.push_back(glyph::FermataAbove);
            else if (t.is("intens") && !t.isRange)
                g.dynamic = t.paramString(QStringLiteral("type"), 0);
        }
        const int gi = int(m_groups.size());
        for (int k : members)
            m_eventGroup[size_t(v)][size_t(k)] = gi;
        m_groups.push_back(g);
        if (!g.grace)
            voiceGroups.push_back(gi);
        if (!g.grace && !g.empty)
            m_durations.push_back(g.duration);
    }

    // Explicit beams.
    std::vector<char> inExplicitBeam(n, 0);
    for (const ArTag& t : voice.tags) {
        if (!t.is("beam") || !t.isRange)
            continue;
        Beam b;
        b.color = tagColor(t);
        for (int k = t.position; k < t.endPosition && size_t(k) < n; ++k) {
            inExplicitBeam[size_t(k)] = 1;
            const int gi = m_eventGroup[size_t(v)][size_t(k)];
            if (gi < 0 || m_groups[size_t(gi)].grace || m_groups[size_t(gi)].rest || m_groups[size_t(gi)].empty)
                continue;
            if (m_groups[size_t(gi)].flags < 1 || m_groups[size_t(gi)].beam >= 0)
                continue;
            if (b.groups.empty() || b.groups.back() != gi)
                b.groups.push_back(gi);
        }
        if (b.groups.size() >= 2) {
            for (int gi : b.groups)
                m_groups[size_t(gi)].beam = int(m_beams.size());
            m_beams.push_back(b);
        }
    }
    for (size_t k = 0; k < n; ++k)
        if (inExplicitBeam[k])
            beamsOff[k] = 1;
    autoBeams(v, voiceGroups, beamsOff, barDates, meter.valid ? meter : firstMeter);

    // Ties: notes of equal pitch in consecutive groups of a tie range.
    for (const ArTag& t : voice.tags) {
        if (!t.is("tie") || !t.isRange)
            continue;
        std::vector<int> gs;
        for (int k = t.position; k < t.endPosition && size_t(k) < n; ++k) {
            const int gi = m_eventGroup[size_t(v)][size_t(k)];
            if (gi >= 0 && (gs.empty() || gs.back() != gi) && !m_groups[size_t(gi)].grace)
                gs.push_back(gi);
        }
        for (size_t j = 0; j + 1 < gs.size(); ++j) {
            const Group& a = m_groups[size_t(gs[j])];
            const Group& b = m_groups[size_t(gs[j + 1])];
            if (a.rest || b.rest || a.empty || b.empty)
                continue;
            for (size_t ma = 0; ma < a.events.size(); ++ma)
                for (size_t mb = 0; mb < b.events.size(); ++mb)
                    if (voice.events[size_t(a.events[ma])].midiKey() == voice.events[size_t(b.events[mb])].midiKey())
                        m_ties.push_back({ gs[j], gs[j + 1], int(ma), int(mb), tagColor(t) });
        }
    }
    // Slurs from the first to the last group of the range.
    for (const ArTag& t : voice.tags) {
        if (!t.is("slur") || !t.isRange)
            continue;
        int first = -1, last = -1;
        for (int k = t.position; k < t.endPosition && size_t(k) < n; ++k) {
            const int gi = m_eventGroup[size_t(v)][size_t(k)];
            if (gi < 0 || m_groups[size_t(gi)].grace || m_groups[size_t(gi)].empty)
                continue;
            if (first < 0)
                first = gi;
            last = gi;
        }
        if (first >= 0 && last != first)
            m_slurs.push_back({ first, last, 0, 0, tagColor(t) });
    }
    // Tuplets: explicit ranges, then runs of the same tuplet ratio.
    std::vector<char> inTuplet(m_groups.size(), 0);
    for (const ArTag& t : voice.tags) {
        if (!t.is("tuplet") || !t.isRange)
            continue;
        Tuplet tu;
        QString fmt = t.paramString(QStringLiteral("format"), 0);
        QString digits;
        for (QChar c : fmt)
            if (c.isDigit() || c == QLatin1Char(':'))
                digits += c;
        tu.label = digits;
        tu.bracket = fmt.contains(QLatin1Char('-'));
        for (int k = t.position; k < t.endPosition && size_t(k) < n; ++k) {
            const int gi = m_eventGroup[size_t(v)][size_t(k)];
            if (gi >= 0 && !m_groups[size_t(gi)].grace && (tu.groups.empty() || tu.groups.back() != gi))
                tu.groups.push_back(gi);
        }
        for (int gi : tu.groups)
            inTuplet[size_t(gi)] = 1;
        if (tu.label.isEmpty() && !tu.groups.empty())
            tu.label = QString::number(m_groups[size_t(tu.groups[0])].dd.tupletNum);
        if (!tu.groups.empty() && tu.label != QLatin1String("1"))
            m_tuplets.push_back(tu);
    }
    for (size_t j = 0; j < voiceGroups.size();) {
        const Group& g0 = m_groups[size_t(voiceGroups[j])];
        if (g0.dd.tupletNum <= 1 || inTuplet[size_t(voiceGroups[j])] || g0.empty) {
            ++j;
            continue;
        }
        Tuplet tu;
        tu.label = QString::number(g0.dd.tupletNum);
        const Rational target = g0.dd.base * Rational(g0.dd.tupletDen);
        Rational sum(0);
        size_t k = j;
        while (k < voiceGroups.size()) {
            const Group& g = m_groups[size_t(voiceGroups[k])];
            if (g.dd.tupletNum != g0.dd.tupletNum || g.dd.tupletDen != g0.dd.tupletDen)
                break;
            tu.groups.push_back(voiceGroups[k]);
            sum += g.duration;
            ++k;
            if (sum >= target)
                break;
        }
        // A bracket unless the whole tuplet is one beam.
        const int beam = m_groups[size_t(tu.groups[0])].beam;
        tu.bracket = beam < 0;
        for (int gi : tu.groups)
            if (m_groups[size_t(gi)].beam != beam)
                tu.bracket = true;
        m_tuplets.push_back(tu);
        j = std::max(k, j + 1);
    }
}

void Engraver::autoBeams(int v, const std::vector<int>& groupsOfVoice, const std::vector<char>& beamsOff,
                         const std::vector<Rational>& barDates, const Meter& meter)
{
    const Meter m = meter.valid ? meter : parseMeter(QStringLiteral("4/4"));
    const std::vector<Rational> beats = m.beatGroups();
    auto beatOf = [&](const Rational& date, Rational* measureStart) {
        Rational ms(0);
        auto after = std::upper_bound(barDates.begin(), barDates.end(), date);
        if (after != barDates.begin())
            ms = *(after - 1);
        *measureStart = ms;
        Rational at = ms;
        int index = 0;
        const Rational len = m.measureLength();
        // Measures longer than the meter repeat the beat pattern.
        while (true) {
            for (const Rational& b : beats) {
                if (date < at + b)
                    return index;
                at += b;
                ++index;
                if (index > 4096)
                    return index;
            }
            if (beats.empty() || len <= Rational(0))
                return index;
        }
    };
    const ArVoice& voice = m_ar.voices[size_t(v)];
    std::vector<int> run;
    int runBeat = -1;
    Rational runMeasure, runEnd;
    auto flush = [&]() {
        if (run.size() >= 2) {
            Beam b;
            b.groups = run;
            for (int gi : run)
                m_groups[size_t(gi)].beam = int(m_beams.size());
            m_beams.push_back(b);
        }
        run.clear();
        runBeat = -1;
    };
    for (int gi : groupsOfVoice) {
        Group& g = m_groups[size_t(gi)];
        const bool off = !g.events.empty() && beamsOff[size_t(g.events[0])];
        if (g.rest || g.empty || g.flags < 1 || g.beam >= 0 || off || g.stemless) {
            flush();
            continue;
        }
        Rational ms;
        const int beat = beatOf(g.start, &ms);
        if (!run.empty() && (beat != runBeat || ms != runMeasure || g.start != runEnd))
            flush();
        run.push_back(gi);
        runBeat = beat;
        runMeasure = ms;
        runEnd = g.start + g.duration;
    }
    flush();
    Q_UNUSED(voice);
}

} // namespace layout
} // namespace gmn
