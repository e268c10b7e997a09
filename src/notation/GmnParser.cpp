/*
 * Parses GMN text into an ArScore with a hand-written recursive-descent Parser that reads the text
 * one character at a time and keeps the current line and column for error messages. The text is
 * either one '[...]' voice or a '{...}' list of voices separated by commas. While a voice is read,
 * its running state lives in a VoiceState reached through m_state: the current time, the octave,
 * duration and dots carried from note to note, open Begin ranges, grace depth and the chord being
 * read. When the voice is finished, begin forms left open are resolved, and under a meter, notes
 * that cross a bar line are split into tied pieces. Any error throws a Failure, which parseGmn
 * turns into the error of a ParseResult; parseGmnFile decodes a file as UTF-8 and falls back to
 * Latin-1.
 */
#include "notation/GmnParser.h"

#include "debug/Debugging.h"

#include <QFile>
#include <QTextCodec>

#include <map>
#include <utility>

TW_LOG_CHANNEL("gmn");

namespace gmn {

// A line of zero or less is taken to mean there is no position (parseGmnFile sets only the message
// when a file cannot be opened), so the message is shown alone.
QString ParseError::toString() const
{
    if (line <= 0)
        return message;
    return QStringLiteral("line %1, column %2: %3").arg(line).arg(col).arg(message);
}

namespace {

// Hostile input guards: deep nesting would exhaust the stack, absurd numbers
// would make dates meaningless.
constexpr int kMaxDepth = 200;
// readInt fails as soon as a value passes this bound, so its v * 10 step never comes near int64
// overflow; meterLength applies the same bound to each part of a meter type.
constexpr int64_t kMaxNumber = 1000000;

// Thrown by fail and failAt and caught only in parseGmn; line and col are 1-based and give the
// place where the problem was noticed.
struct Failure {
    int line;
    int col;
    QString message;
};

// step is the diatonic step counted from c (0..6); semitone is the pitch class above c before any
// accidentals are applied.
struct NoteName {
    const char* name;
    int step;
    int semitone;
};

// parseEvent takes the longest entry that the letters begin with, so the order of the entries does
// not matter. For example, "dis" wins over "d", and "fa" is read as the solfège f, not as f
// followed by a.
const NoteName kNoteNames[] = {
    {"c", 0, 0},
    {"d", 1, 2},
    {"e", 2, 4},
    {"f", 3, 5},
    {"g", 4, 7},
    {"a", 5, 9},
    {"h", 6, 11},
    {"b", 6, 11},
    {"cis", 0, 1},
    {"dis", 1, 3},
    {"fis", 3, 6},
    {"gis", 4, 8},
    {"ais", 5, 10},
    {"do", 0, 0},
    {"re", 1, 2},
    {"mi", 2, 4},
    {"fa", 3, 5},
    {"sol", 4, 7},
    {"la", 5, 9},
    {"si", 6, 11},
    {"ti", 6, 11},
};

// A single-use parser. m_text is a reference, so the text must outlive the parser.
class Parser {
public:
    explicit Parser(const QString& text)
        : m_text(text)
    {
    }

    // The score's duration is the longest voice duration. Anything other than space or comments
    // after the closing ']' or '}' is an error.
    ArScore parse()
    {
        ArScore score;
        skipSpace();
        if (atEnd())
            fail(QStringLiteral("empty text: expected '[' or '{'"));
        if (peek() == '{') {
            advance();
            // The first lambda reads one voice and insists that it begins with '['. As a result,
            // "{}" gives a score with no voices, while a trailing comma fails.
            parseBracedItems(
                [&] {
                    skipSpace();
                    if (peek() != '[')
                        fail(QStringLiteral("expected '[' to begin a voice"));
                    score.voices.push_back(parseSequence());
                },
                [] { return QStringLiteral("expected ',' or '}' after a voice"); });
        } else if (peek() == '[') {
            score.voices.push_back(parseSequence());
        } else {
            fail(QStringLiteral("expected '[' or '{'"));
        }
        skipSpace();
        if (!atEnd())
            fail(QStringLiteral("unexpected text after the end of the score"));
        for (const ArVoice& v : score.voices)
            score.duration = max(score.duration, v.duration);
        return score;
    }

private:
    // ---- characters ----
    bool atEnd() const { return m_pos >= m_text.size(); }
    // Past the end this returns a null QChar, so lookahead comparisons such as peek(1) == '*'
    // simply fail and need no bounds check.
    QChar peek(int ahead = 0) const
    {
        int p = m_pos + ahead;
        return p < m_text.size() ? m_text.at(p) : QChar();
    }
    // Advancing at the end does nothing. A newline moves to column 1 of the next line, so error
    // positions stay 1-based.
    void advance()
    {
        if (atEnd())
            return;
        if (m_text.at(m_pos) == '\n') {
            ++m_line;
            m_col = 1;
        } else {
            ++m_col;
        }
        ++m_pos;
    }

