/*
 * Splits a meter into beats and names a note's position inside its beat with a counting syllable;
 * analyseMeasures uses the first and countingSyllablesOf the second.
 */
#include "score/ScoreTypes.h"

using gmn::Rational;

QList<BeatInfo> deriveBeats(int numerator, int denominator, const QList<int>& scheme, int* badEntries)
{
    QList<BeatInfo> beats;
    if (badEntries)
        *badEntries = 0;
    if (numerator < 1 || denominator < 1)
        return beats;
    const Rational measureLength(numerator, denominator);
    // Meters in eighths whose numerator is divisible by 3 are compound. 6/8 gives a 3/8 base and
    // two triple beats, while 3/8 gives a single 3/8 beat.
    const bool compound = denominator == 8 && numerator % 3 == 0;
    const Rational base = compound ? measureLength / Rational(numerator / 3) : measureLength / Rational(numerator);
    auto add = [&](const Rational& length, bool triple) {
        BeatInfo b;
        b.index = beats.size();
        b.exactLength = length;
        b.length = length.toDouble();
        b.triple = triple;
        beats.append(b);
    };
    if (scheme.isEmpty()) {
        const Rational count = measureLength / base;
        const int64_t n = count.num() / count.den();
        for (int64_t i = 0; i < n; ++i)
            add(base, compound);
        return beats;
    }
    // A scheme entry of 2 or 3 makes a beat of that many base units; any other entry is counted as
    // bad and skipped.
    for (int entry : scheme) {
        if (entry == 2)
            add(base * Rational(2), false);
        else if (entry == 3)
            add(base * Rational(3), true);
        else if (badEntries)
            ++*badEntries;
    }
    return beats;
}

QString countingSyllable(const BeatInfo& beat, const Rational& offsetInBeat)
{
    const Rational ratio = beat.exactLength.isZero() ? Rational(0) : offsetInBeat / beat.exactLength;
    // The offset divided by the beat length, as a truncated percentage. An offset of 1/12 into a
    // 1/4 beat is 1/3, giving 33 and "trip"; an unlisted fraction such as 1/8 of a beat gives
    // "12?".
    const int64_t percent = ratio.num() * 100 / ratio.den(); // truncated, exact
    if (percent == 0)
        return QString::number(beat.index + 1);
    if (!beat.triple) {
        switch (percent) {
        case 25: return QStringLiteral("e");
        case 33: return QStringLiteral("trip");
        case 50: return QStringLiteral("&");
        case 66: return QStringLiteral("let");
        case 75: return QStringLiteral("a");
        default: break;
        }
    } else {
        switch (percent) {
        case 16: return QStringLiteral("a");
        case 33: return QStringLiteral("trip");
        case 50: return QStringLiteral("a");
        case 66: return QStringLiteral("let");
        case 83: return QStringLiteral("a");
        default: break;
        }
    }
    return QString::number(percent) + QLatin1Char('?');
}
