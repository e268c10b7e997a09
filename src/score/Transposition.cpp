#include "score/Transposition.h"

#include "debug/Debugging.h"
#include "notation/GmnParser.h"
#include "score/Music.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <set>
#include <tuple>

TW_LOG_CHANNEL("score-music");

namespace music {

namespace {

constexpr int kNaturalSemitone[7] = {0, 2, 4, 5, 7, 9, 11}; // c d e f g a b
constexpr char kLetters[] = "cdefgab";
// Shifts tried when looking for the best fit (four octaves either way covers any two voices).
constexpr int kMaxShift = 48;
// The clef changes when the melody's average key passes these (A3 down to the bass clef, E4 up
// to the treble clef); in between the written clef stays.
constexpr double kBassBelow = 57.0;
constexpr double kTrebleAbove = 64.0;

int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int mod(int a, int b)
{
    const int r = a % b;
    return r < 0 ? r + b : r;
}

// Pitch class and letter (c = 0 .. b = 6) of the major tonic of a key signature -6..6.
int tonicPitchClass(int key)
{
    return mod(7 * key, 12);
}

int tonicLetter(int key)
{
    // Each sharp moves the tonic a fifth up (four letters), each flat a fifth down.
    return mod(4 * key, 7);
}

// The key of a \key tag's parameter: a number, or a tonic name (upper case major, lower case
// minor, "#" or "&" after the letter). False when the text is neither.
bool parseKey(const QString& text, int* key)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (ok) {
        *key = std::clamp(n, -7, 7);
        return true;
    }
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    const QChar first = t.at(0);
    const int letter = QString::fromLatin1(kLetters).indexOf(first.toLower());
    if (letter < 0)
        return false;
    int pc = kNaturalSemitone[letter];
    for (int i = 1; i < t.size(); ++i) {
        if (t.at(i) == '#')
            ++pc;
        else if (t.at(i) == '&' || t.at(i) == 'b')
            --pc;
        else
            return false;
    }
    int majorLetter = letter;
    if (first.isLower()) { // minor: the relative major lies a minor third up
        pc += 3;
        majorLetter = (letter + 2) % 7;
    }
    pc = mod(pc, 12);
    for (int k = -7; k <= 7; ++k) {
        if (tonicPitchClass(k) == pc && tonicLetter(k) == majorLetter) {
            *key = k;
            return true;
        }
    }
    return false;
}

// The sharp (1) or flat (-1) a key signature puts on a letter (c = 0 .. b = 6); 0 for none.
int signatureAccidental(int key, int letter)
{
    static const int sharpOrder[7] = {3, 0, 4, 1, 5, 2, 6}; // f c g d a e b
    static const int flatOrder[7] = {6, 2, 5, 1, 4, 0, 3};  // b e a d g c f
    for (int i = 0; i < std::min(std::abs(key), 7); ++i) {
        if ((key > 0 ? sharpOrder : flatOrder)[i] == letter)
            return key > 0 ? 1 : -1;
    }
    return 0;
}

// Offset of a 1-based line and column in `text`.
int offsetOf(const QString& text, int line, int col)
{
    int offset = 0;
    for (int l = 1; l < line; ++l) {
        const int nl = text.indexOf(QLatin1Char('\n'), offset);
        if (nl < 0)
            return -1;
        offset = nl + 1;
    }
    return offset + col - 1;
}

// The text the engine parses: the program's highlighting tags become spaces of the same length,
// so offsets stay those of the written text.
QString parseableText(const QString& gmn)
{
    QString copy = gmn;
    copy.replace(QLatin1String("</b>"), QLatin1String("    "));
    copy.replace(QLatin1String("<b>"), QLatin1String("   "));
    return copy;
}

struct Edit {
    int offset;
    int length;
    QString text;
};

// The note events of every voice, each written note once.
template <typename F>
void forEachWrittenNote(const gmn::ArScore& score, F f)
{
    std::set<std::pair<int, int>> seen;
    for (const gmn::ArVoice& voice : score.voices) {
        for (const gmn::ArEvent& e : voice.events) {
            if (e.isNote() && seen.insert({e.line, e.col}).second)
                f(e);
        }
    }
}

QString spell(int letter, int accidentals, int octave)
{
    QString s = QString(QLatin1Char(kLetters[letter]));
    s += QString(std::abs(accidentals), accidentals > 0 ? QLatin1Char('#') : QLatin1Char('&'));
    s += QString::number(octave);
    return s;
}

struct WrittenClef {
    Clef kind = Clef::Treble; // Written: a clef other than treble or bass
    int offset = 0;
    int length = 0; // 0: no clef tag (treble)
};

// The first clef tag of a text and whether it is a treble or a bass clef.
WrittenClef writtenClef(const QString& gmn)
{
    static const QRegularExpression clefTag(QStringLiteral("\\\\clef<\\s*\"([^\"]*)\"\\s*>"));
    const QRegularExpressionMatch m = clefTag.match(gmn);
    WrittenClef out;
    if (!m.hasMatch())
        return out;
    out.offset = int(m.capturedStart());
    out.length = int(m.capturedLength());
    const QString clef = m.captured(1).trimmed().toLower();
    if (clef == QLatin1String("g") || clef == QLatin1String("g2") || clef == QLatin1String("treble") || clef == QLatin1String("violin"))
        out.kind = Clef::Treble;
    else if (clef == QLatin1String("f") || clef == QLatin1String("f4") || clef == QLatin1String("bass"))
        out.kind = Clef::Bass;
    else
        out.kind = Clef::Written;
    return out;
}

} // namespace