    [[noreturn]] void fail(const QString& message) { throw Failure{m_line, m_col, message}; }
    [[noreturn]] void failAt(int line, int col, const QString& message) { throw Failure{line, col, message}; }

    // Used in error messages to show the character that was found, or "end of text".
    QString describeHere() const
    {
        if (atEnd())
            return QStringLiteral("end of text");
        return QStringLiteral("'%1'").arg(peek());
    }

    // Skips whitespace, byte-order marks, '%' comments and '(*' block comments, in any mix. A '%'
    // comment stops at its newline, which the next pass then skips as space.
    void skipSpace()
    {
        for (;;) {
            if (atEnd())
                return;
            QChar c = peek();
            if (c.isSpace() || c == QChar(0xfeff)) { // a byte-order mark counts as space
                advance();
            } else if (c == '%') {
                while (!atEnd() && peek() != '\n')
                    advance();
            } else if (c == '(' && peek(1) == '*') {
                skipBlockComment();
            } else {
                return;
            }
        }
    }

    // Block comments nest. In "(* a (* b *) c *)" the depth goes 1, 2, 1, 0, so the comment ends
    // only at the last "*)". An unterminated comment is reported at the place where it opened, not
    // at the end of the text.
    void skipBlockComment()
    {
        int line = m_line, col = m_col;
        int depth = 0;
        while (!atEnd()) {
            if (peek() == '(' && peek(1) == '*') {
                advance();
                advance();
                ++depth;
            } else if (peek() == '*' && peek(1) == ')') {
                advance();
                advance();
                if (--depth == 0)
                    return;
            } else {
                advance();
            }
        }
        failAt(line, col, QStringLiteral("unterminated comment"));
    }

