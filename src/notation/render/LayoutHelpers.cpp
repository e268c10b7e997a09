/*
 * Converts between layout units and centimetres, compares page and layout settings, names error
 * codes, and parses colours, clefs, keys and meters. parseClef yields the Clef that staffPosition
 * turns into staff positions, and keySignaturePositions builds on staffPosition to place a key's
 * accidentals under any clef. parseMeter yields the Meter whose measureLength feeds beatGroups for
 * beam grouping. durationSpace gives the horizontal space a duration asks for, relative to the
 * shortest duration nearby.
 */
#include "notation/render/GrScore.h"
#include "notation/render/LayoutInternal.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace gmn {

// Example: a 2 cm margin is 2 / 2.54 * 72 / 6 * 50, about 472.4 units.
double unitsToCm(double units)
{
    // One staff space (50 units) is 6 pt; 72 pt make an inch of 2.54 cm.
    return units / kUnitsPerSpace * 6.0 / 72.0 * 2.54;
}

// Exact inverse of unitsToCm.
double cmToUnits(double cm)
{
    return cm / 2.54 * 72.0 / 6.0 * kUnitsPerSpace;
}

bool PageFormat::operator==(const PageFormat& o) const
{
    // Exact comparison of all six doubles; no tolerance.
    return width == o.width && height == o.height && marginLeft == o.marginLeft && marginTop == o.marginTop
           && marginRight == o.marginRight && marginBottom == o.marginBottom;
}

// A4 portrait, 21 by 29.7 cm, with 2 cm on every side, held in layout units.
PageFormat defaultPageFormat()
{
    PageFormat f;
    f.width = cmToUnits(21.0);
    f.height = cmToUnits(29.7);
    f.marginLeft = f.marginTop = f.marginRight = f.marginBottom = cmToUnits(2.0);
    return f;
}

bool LayoutSettings::operator==(const LayoutSettings& o) const
{
    // Exact comparison of all four settings.
    return systemsDistance == o.systemsDistance && spring == o.spring && optimalPageFill == o.optimalPageFill
           && neighborhoodSpacing == o.neighborhoodSpacing;
}

QString errorString(int code)
{
    switch (code) {
    case NoError: return QStringLiteral("No error");
    case ErrParse: return QStringLiteral("Syntax error");
    case ErrMemory: return QStringLiteral("Not enough memory");
    case ErrFileAccess: return QStringLiteral("File access error");
    case ErrUserCancel: return QStringLiteral("Action cancelled");
    case ErrNoMusicFont: return QStringLiteral("Music font not available");
    case ErrNoTextFont: return QStringLiteral("Text font not available");
    case ErrBadParameter: return QStringLiteral("Bad parameter");
    case ErrInvalidHandle: return QStringLiteral("Invalid handle");
    case ErrNotInitialized: return QStringLiteral("Engine not initialized");
    case ErrActionFailed: return QStringLiteral("Action failed");
    // Any code not listed, including negative ones, reads as "Unknown error".
    default: return QStringLiteral("Unknown error");
    }
}

QColor parseColor(const QString& text)
{
    const QString t = text.trimmed();
    // "0x" forms: six hex digits are RGB, eight are RGBA with alpha last, so "0xFF000080" is red
    // at alpha 128. Unparsable hex or any other digit count gives an invalid colour.
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        bool ok = false;
        const QString hex = t.mid(2);
        const qulonglong v = hex.toULongLong(&ok, 16);
        if (!ok)
            return QColor();
        if (hex.size() == 6)
            return QColor(int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff));
        if (hex.size() == 8)
            return QColor(int((v >> 24) & 0xff), int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff));
        return QColor();
    }
    // Everything else goes to QColor's own parser (names, "#rrggbb" ...), which returns an invalid
    // colour for text it cannot read.
    QColor c(t);
    return c;
}