std::vector<int> gmnMidiKeys(const QString& gmn)
{
    std::vector<int> keys;
    if (gmn.trimmed().isEmpty())
        return keys;
    const gmn::ParseResult parsed = gmn::parseGmn(parseableText(gmn));
    if (!parsed.ok())
        return keys;
    forEachWrittenNote(*parsed.score, [&](const gmn::ArEvent& e) { keys.push_back(e.midiKey()); });
    return keys;
}

int voiceShift(const std::vector<int>& keys, const VoiceRange& range)
{
    if (keys.empty() || !range.measured())
        return 0;
    using Cost = std::tuple<int, int, int, int>;
    Cost best{INT32_MAX, 0, 0, 0};
    int bestShift = 0;
    for (int s = -kMaxShift; s <= kMaxShift; ++s) {
        int outside = 0;
        int semitonesOutside = 0;
        for (int k : keys) {
            const int m = k + s;
            if (m < range.low) {
                ++outside;
                semitonesOutside += range.low - m;
            } else if (m > range.high) {
                ++outside;
                semitonesOutside += m - range.high;
            }
        }
        const int r = mod(s, 12);
        const Cost cost{outside, semitonesOutside, std::min(r, 12 - r), std::abs(s)};
        if (cost < best) {
            best = cost;
            bestShift = s;
        }
    }
    return bestShift;
}

int likelyKey(const QString& gmn)
{
    std::vector<std::pair<int, int>> written; // letter, accidentals relative to it
    const gmn::ParseResult parsed = gmn::parseGmn(parseableText(gmn));
    if (parsed.ok()) {
        forEachWrittenNote(*parsed.score, [&](const gmn::ArEvent& e) {
            written.emplace_back(e.step, e.semitone - kNaturalSemitone[e.step] + e.accidentals);
        });
    }
    int best = 0;
    int bestCount = -1;
    for (int k : {0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6}) {
        int count = 0;
        for (const auto& note : written)
            count += int(note.second == signatureAccidental(k, note.first));
        if (count > bestCount) {
            best = k;
            bestCount = count;
        }
    }
    return best;
}

int transposedKey(int key, int semitones)
{
    int k = mod(key + 7 * semitones, 12);
    if (k > 6)
        k -= 12;
    if (k == 6 && key < 0)
        k = -6;
    return k;
}

QString transposeGmn(const QString& gmn, int semitones)
{
    return transposeGmn(gmn, semitones, movedClef(gmn, semitones));
}

Clef movedClef(const QString& gmn, int semitones)
{
    const std::vector<int> keys = gmnMidiKeys(gmn);
    const WrittenClef written = writtenClef(gmn);
    if (keys.empty() || written.kind == Clef::Written)
        return Clef::Written;
    double sum = 0;
    for (int k : keys)
        sum += k + semitones;
    const double mean = sum / double(keys.size());
    if (written.kind == Clef::Treble && mean < kBassBelow)
        return Clef::Bass;
    if (written.kind == Clef::Bass && mean > kTrebleAbove)
        return Clef::Treble;
    return written.kind;
}