    static bool isLetter(QChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(QChar c) { return c >= '0' && c <= '9'; }

    // Reads only unsigned decimal digits; a sign is handled by the caller (see the octave in
    // parseEvent).
    int64_t readInt()
    {
        if (!isDigit(peek()))
            fail(QStringLiteral("expected a number, found %1").arg(describeHere()));
        int64_t v = 0;
        while (isDigit(peek())) {
            v = v * 10 + (peek().unicode() - '0');
            if (v > kMaxNumber)
                fail(QStringLiteral("number too large"));
            advance();
        }
        return v;
    }

    // ---- voice state ----
    struct OpenRange {
        QString canonical;
        int id;
        size_t tagIndex;
    };

    // now is the voice time in whole notes. octave, written and dots start as octave 1 and an
    // undotted quarter, and carry over to later events that omit them. While graceDepth is above
    // zero, events do not move now. chordIndex indexes voice.chords while a chord is open, and
    // chordEnd is the latest end among its members.
    struct VoiceState {
        ArVoice voice;
        Rational now;
        int octave = 1;
        Rational written = Rational(1, 4);
        int dots = 0;
        std::vector<OpenRange> open; // Begin forms waiting for their End
        int graceDepth = 0;
        int chordIndex = -1; // chord being read
        Rational chordEnd;
    };

    // The caller has already seen '['. m_state points at a local for the duration of the call;
    // this works because voices never nest.
    ArVoice parseSequence()
    {
        VoiceState st;
        m_state = &st;
        advance(); // '['
        parseItems(']', 0);
        advance(); // ']'
        // A begin form left open covers nothing (its end may sit in another voice),
        // except a tie, which then joins its note to the next one only.
        for (const OpenRange& r : st.open) {
            ArTag& t = st.voice.tags[r.tagIndex];
            // The min keeps the end inside the event list when the tie opens after the last event.
            t.endPosition = t.is("tie") ? std::min(t.position + 1, int(st.voice.events.size())) : t.position;
        }
        // The duration is the time reached at the end: grace notes add nothing, and cue ranges
        // have already reset now.
        st.voice.duration = st.now;
        // Splitting comes last because it renumbers events and remaps every tag position,
        // including the range ends fixed just above.
        splitAtBarlines(st.voice);
        m_state = nullptr;
        return std::move(st.voice);
    }

    // Length of a measure from a \meter type ("3/4", "2+3/8", "C", "C/"); 0 when unreadable.
    static Rational meterLength(const QString& type)
    {
        QString t = type.trimmed();
        if (t == QLatin1String("C") || t == QLatin1String("c") || t == QLatin1String("C/") || t == QLatin1String("c/"))
            return Rational(1);
        int slash = t.indexOf('/');
        if (slash <= 0)
            return Rational(0);
        bool ok = false;
        int64_t den = t.mid(slash + 1).trimmed().toLongLong(&ok);
        if (!ok || den <= 0 || den > kMaxNumber)
            return Rational(0);
        int64_t num = 0;
        for (const QString& part : t.left(slash).split('+')) {
            int64_t v = part.trimmed().toLongLong(&ok);
            if (!ok || v <= 0 || v > kMaxNumber)
                return Rational(0);
            num += v;
        }
        return Rational(num, den);
    }

    // With a meter, a note that runs over a bar line is written as tied notes
    // on either side of it (and the layout draws it so); chords are split as a whole.
    static void splitAtBarlines(ArVoice& v)
    {
        // Meter marks carry the measure length and whether automatic bar lines are on
        // (autoBarlines defaults to "on"). Bar marks only restart the measure count.
        struct Mark {
            int position;
            bool meter;
            Rational length;
            bool autoBars;
        };
        std::vector<Mark> marks;
        for (const ArTag& t : v.tags) {
            if (t.is("meter")) {
                QString autoBars = t.paramString("autoBarlines", -1, QStringLiteral("on"));
                marks.push_back({t.position, true, meterLength(t.paramString("type", 0)), autoBars != QLatin1String("off")});
            } else if (t.is("bar")) {
                marks.push_back({t.position, false, Rational(), true});
            }
        }
        // With no meter and no bar there is nothing to measure against.
        if (marks.empty())
            return;
        const int n = int(v.events.size());
        std::vector<ArEvent> events;
        std::vector<ArChord> chords;
        // There is one more slot than there are events, so a position equal to n (past the last
        // event) can be remapped too.
        std::vector<int> map(size_t(n) + 1, 0);
        std::vector<ArTag> ties;
        bool active = false;
        Rational length, measureStart;
        size_t m = 0;
        // Each cut costs one piece per group member. Once the budget runs out, or a group has 64
        // cuts, no more cuts are made.
        size_t budget = 200000; // pieces added, bounded for hostile input
        for (int i = 0; i < n;) {
            const ArEvent& first = v.events[size_t(i)];
            int count = 1;
            if (first.chord >= 0)
                count = std::max(1, v.chords[size_t(first.chord)].count);
            count = std::min(count, n - i);
            // Marks apply to the group at or after their position. A meter turns splitting on only
            // when autoBarlines is not "off" and its length is readable, and its measure starts at
            // this group. An explicit bar, while splitting is on, restarts the measure here.
            while (m < marks.size() && marks[m].position <= i) {
                if (marks[m].meter) {
                    active = marks[m].autoBars && marks[m].length > Rational(0);
                    length = marks[m].length;
                    measureStart = first.start;
                } else if (active && first.start != measureStart) {
                    measureStart = first.start;
                }
                ++m;
            }
            Rational start = first.start;
            Rational end = start;
            // A chord ends with its longest member.
            for (int k = 0; k < count; ++k)
                end = max(end, v.events[size_t(i + k)].end());
            std::vector<Rational> cuts;
            // Grace notes, events of no length, and events before the current measure start are
            // never split.
            if (active && !first.grace && end > start && start >= measureStart) {
                Rational since = start - measureStart;
                // since is never negative here, so this integer division is the floor of
                // since/length. Example: a 3/4 measure from 0 and a half note at 1/2 give
                // since/length = 2/3 and whole = 0, so the first bar is at 3/4. That is before the
                // end at 1, so one cut is made; the next bar, 3/2, is not.
                int64_t whole = (since / length).num() / std::max<int64_t>(1, (since / length).den());
                Rational bar = measureStart + length * Rational(whole + 1);
                while (bar < end && cuts.size() < 64 && budget >= size_t(count)) {
                    cuts.push_back(bar);
                    bar = bar + length;
                    budget -= size_t(count);
                }
                // Later groups count measures from the last bar line crossed.
                if (!cuts.empty())
                    measureStart = cuts.back();
            }
            // For an unsplit group each member keeps its own new index; split groups overwrite
            // this further down.
            for (int k = 0; k < count; ++k)
                map[size_t(i + k)] = int(events.size()) + (cuts.empty() ? k : 0);
            // An unsplit group is copied as it is; only its chord record is renumbered into the
            // new vectors.
            if (cuts.empty()) {
                int chordIndex = -1;
                if (first.chord >= 0) {
                    ArChord c = v.chords[size_t(first.chord)];
                    c.first = int(events.size());
                    chordIndex = int(chords.size());
                    chords.push_back(c);
                }
                for (int k = 0; k < count; ++k) {
                    ArEvent e = v.events[size_t(i + k)];
                    e.chord = chordIndex;
                    events.push_back(e);
                }
                i += count;
                continue;
            }
            // The cuts become the segment boundaries. In the example above they are [1/2, 3/4, 1],
            // which gives the pieces [1/2, 3/4) and [3/4, 1).
            cuts.insert(cuts.begin(), start);
            cuts.push_back(end);
            // For each member, firstPiece holds the index of its first piece and lastPiece the
            // index of its last note piece; rests get no lastPiece, so they are never tied.
            std::vector<int> firstPiece(size_t(count), -1), lastPiece(size_t(count), -1);
            for (size_t c = 0; c + 1 < cuts.size(); ++c) {
                const Rational segStart = cuts[c], segEnd = cuts[c + 1];
                const int groupFirst = int(events.size());
                for (int k = 0; k < count; ++k) {
                    const ArEvent& src = v.events[size_t(i + k)];
                    // A shorter chord member that ended before this segment gives no piece here.
                    if (src.end() <= segStart)
                        continue;
                    ArEvent e = src;
                    e.start = segStart;
                    e.duration = min(src.end(), segEnd) - segStart;
                    // A piece's written value is its own length, with the dots cleared, since the
                    // original dotted value no longer describes any single piece.
                    e.written = e.duration;
                    e.dots = 0;
                    if (firstPiece[size_t(k)] < 0)
                        firstPiece[size_t(k)] = int(events.size());
                    if (e.isNote())
                        lastPiece[size_t(k)] = int(events.size());
                    events.push_back(e);
                }
                const int groupCount = int(events.size()) - groupFirst;
                int chordIndex = -1;
                // Each segment that produced pieces becomes a chord of its own, covering exactly
                // that segment.
                if (first.chord >= 0 && groupCount > 0) {
                    ArChord ch;
                    ch.first = groupFirst;
                    ch.count = groupCount;
                    ch.start = segStart;
                    ch.duration = segEnd - segStart;
                    chordIndex = int(chords.size());
                    chords.push_back(ch);
                }
                for (int e = groupFirst; e < int(events.size()); ++e)
                    events[size_t(e)].chord = chordIndex;
            }
            for (int k = 0; k < count; ++k) {
                const ArEvent& src = v.events[size_t(i + k)];
                // A member with no piece at all (one of no length) maps to the next event, so tags
                // on it shift forward.
                map[size_t(i + k)] = firstPiece[size_t(k)] >= 0 ? firstPiece[size_t(k)] : int(events.size());
                // Only notes split into at least two pieces are tied. The tie range runs from the
                // first piece up to just past the last one, and is marked with auto=true.
                if (src.isNote() && lastPiece[size_t(k)] > firstPiece[size_t(k)]) {
                    ArTag tie;
                    tie.name = tie.canonical = QStringLiteral("tie");
                    tie.isRange = true;
                    tie.position = firstPiece[size_t(k)];
                    tie.endPosition = lastPiece[size_t(k)] + 1;
                    tie.line = src.line;
                    tie.col = src.col;
                    TagParam automatic;
                    automatic.name = QStringLiteral("auto");
                    automatic.value = QStringLiteral("true");
                    tie.params.push_back(automatic);
                    ties.push_back(tie);
                }
            }
            i += count;
        }
        // Tags that end after the last event still end after the last event in the new list.
        map[size_t(n)] = int(events.size());
        // If no group was split, the event count is unchanged, every index is the same, and the
        // voice is left as it was.
        if (int(events.size()) == n)
            return;
        for (ArTag& t : v.tags) {
            // Clamping keeps any out-of-range position inside the map.
            t.position = map[size_t(std::clamp(t.position, 0, n))];
            t.endPosition = map[size_t(std::clamp(t.endPosition, 0, n))];
        }
        // The automatic ties already use new indices, so they are added only after the remapping.
        for (ArTag& t : ties)
            v.tags.push_back(std::move(t));
        v.events = std::move(events);
        v.chords = std::move(chords);
    }

    // Items until `closer` (not consumed): ']' for a voice, ')' for a range.
    void parseItems(char closer, int depth)
    {
        if (depth > kMaxDepth)
            fail(QStringLiteral("nesting too deep"));
        for (;;) {
            skipSpace();
            if (atEnd())
                fail(QStringLiteral("expected '%1' before the end of text").arg(QChar(closer)));
            QChar c = peek();
            if (c == closer)
                return;
            if (c == '\\')
                parseTag(depth);
            else if (c == '|')
                parseBarShorthand();
            else if (c == '{')
                parseChord(depth);
            else if (isLetter(c) || c == '_')
                parseEvent();
            else if (c == '.')
                parseDetachedDots();
            else
                fail(QStringLiteral("unexpected %1").arg(describeHere()));
        }
    }

    // '|' gives the same bar tag as a plain \bar: no parameters, at the position of the next
    // event.
    void parseBarShorthand()
    {
        ArTag tag;
        tag.name = QStringLiteral("bar");
        tag.canonical = tag.name;
        tag.line = m_line;
        tag.col = m_col;
        tag.position = tag.endPosition = int(m_state->voice.events.size());
        advance();
        m_state->voice.tags.push_back(std::move(tag));
    }

    // The chord record is pushed before its members are read, so each member can take its start
    // and index from it. Time moves on only when the chord is closed, by its longest member, and
    // not at all inside a grace range.
    void parseChord(int depth)
    {
        VoiceState& st = *m_state;
        if (st.chordIndex >= 0)
            fail(QStringLiteral("chord inside a chord"));
        int line = m_line, col = m_col;
        advance(); // '{'
        ArChord chord;
        chord.first = int(st.voice.events.size());
        chord.start = st.now;
        st.chordIndex = int(st.voice.chords.size());
        st.voice.chords.push_back(chord);
        st.chordEnd = st.now;
        parseBracedItems([&] { parseChordMember(depth + 1); },
                         [&] { return QStringLiteral("expected ',' or '}' in a chord, found %1").arg(describeHere()); });
        ArChord& c = st.voice.chords[size_t(st.chordIndex)];
        c.count = int(st.voice.events.size()) - c.first;
        c.duration = st.chordEnd - c.start;
        st.chordIndex = -1;
        if (c.count == 0) {
            // "{ }" holds nothing and takes no time.
            st.voice.chords.pop_back();
            Q_UNUSED(line);
            Q_UNUSED(col);
            return;
        }
        if (!st.graceDepth)
            st.now = st.chordEnd;
    }

    // Items separated by ',' up to '}', which it consumes (the opening '{' is read already).
    // `parseItem` reads one item; `misplaced` makes the error for anything else after one.
    template <class ParseItem, class Message>
    void parseBracedItems(ParseItem parseItem, Message misplaced)
    {
        skipSpace();
        if (peek() != '}') {
            for (;;) {
                parseItem();
                skipSpace();
                if (peek() == ',') {
                    advance();
                    continue;
                }
                if (peek() == '}')
                    break;
                fail(misplaced());
            }
        }
        // The loop exits only when it sees '}', so this always consumes the closing brace.
        advance(); // '}'
    }

    // A chord member: tags and range tags around notes, up to ',' or '}'.
    void parseChordMember(int depth) { parseChordItems(depth, u",}", "'}'"); }

    // Tags, range tags and notes inside a chord, up to (not past) one of `stops`; the end of the
    // text before it is an error that names `expected`.
    void parseChordItems(int depth, QStringView stops, const char* expected)
    {
        if (depth > kMaxDepth)
            fail(QStringLiteral("nesting too deep"));
        for (;;) {
            skipSpace();
            if (atEnd())
                fail(QStringLiteral("expected %1 before the end of text").arg(QLatin1String(expected)));
            QChar c = peek();
            if (stops.contains(c))
                return;
            if (c == '\\')
                parseTag(depth);
            else if (isLetter(c) || c == '_')
                parseEvent();
            else
                fail(QStringLiteral("unexpected %1 in a chord").arg(describeHere()));
        }
    }

    // Reads one rest, note or "empty" event, followed by its duration and dots, and places it in
    // time.
    void parseEvent()
    {
        VoiceState& st = *m_state;
        ArEvent ev;
        ev.line = m_line;
        ev.col = m_col;
        if (peek() == '_') {
            advance();
            ev.type = EventType::Rest;
            ev.name = QStringLiteral("_");
        } else {
            // Note names need no space between them ("gfe" is g f e): take the
            // longest name that the letters begin with.
            QString word;
            // At most five letters are read, lowercased, which is enough for "empty" and for the
            // longest note name. Example: "gfe" matches only "g", so one letter is consumed and
            // "fe" is left for the next event.
            for (int i = 0; i < 5 && isLetter(peek(i)); ++i)
                word += peek(i).toLower();
            const NoteName* found = nullptr;
            int length = 0;
            if (word.startsWith(QLatin1String("empty"))) {
                length = 5;
            } else {
                for (const NoteName& n : kNoteNames) {
                    int l = int(qstrlen(n.name));
                    if (l > length && word.startsWith(QLatin1String(n.name))) {
                        found = &n;
                        length = l;
                    }
                }
                if (!found) {
                    QString shown;
                    // The error shows the whole run of letters, not just the five that were
                    // examined.
                    for (int i = 0; isLetter(peek(i)); ++i)
                        shown += peek(i);
                    fail(QStringLiteral("unknown note name '%1'").arg(shown));
                }
            }
            for (int i = 0; i < length; ++i)
                advance();
            if (!found) {
                ev.type = EventType::Empty;
                ev.name = QStringLiteral("empty");
            } else {
                QString lower = QLatin1String(found->name);
                ev.type = EventType::Note;
                ev.name = lower;
                ev.step = found->step;
                ev.semitone = found->semitone;
                // '#' adds one and '&' subtracts one, so "c#&" nets 0; the net value must stay
                // within ±8.
                while (peek() == '#' || peek() == '&') {
                    ev.accidentals += peek() == '#' ? 1 : -1;
                    if (ev.accidentals > 8 || ev.accidentals < -8)
                        fail(QStringLiteral("too many accidentals"));
                    advance();
                }
                // An octave needs a digit, or a sign directly followed by a digit ("c-1"). It then
                // carries over to later notes; rests and empty events do not change it.
                if (isDigit(peek()) || ((peek() == '-' || peek() == '+') && isDigit(peek(1)))) {
                    int sign = 1;
                    if (peek() == '-' || peek() == '+') {
                        sign = peek() == '-' ? -1 : 1;
                        advance();
                    }
                    int64_t o = readInt();
                    if (o > 20)
                        fail(QStringLiteral("octave out of range"));
                    st.octave = int(sign * o);
                }
            }
        }
        // Duration: *n/d, *n, /d, then dots; carried over when omitted.
        bool haveDuration = false;
        if (peek() == '*') {
            advance();
            int64_t n = readInt();
            int64_t d = 1;
            if (peek() == '/') {
                advance();
                d = readInt();
            }
            if (d == 0)
                fail(QStringLiteral("zero duration denominator"));
            st.written = Rational(n, d);
            haveDuration = true;
        } else if (peek() == '/') {
            advance();
            int64_t d = readInt();
            if (d == 0)
                fail(QStringLiteral("zero duration denominator"));
            st.written = Rational(1, d);
            haveDuration = true;
        }
        int dots = 0;
        while (peek() == '.') {
            ++dots;
            advance();
            if (dots > 8)
                fail(QStringLiteral("too many dots"));
        }
        // Dots carry over too: in "c/4. d", d is also a dotted quarter, while in "c/4. d/8" the
        // new duration resets the dots to none.
        if (haveDuration || dots > 0)
            st.dots = dots;
        // A digit here means the text was something like "c/4.5".
        if (isDigit(peek()))
            fail(QStringLiteral("unexpected %1 after a note").arg(describeHere()));

        ev.octave = ev.type == EventType::Note ? st.octave : 0;
        ev.written = st.written;
        ev.dots = st.dots;
        ev.duration = withDots(st.written, st.dots);
        ev.grace = st.graceDepth > 0;
        ev.chord = st.chordIndex;
        // Chord members all start at the chord's start and only extend chordEnd. Other events
        // start at now, and only those outside grace ranges move it forward.
        if (st.chordIndex >= 0) {
            ev.start = st.voice.chords[size_t(st.chordIndex)].start;
            st.chordEnd = max(st.chordEnd, ev.start + ev.duration);
        } else {
            ev.start = st.now;
            if (!ev.grace)
                st.now = st.now + ev.duration;
        }
        st.voice.events.push_back(std::move(ev));
    }

    // Dots separated from their note by spaces ("c/4 ..") still belong to it.
    void parseDetachedDots()
    {
        VoiceState& st = *m_state;
        int dots = 0;
        while (peek() == '.') {
            ++dots;
            advance();
        }
        if (st.voice.events.empty() || st.voice.events.back().chord >= 0 || dots > 8)
            fail(QStringLiteral("unexpected '.'"));
        ArEvent& ev = st.voice.events.back();
        if (ev.dots + dots > 8)
            fail(QStringLiteral("too many dots"));
        if (!ev.grace && ev.end() == st.now) {
            ev.dots += dots;
            ev.duration = withDots(ev.written, ev.dots);
            st.now = ev.end();
            st.dots = ev.dots;
        } else {
            fail(QStringLiteral("unexpected '.'"));
        }
    }

    // Example: 1/4 with two dots gives p = 4 and a factor of 7/4, which is 7/16. Callers keep dots
    // at 8 or fewer, so the shift stays small.
    static Rational withDots(const Rational& d, int dots)
    {
        // one dot: 3/2, two: 7/4, n: (2^(n+1) - 1) / 2^n
        if (dots <= 0)
            return d;
        int64_t p = int64_t(1) << dots;
        return d * Rational(2 * p - 1, p);
    }

    void parseTag(int depth)
    {
        VoiceState& st = *m_state;
        ArTag tag;
        tag.line = m_line;
        tag.col = m_col;
        advance(); // '\'
        QString name;
        // Tag names are made of letters, digits and '_'. An optional ":n" after the name sets the
        // id.
        while (isLetter(peek()) || isDigit(peek()) || peek() == '_')
            name += peek(), advance();
        if (name.isEmpty())
            fail(QStringLiteral("expected a tag name after '\\'"));
        if (peek() == ':' && isDigit(peek(1))) {
            advance();
            tag.id = int(readInt());
        }
        // Begin/End forms (but \repeatBegin and \repeatEnd are tags of their own).
        enum { Plain,
               Begin,
               End } form = Plain;
        static const QStringList kNotRanges = {"repeatBegin", "repeatEnd"};
        if (!kNotRanges.contains(name)) {
            // The suffix is stripped only if a name remains, so "\Begin" and "\End" stay plain
            // tags.
            if (name.size() > 5 && name.endsWith(QLatin1String("Begin"))) {
                form = Begin;
                name.chop(5);
            } else if (name.size() > 3 && name.endsWith(QLatin1String("End"))) {
                form = End;
                name.chop(3);
            }
        }
        tag.name = name;
        tag.canonical = canonicalTagName(name);
        // Parameters may follow after whitespace, but not after a comment.
        skipSpaceNoNewlineComments();
        if (peek() == '<') {
            parseParams(tag);
        }
        // A tag is placed before the next event, at index equal to the number of events read so
        // far.
        tag.position = tag.endPosition = int(st.voice.events.size());

        // An End form is not stored itself; it closes the matching Begin.
        if (form == End) {
            closeRange(tag);
            return;
        }
        // Until it is closed, the Begin tag's endPosition equals its position; parseSequence
        // resolves Begin tags that are never closed.
        if (form == Begin) {
            tag.isRange = true;
            st.voice.tags.push_back(std::move(tag));
            const ArTag& t = st.voice.tags.back();
            st.open.push_back({t.canonical, t.id, st.voice.tags.size() - 1});
            return;
        }
        // Range form: '(' directly after the tag (spaces allowed, not a comment).
        int save = m_pos, saveLine = m_line, saveCol = m_col;
        skipSpaceOnly();
        if (peek() == '(' && peek(1) != '*') {
            advance();
            tag.isRange = true;
            st.voice.tags.push_back(std::move(tag));
            size_t index = st.voice.tags.size() - 1;
            // graceDepth counts nested grace ranges, so the time stays frozen until the outermost
            // one closes.
            bool grace = st.voice.tags[index].canonical == QLatin1String("grace");
            // Inside a chord, time does not move anyway, so a cue range there is treated as an
            // ordinary range.
            bool cue = st.voice.tags[index].canonical == QLatin1String("cue") && st.chordIndex < 0;
            if (grace)
                ++st.graceDepth;
            const Rational cueStart = st.now;
            const size_t firstCueEvent = st.voice.events.size();
            if (st.chordIndex >= 0)
                parseRangeInChord(depth + 1);
            else
                parseItems(')', depth + 1);
            advance(); // ')'
            if (grace)
                --st.graceDepth;
            if (cue) {
                // cue notes run beside the voice: its own time goes on from where they began
                st.now = cueStart;
                for (size_t e = firstCueEvent; e < st.voice.events.size(); ++e)
                    st.voice.events[e].cue = true;
            }
            // The range covers the events from position up to, but not including, endPosition.
            st.voice.tags[index].endPosition = int(st.voice.events.size());
            return;
        }
        m_pos = save;
        m_line = saveLine;
        m_col = saveCol;
        st.voice.tags.push_back(std::move(tag));
    }

    // The range of a range tag inside a chord, up to ')'.
    void parseRangeInChord(int depth) { parseChordItems(depth, u")", "')'"); }

    // Searches from the newest open range first, so nested ranges of the same name close innermost
    // first. An id below zero on either side matches any. Example: in "\slurBegin:1 \slurBegin:2
    // \slurEnd:1" the end closes the first slur. An unmatched end is only logged.
    void closeRange(const ArTag& endTag)
    {
        VoiceState& st = *m_state;
        for (auto it = st.open.rbegin(); it != st.open.rend(); ++it) {
            if (it->canonical == endTag.canonical && (endTag.id < 0 || it->id < 0 || it->id == endTag.id)) {
                ArTag& begin = st.voice.tags[it->tagIndex];
                begin.endPosition = int(st.voice.events.size());
                // Parameters given at the end (\crescEnd<"f">) join the range tag.
                for (const TagParam& p : endTag.params)
                    begin.params.push_back(p);
                // std::next(it).base() is the forward iterator that points at the same element as
                // it.
                st.open.erase(std::next(it).base());
                return;
            }
        }
        logDebug("line %d: '%sEnd' without a matching begin; ignored", endTag.line, qPrintable(endTag.name));
    }

    // Skips whitespace only: no comments and no byte-order mark.
    void skipSpaceOnly()
    {
        while (!atEnd() && peek().isSpace())
            advance();
    }

    void skipSpaceNoNewlineComments() { skipSpaceOnly(); }

    // Comments may appear between parameters. Each parameter is either name=value or a bare value;
    // an identifier not followed by '=' is rewound and read again as a value.
    void parseParams(ArTag& tag)
    {
        advance(); // '<'
        skipSpace();
        if (peek() == '>') {
            advance();
            return;
        }
        for (;;) {
            skipSpace();
            TagParam p;
            // name = value ?
            if (isLetter(peek())) {
                int save = m_pos, saveLine = m_line, saveCol = m_col;
                QString ident;
                while (isLetter(peek()) || isDigit(peek()) || peek() == '_')
                    ident += peek(), advance();
                skipSpace();
                if (peek() == '=') {
                    advance();
                    skipSpace();
                    p.name = ident;
                    parseValue(p);
                } else {
                    // a bare word as a value (\clef<treble>)
                    m_pos = save;
                    m_line = saveLine;
                    m_col = saveCol;
                    parseValue(p);
                }
            } else {
                parseValue(p);
            }
            tag.params.push_back(std::move(p));
            skipSpace();
            if (peek() == ',') {
                advance();
                continue;
            }
            if (peek() == '>') {
                advance();
                return;
            }
            fail(QStringLiteral("expected ',' or '>' in the parameters of \\%1, found %2").arg(tag.name, describeHere()));
        }
    }

    // Reads one of three forms: a quoted string, a number with an optional unit, or a bare word
    // made of letters, digits and '_'.
    void parseValue(TagParam& p)
    {
        QChar c = peek();
        if (c == '"' || c == '\'') {
            QChar quote = c;
            int line = m_line, col = m_col;
            advance();
            QString s;
            for (;;) {
                if (atEnd())
                    failAt(line, col, QStringLiteral("unterminated string"));
                QChar ch = peek();
                // Only the quote character and the backslash can be escaped; any other backslash
                // is kept as it is.
                if (ch == '\\' && (peek(1) == quote || peek(1) == '\\')) {
                    advance();
                    s += peek();
                    advance();
                    continue;
                }
                if (ch == quote) {
                    advance();
                    break;
                }
                s += ch;
                advance();
            }
            p.value = s;
            p.quoted = true;
            bool ok = false;
            // Quoted text that reads as a number also sets number, but numeric is left false.
            double v = s.trimmed().toDouble(&ok);
            if (ok)
                p.number = v;
            return;
        }
        if (isDigit(c) || ((c == '-' || c == '+' || c == '.') && (isDigit(peek(1)) || peek(1) == '.'))) {
            QString s;
            if (c == '-' || c == '+')
                s += c, advance();
            while (isDigit(peek()) || peek() == '.')
                s += peek(), advance();
            bool ok = false;
            double v = s.toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("bad number '%1'").arg(s));
            QString unit;
            // Letters that follow the number are its unit: "2.5cm" gives the value "2.5" with the
            // unit "cm".
            while (isLetter(peek()))
                unit += peek(), advance();
            p.value = s;
            p.numeric = true;
            p.number = v;
            p.unit = unit;
            return;
        }
        if (isLetter(c)) {
            QString s;
            while (isLetter(peek()) || isDigit(peek()) || peek() == '_')
                s += peek(), advance();
            p.value = s;
            return;
        }
        fail(QStringLiteral("expected a parameter value, found %1").arg(describeHere()));
    }

    // m_state is set only while parseSequence runs; every event and tag reader dereferences it.
    const QString& m_text;
    int m_pos = 0;
    int m_line = 1;
    int m_col = 1;
    VoiceState* m_state = nullptr;
};

} // namespace

// Only Failure is caught. On an error, result.score is not set, and the error carries the line,
// column and message.
ParseResult parseGmn(const QString& text)
{
    ParseResult result;
    try {
        Parser parser(text);
        result.score = std::make_shared<const ArScore>(parser.parse());
    } catch (const Failure& f) {
        result.error.line = f.line;
        result.error.col = f.col;
        result.error.message = f.message;
    }
    return result;
}

// If the file cannot be opened, only the error message is set. Any invalid UTF-8 sequence causes
// the whole file to be decoded as Latin-1 instead, which accepts every byte.
ParseResult parseGmnFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ParseResult r;
        r.error.message = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return r;
    }
    QByteArray bytes = file.readAll();
    QTextCodec::ConverterState state;
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0)
        text = QString::fromLatin1(bytes);
    return parseGmn(text);
}

} // namespace gmn
