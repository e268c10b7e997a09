/*
 * Ties analysed note entries to note positions in a GMN text and rebuilds the text with colour
 * commands around graded notes. setSource reads the first voice's note events and, from the
 * parser's line and column, finds each note's written head (name, accidentals, octave) and
 * duration. It keeps one span per source position in text order and maps each voice-map entry to
 * its span. colour records a mark per span. text() copies the source with the marks inserted, and
 * it writes out octaves that a replaced note would otherwise change for the notes after it.
 */
#include "exercise/GradedGmn.h"

#include "notation/ArQueries.h"

#include <QMap>

namespace {

// Offset of (line, column), both counted from 1 as the parser counts them; -1 outside the text.
int offsetOf(const QVector<int>& lineStarts, const QString& text, int line, int col)
{
    if (line < 1 || line > lineStarts.size() || col < 1)
        return -1;
    const int offset = lineStarts[line - 1] + col - 1;
    return offset < text.size() ? offset : -1;
}

bool isNameChar(QChar c) { return c.isLetter(); }

} // namespace

void GradedGmn::setSource(const QString& text, const gmn::ArScore* score)
{
    m_source = text;
    m_entries.clear();
    m_spans.clear();
    m_marks.clear();
    if (!score || score->voices.empty())
        return;

    QVector<int> lineStarts{0};
    for (int i = 0; i < text.size(); ++i)
        if (text.at(i) == QLatin1Char('\n'))
            lineStarts.append(i + 1);

    // Every note of the voice, once per written position (notes split at bar lines share one).
    const gmn::ArVoice& voice = score->voices[0];
    QMap<int, int> spanAt; // source offset -> span index
    std::vector<int> spanOfEvent(voice.events.size(), -1);
    for (size_t k = 0; k < voice.events.size(); ++k) {
        const gmn::ArEvent& e = voice.events[k];
        if (!e.isNote())
            continue;
        const int begin = offsetOf(lineStarts, text, e.line, e.col);
        // Events whose position is outside the text or not on a letter get no span, so their
        // entries cannot be coloured.
        if (begin < 0 || !isNameChar(text.at(begin)))
            continue;
        // A second event at the same offset, such as a note split at a bar line, shares the first
        // one's span.
        auto found = spanAt.constFind(begin);
        if (found != spanAt.constEnd()) {
            spanOfEvent[k] = found.value();
            continue;
        }
        Span s;
        s.begin = begin;
        s.isNote = true;
        s.octave = e.octave;
        int p = begin;
        // Example "c#2*1/4.": name and accidentals "c#" (nameLength 2), octave "2" (headLength 3),
        // duration "*1/4." (length 8); a sign is taken only when a digit follows it.
        while (p < text.size() && isNameChar(text.at(p)) && p - begin < int(e.name.size()))
            ++p;
        while (p < text.size() && (text.at(p) == QLatin1Char('#') || text.at(p) == QLatin1Char('&')))
            ++p;
        s.nameLength = p - begin;
        int q = p;
        if (q < text.size() && (text.at(q) == QLatin1Char('-') || text.at(q) == QLatin1Char('+')) && q + 1 < text.size()
            && text.at(q + 1).isDigit())
            ++q;
        while (q < text.size() && text.at(q).isDigit())
            ++q;
        // Without octave digits, the head ends after the accidentals and the note sounds in the
        // octave it carries over.
        s.explicitOctave = q > p && text.at(q - 1).isDigit();
        if (!s.explicitOctave)
            q = p;
        s.headLength = q - begin;
        while (q < text.size()
               && (text.at(q).isDigit() || text.at(q) == QLatin1Char('*') || text.at(q) == QLatin1Char('/')
                   || text.at(q) == QLatin1Char('.')))
            ++q;
        s.length = q - begin;
        spanAt.insert(begin, m_spans.size());
        spanOfEvent[k] = m_spans.size();
        m_spans.append(s);
    }
    // Source order, so that octave carry-over can be followed when the text is rebuilt.
    QVector<int> order;
    // QMap keys are ordered, so this lists spans by source offset; rank maps each span's parse
    // index to its place in that order.
    for (auto it = spanAt.constBegin(); it != spanAt.constEnd(); ++it)
        order.append(it.value());
    QVector<int> rank(m_spans.size());
    QVector<Span> sorted;
    for (int i = 0; i < order.size(); ++i) {
        rank[order[i]] = i;
        sorted.append(m_spans[order[i]]);
    }
    m_spans = sorted;
    m_marks.resize(m_spans.size());

    for (const gmn::VoiceMapEntry& entry : gmn::voiceTimeMap(*score, 0)) {
        const int span = entry.event >= 0 && size_t(entry.event) < spanOfEvent.size() ? spanOfEvent[size_t(entry.event)] : -1;
        // Entries without a note span get -1.
        m_entries.append(span >= 0 ? rank[span] : -1);
    }
}

void GradedGmn::clearColours()
{
    for (Mark& m : m_marks)
        m = Mark();
}

bool GradedGmn::hasNote(int index) const
{
    return index >= 0 && index < m_entries.size() && m_entries[index] >= 0;
}

bool GradedGmn::colour(int index, const QString& colour, const QString& pitchName, int guidoOctave)
{
    if (!hasNote(index))
        return false;
    Mark& m = m_marks[m_entries[index]];
    // The first colour wins: later grades of the same span, including those from another entry
    // that shares it, are refused.
    if (!m.colour.isEmpty())
        return false;
    m.colour = colour;
    m.head = pitchName.toLower();
    m.octave = guidoOctave;
    return true;
}

QString GradedGmn::text() const
{
    QString out;
    // 64 extra characters per span leave room for the inserted colour commands.
    out.reserve(m_source.size() + m_spans.size() * 64);
    int pos = 0;
    // A replaced note states its octave, which then carries over to the notes after it that
    // state none: those get their own octave written out until one states it again.
    bool carryChanged = false;
    for (int i = 0; i < m_spans.size(); ++i) {
        const Span& s = m_spans[i];
        const Mark& m = m_marks[i];
        out += m_source.midRef(pos, s.begin - pos);
        if (!m.colour.isEmpty())
            out += QStringLiteral("\\noteFormat<color=\"%1\"> ").arg(m.colour);
        if (!m.head.isEmpty()) {
            out += m.head + QString::number(m.octave);
            // Example: in "c2 d e" with d replaced by a1, e would read as octave 1, so it is
            // written "e2"; after that, carry-over from e2 is right again.
            carryChanged = m.octave != s.octave;
        } else if (s.explicitOctave) {
            out += m_source.midRef(s.begin, s.headLength);
            carryChanged = false;
        } else if (carryChanged) {
            out += m_source.midRef(s.begin, s.nameLength) + QString::number(s.octave);
            carryChanged = false;
        } else {
            out += m_source.midRef(s.begin, s.headLength);
        }
        out += m_source.midRef(s.begin + s.headLength, s.length - s.headLength);
        if (!m.colour.isEmpty())
            out += QStringLiteral(" \\noteFormat<color=\"black\">");
        // Copying resumes after the duration, so the next gap is taken from there.
        pos = s.begin + s.length;
    }
    out += m_source.midRef(pos);
    return out;
}