QString transposeGmn(const QString& gmn, int semitones, Clef clef)
{
    if (semitones == 0 || gmn.contains(QLatin1String("percussive")))
        return gmn;
    const gmn::ParseResult parsed = gmn::parseGmn(parseableText(gmn));
    if (!parsed.ok()) {
        logWarn("cannot transpose a score the engine does not read (%s)", qPrintable(parsed.error.toString()));
        return gmn;
    }

    std::vector<Edit> edits;

    // Key tags: each follows the shift; the first one sets the spelling of the notes.
    static const QRegularExpression keyTag(QStringLiteral("\\\\key<\\s*\"?([^\">]*)\"?\\s*>"));
    int firstKey = 0;
    bool haveKey = false;
    for (auto it = keyTag.globalMatch(gmn); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        int key = 0;
        if (!parseKey(m.captured(1), &key)) {
            logWarn("unknown key \"%s\"; left as written", qPrintable(m.captured(1)));
            continue;
        }
        if (!haveKey) {
            firstKey = std::clamp(key, -6, 6);
            haveKey = true;
        }
        edits.push_back({int(m.capturedStart()), int(m.capturedLength()),
                         QStringLiteral("\\key<%1>").arg(transposedKey(std::clamp(key, -6, 6), semitones))});
    }
    // Without a key signature the notes are spelled as in the major key most of them belong to,
    // so a melody written with sharps does not come out with double sharps.
    if (!haveKey)
        firstKey = likelyKey(gmn);
    const int newKey = transposedKey(firstKey, semitones);

    // Letters move as far as the tonic's letter moves, in the direction of the shift.
    const int letterShift = mod(tonicLetter(newKey) - tonicLetter(firstKey), 7);
    const int octaves = int(std::lround((semitones * 7.0 / 12.0 - letterShift) / 7.0));
    const int steps = letterShift + 7 * octaves;

    bool unreadable = false;
    forEachWrittenNote(*parsed.score, [&](const gmn::ArEvent& e) {
        const int offset = offsetOf(gmn, e.line, e.col);
        if (offset < 0) {
            unreadable = true;
            return;
        }
        int end = offset + e.name.size();
        while (end < gmn.size() && (gmn.at(end) == '#' || gmn.at(end) == '&'))
            ++end;
        if (end < gmn.size() && (gmn.at(end) == '-' || gmn.at(end) == '+') && end + 1 < gmn.size()
            && gmn.at(end + 1).isDigit())
            ++end;
        while (end < gmn.size() && gmn.at(end).isDigit())
            ++end;

        const int midi = e.midiKey() + semitones;
        const int stepTotal = 7 * e.octave + e.step + steps;
        int letter = mod(stepTotal, 7);
        int octave = floorDiv(stepTotal, 7);
        int accidentals = midi - (12 * (octave + 4) + kNaturalSemitone[letter]);
        if (std::abs(accidentals) > 2) {
            // A chromatic note too far from its letter: the plain name in the new key's kind.
            const int pc = mod(midi, 12);
            const char* name = newKey < 0 ? kFlatNoteNames[pc] : kSharpNoteNames[pc];
            letter = QString::fromLatin1(kLetters).indexOf(QLatin1Char(name[0]));
            accidentals = name[1] == '#' ? 1 : name[1] == '&' ? -1
                                                              : 0;
            octave = floorDiv(midi - kNaturalSemitone[letter] - accidentals, 12) - 4;
        }
        edits.push_back({offset, end - offset, spell(letter, accidentals, octave)});
    });
    if (unreadable)
        return gmn;

    // The clef of a one-voice score follows the melody between treble and bass.
    const WrittenClef written = writtenClef(gmn);
    if (parsed.score->voices.size() == 1 && written.kind != Clef::Written && clef != Clef::Written
        && clef != written.kind) {
        const QString tag = clef == Clef::Bass ? QStringLiteral("\\clef<\"f\">") : QStringLiteral("\\clef<\"g\">");
        if (written.length > 0) {
            edits.push_back({written.offset, written.length, tag});
        } else {
            const int open = gmn.indexOf(QLatin1Char('['));
            if (open >= 0)
                edits.push_back({open + 1, 0, QLatin1Char(' ') + tag});
        }
    }

    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.offset > b.offset; });
    QString out = gmn;
    for (const Edit& edit : edits)
        out.replace(edit.offset, edit.length, edit.text);
    return out;
}

QString fitGmnToVoice(const QString& gmn, const VoiceRange& range, int* shift)
{
    const int s = range.measured() && !gmn.contains(QLatin1String("percussive")) ? voiceShift(gmnMidiKeys(gmn), range) : 0;
    if (shift)
        *shift = s;
    return transposeGmn(gmn, s);
}

QString midiKeyName(int key)
{
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (key < 1 || key > 127)
        return QString();
    return QLatin1String(names[key % 12]) + QString::number(key / 12 - 1);
}

} // namespace music