namespace layout {

Clef parseClef(const QString& text)
{
    Clef c;
    QString t = text.trimmed().toLower();
    if (t.isEmpty() || t == QLatin1String("none") || t == QLatin1String("off")) {
        c.visible = false;
        return c;
    }
    static const QRegularExpression octave(QStringLiteral("([+-])(8|15)$"));
    const QRegularExpressionMatch m = octave.match(t);
    if (m.hasMatch()) {
        const int n = m.captured(2) == QLatin1String("15") ? 2 : 1;
        c.octaveShift = m.captured(1) == QLatin1String("+") ? n : -n;
        t.chop(m.capturedLength());
    }
    if (t == QLatin1String("treble") || t == QLatin1String("violin") || t == QLatin1String("g")) {
        c.sign = ClefSign::G;
        c.line = 2;
    } else if (t == QLatin1String("bass") || t == QLatin1String("f")) {
        c.sign = ClefSign::F;
        c.line = 4;
    } else if (t == QLatin1String("alto") || t == QLatin1String("c")) {
        c.sign = ClefSign::C;
        c.line = 3;
    } else if (t == QLatin1String("tenor")) {
        c.sign = ClefSign::C;
        c.line = 4;
    } else if (t == QLatin1String("basso")) {
        c.sign = ClefSign::F;
        c.line = 5;
    } else if (t.startsWith(QLatin1String("perc")) || t == QLatin1String("p")) {
        c.sign = ClefSign::Percussion;
        c.line = 3;
    } else if (t.size() == 2 && QStringLiteral("gfc").contains(t[0]) && t[1] >= QLatin1Char('1') && t[1] <= QLatin1Char('5')) {
        c.sign = t[0] == QLatin1Char('g')   ? ClefSign::G
                 : t[0] == QLatin1Char('f') ? ClefSign::F
                                            : ClefSign::C;
        c.line = t[1].digitValue();
    } else {
        c.sign = ClefSign::G;
        c.line = 2; // unknown clefs read as treble
    }
    return c;
}

int staffPosition(const Clef& clef, int diatonic)
{
    int ref = 11; // g1 (G4)
    int line = clef.line;
    switch (clef.sign) {
    case ClefSign::F: ref = 3; break; // f0 (F3)
    case ClefSign::C: ref = 7; break; // c1 (C4)
    case ClefSign::Percussion:
        ref = 11;
        line = 2;
        break;
    case ClefSign::G: break;
    }
    if (!clef.visible)
        line = 2;
    return diatonic - ref + 2 * (line - 1) - 7 * clef.octaveShift;
}

// Numbers are clamped and still count as readable: "9" gives 7. For tonics, '#' and "is" raise by
// seven fifths and 'b', '&', "es" and 's' lower by seven. Minor lowers by three. "f#" gives -1 + 7
// - 3 = 3 and "Bb" gives 5 - 7 = -2. Keys beyond seven, such as "B#" (12), set `ok` false and
// return 0. The mode words must be lower case.
int parseKey(const QString& text, bool* ok)
{
    if (ok)
        *ok = true;
    const QString t = text.trimmed();
    bool isNumber = false;
    const int n = t.toInt(&isNumber);
    if (isNumber)
        return std::clamp(n, -7, 7);
    static const QRegularExpression re(QStringLiteral("^([A-Ha-h])\\s*(#|b|&|is|es|s)?\\s*(major|minor|maj|min|m)?$"));
    const QRegularExpressionMatch m = re.match(t);
    if (!m.hasMatch()) {
        if (ok)
            *ok = false;
        return 0;
    }
    const QChar letter = m.captured(1)[0];
    const QString acc = m.captured(2);
    const QString mode = m.captured(3);
    // Letter case gives the mode unless a mode word follows and overrides it.
    bool minor = letter.isLower();
    if (mode.startsWith(QLatin1String("maj")))
        minor = false;
    else if (mode == QLatin1String("minor") || mode == QLatin1String("min") || mode == QLatin1String("m"))
        minor = true;
    static const int fifthsOfLetter[] = {0, 2, 4, -1, 1, 3, 5}; // c d e f g a b as major keys
    const QString letters = QStringLiteral("cdefgab");
    int l = letters.indexOf(letter.toLower());
    // 'h' is not in `letters`, so indexOf gives -1 and it is set to B's index here.
    if (letter.toLower() == QLatin1Char('h'))
        l = 6;
    int fifths = fifthsOfLetter[l];
    if (acc == QLatin1String("#") || acc == QLatin1String("is"))
        fifths += 7;
    else if (!acc.isEmpty())
        fifths -= 7;
    if (minor)
        fifths -= 3;
    if (fifths < -7 || fifths > 7) {
        if (ok)
            *ok = false;
        return 0;
    }
    return fifths;
}

std::vector<int> keySignaturePositions(int fifths, const Clef& clef)
{
    // Positions under the treble clef, then moved by the clef's offset folded
    // into the staff.
    static const int sharps[] = {8, 5, 9, 6, 3, 7, 4};
    static const int flats[] = {4, 7, 3, 6, 2, 5, 1};
    int shift = staffPosition(clef, 11) - 2; // where g1 sits compared with the treble clef
    shift = ((shift % 7) + 7) % 7;
    if (shift > 3)
        shift -= 7;
    if (clef.sign == ClefSign::F && clef.line == 4)
        shift = -2;
    std::vector<int> out;
    // More than seven fifths still draws seven accidentals.
    const int n = std::min(7, std::abs(fifths));
    for (int i = 0; i < n; ++i) {
        int p = (fifths > 0 ? sharps[i] : flats[i]) + shift;
        // Wrapping by an octave keeps every accidental within -1 .. 9, just around the five lines.
        if (p > 9)
            p -= 7;
        if (p < -1)
            p += 7;
        out.push_back(p);
    }
    return out;
}

// Sum of the additive parts over the denominator: "2+2+3/8" gives 7/8; a non-positive denominator
// gives 0.
Rational Meter::measureLength() const
{
    int num = 0;
    for (int n : numerators)
        num += n;
    return denominator > 0 ? Rational(num, denominator) : Rational(0);
}

// Additive meters give one group per part: 2+2+3/8 gives 2/8, 2/8, 3/8. Otherwise, when the
// denominator is at least 8 and the numerator divisible by 3, beats are dotted: 6/8 gives two 3/8.
// Other meters with denominator 16 or more use eighths: 5/16 gives 1/8, 1/8, 1/16, the last
// clipped to what is left. All other meters use quarters. With no numerators the total is 0, so no
// groups. The loop stops at 64 groups.
std::vector<Rational> Meter::beatGroups() const
{
    std::vector<Rational> out;
    if (!valid || denominator <= 0)
        return out;
    if (numerators.size() > 1) {
        for (int n : numerators)
            out.push_back(Rational(n, denominator));
        return out;
    }
    const int num = numerators.empty() ? 4 : numerators[0];
    Rational beat(1, 4);
    if (denominator >= 8 && num % 3 == 0)
        beat = Rational(3, denominator);
    else if (denominator >= 16)
        beat = Rational(1, 8);
    Rational total = measureLength();
    Rational at(0);
    while (at < total && out.size() < 64) {
        out.push_back(min(beat, total - at));
        at += beat;
    }
    return out;
}

// "C" and "C/" are matched exactly and case-sensitively. Otherwise a '/' after at least one
// character is needed, with a denominator of 1 .. 128 and '+'-separated parts of 1 .. 64 each. A
// bad denominator returns an invalid meter that keeps `text`; a bad part returns a fresh Meter
// without it.
Meter parseMeter(const QString& text)
{
    Meter m;
    m.text = text.trimmed();
    const QString t = m.text;
    if (t == QLatin1String("C")) {
        m.valid = true;
        m.numerators = {4};
        m.denominator = 4;
        m.symbol = MeterSymbol::CommonTime;
        return m;
    }
    if (t == QLatin1String("C/")) {
        m.valid = true;
        m.numerators = {2};
        m.denominator = 2;
        m.symbol = MeterSymbol::CutTime;
        return m;
    }
    const int slash = t.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return m;
    bool ok = false;
    const int den = t.mid(slash + 1).trimmed().toInt(&ok);
    if (!ok || den <= 0 || den > 128)
        return m;
    for (const QString& part : t.left(slash).split(QLatin1Char('+'))) {
        const int n = part.trimmed().toInt(&ok);
        if (!ok || n <= 0 || n > 64)
            return Meter();
        m.numerators.push_back(n);
    }
    m.denominator = den;
    m.valid = !m.numerators.empty();
    return m;
}

double durationSpace(const Rational& d, const Rational& shortest)
{
    if (d <= Rational(0))
        return 1.6;
    const double ratio = d.toDouble() / std::max(1e-6, shortest.toDouble());
    return 2.0 + 0.85 * std::log2(std::max(1.0, ratio));
}

} // namespace layout
} // namespace gmn
