/*
 * Turns an accepted GMN text and its abstract score into the analysed model. The custom constructs
 * are rewritten before the engine sees the text, and tags are read from the text. analyseScore
 * then builds the notes, the duration, the measures and the syllables in that order. The notes
 * come from the first voice's time map and walk, which are paired by position; the measures come
 * from the raw text split at bar lines; and both syllable lists are matched to the notes by index.
 */
#include "score/ScoreModel.h"

#include "debug/Debugging.h"
#include "notation/ArQueries.h"
#include "score/Music.h"

#include <QRegularExpression>

TW_LOG_CHANNEL("score");

using gmn::Rational;

namespace {

// No real meter comes near the bound; it keeps a typing slip such as 44/4000000 from making
// millions of beats.
constexpr int kMaxMeterValue = 128;

// Used for trace output only; a single 4/4 measure reads [ 4/4 (countingScheme:"default"
// beatList="0:0.25:S 1:0.25:S 2:0.25:S 3:0.25:S") ].
QString measuresText(const QList<MeasureInfo>& measures)
{
    QStringList parts;
    for (const MeasureInfo& m : measures) {
        QStringList scheme;
        for (int s : m.countingScheme)
            scheme << QString::number(s);
        QStringList beats;
        for (const BeatInfo& b : m.beatList)
            beats << QStringLiteral("%1:%2:%3").arg(b.index).arg(b.length).arg(b.triple ? "T" : "S");
        parts << QStringLiteral("%1/%2 (countingScheme:\"%3\" beatList=\"%4\")")
                     .arg(m.numerator)
                     .arg(m.denominator)
                     .arg(scheme.isEmpty() ? QStringLiteral("default") : scheme.join(QLatin1Char('+')))
                     .arg(beats.join(QLatin1Char(' ')));
    }
    return QStringLiteral("[ ") + parts.join(QStringLiteral(" | ")) + QStringLiteral(" ]");
}

} // namespace

QString postProcessGmn(const QString& text, bool* percussiveWarning)
{
    if (percussiveWarning)
        *percussiveWarning = false;
    QString out = text;
    // Highlight tags become note-format colour changes for the engine; each tag is replaced
    // wherever it appears, whether or not the tags pair up.
    out.replace(QStringLiteral("<b>"), QStringLiteral("\\noteFormat<color=\"0x1b7edb\"> "));
    out.replace(QStringLiteral("</b>"), QStringLiteral("\\noteFormat<color=\"black\"> "));
    // Any occurrence of "percussive" turns every opening bracket into a one-line staff with an
    // empty clef and every " x" note into a1. Without that word, " x" only raises the warning, and
    // only when a flag pointer was given.
    if (text.contains(QStringLiteral("percussive"))) {
        out.replace(QStringLiteral("["), QStringLiteral("[ \\staffFormat<\"1-line\"> \\clef<\"\"> "));
        out.replace(QStringLiteral(" x"), QStringLiteral(" a1"));
    } else if (text.contains(QStringLiteral(" x")) && percussiveWarning) {
        *percussiveWarning = true;
    }
    return out;
}

ScoreTags readScoreTags(const QString& text, const ScoreLogContext& log)
{
    ScoreTags tags;
    // Each tag uses only its first match; when there is no key tag, key keeps its ScoreTags
    // default.
    QRegularExpressionMatch m = QRegularExpression(QStringLiteral("key<(-?\\d+)>")).match(text);
    if (m.hasMatch()) {
        tags.key = m.captured(1).toInt();
        logTrace("[%lu] key=%d", log.id, tags.key);
    } else {
        logTrace("[%lu] key=0 (default)", log.id);
    }

    // An unrecognised scale name is logged and leaves scaleType empty, so the caller keeps its
    // current scale type.
    m = QRegularExpression(QStringLiteral("solfege<\"?(\\w+)\"?>")).match(text);
    if (m.hasMatch()) {
        const QString type = m.captured(1);
        if (type == QLatin1String("major"))
            tags.scaleType = 0;
        else if (type == QLatin1String("minor"))
            tags.scaleType = 1;
        else
            logWarn("[%lu] unknown scale type %s", log.id, qPrintable(type));
        logTrace("[%lu] scaleType=\"%s\"", log.id, qPrintable(type));
    }

    // The pattern takes digits only, so a text such as bpm<-5> sets no tempo.
    m = QRegularExpression(QStringLiteral("bpm<(\\d+)>")).match(text);
    if (m.hasMatch())
        tags.tempo = m.captured(1).toInt();

    // These flags look for the word anywhere in the text, whether or not it sits inside a tag.
    tags.percussive = text.contains(QStringLiteral("percussive"));
    tags.countingOverlay = text.contains(QStringLiteral("countingOverlay"));
    tags.solfegeOverlay = text.contains(QStringLiteral("solfegeOverlay"));

    m = QRegularExpression(QStringLiteral("metronome<\"?(\\w+)\"?>")).match(text);
    if (m.hasMatch()) {
        const QString mode = m.captured(1);
        if (mode == QLatin1String("monotone"))
            tags.metronomeMode = Metronome::ModeMonotone;
        else if (mode == QLatin1String("accented"))
            tags.metronomeMode = Metronome::ModeAccented;
        else if (mode == QLatin1String("talking"))
            tags.metronomeMode = Metronome::ModeTalking;
        else
            logWarn("[%lu] unknown metronome mode %s", log.id, qPrintable(mode));
        // Any metronome tag turns the metronome on, even with an unknown mode, in which case the
        // current mode is kept.
        tags.metronome = true;
        logTrace("[%lu] metronome=\"%s\"", log.id, qPrintable(mode));
    }
    tags.countIn = text.contains(QStringLiteral("countIn"));
    return tags;
}

QList<NoteInfo> analyseNotes(const gmn::ArScore& ar, int tempo, const ScoreLogContext& log)
{
    QList<NoteInfo> notes;
    // Times come from voice 0 only. They are kept in whole notes and converted to seconds at the
    // given tempo.
    const std::vector<gmn::VoiceMapEntry> map = gmn::voiceTimeMap(ar, 0);
    logTrace("[%lu] note count: %d", log.id, static_cast<int>(map.size()));
    for (const gmn::VoiceMapEntry& e : map) {
        NoteInfo info;
        info.guidoTimeSegment = {e.segment.start, e.segment.end};
        info.timeSegment.start = wholeNotesToSeconds(e.segment.start, tempo);
        info.timeSegment.end = wholeNotesToSeconds(e.segment.end, tempo);
        notes.append(info);
    }
    if (!notes.isEmpty()) {
        // The walk visits the same events in the same order; a tied continuation of the same
        // pitch sounds no new note.
        const std::vector<gmn::WalkItem> walk = gmn::walkVoice(ar, 0);
        int index = 0;
        for (const gmn::WalkItem& w : walk) {
            if (index >= notes.size()) {
                debugLog(LOG_FATAL_LEVEL, tw_log_channel_, "Note", __FILE__, __LINE__,
                         "note/octave list exceeds offset list (%d >= %d)", index, notes.size());
                break;
            }
            NoteInfo& info = notes[index++];
            // Rests and tied continuations both get Pitch::NONE, so they receive empty syllables
            // later; a tied continuation keeps its octave.
            if (w.isRest || w.tiedToPrevious) {
                info.note = Pitch::NONE;
                info.octave = w.isRest ? 0 : w.octave;
            } else {
                // A note is filed where it sounds: B#0 is middle C (octave 1) and Cb2 the B below
                // it (octave 1), not its pitch class under the octave of its letter.
                const int key = ar.voices[0].events[size_t(w.event)].midiKey();
                // With a key number, the pitch class and the octave both come from it: key 60
                // gives class 0 and octave 60/12-4 = 1.
                if (key >= 0) {
                    info.note = static_cast<Pitch>(key % 12);
                    info.octave = key / 12 - 4;
                } else {
                    // Without a key number, the walk's pitch class is wrapped into 0..11 (-1
                    // becomes 11) and its octave is used as it is.
                    info.note = static_cast<Pitch>(((w.pitchClass % 12) + 12) % 12);
                    info.octave = w.octave;
                }
            }
        }
    }
    for (int i = 0; i < notes.size(); ++i) {
        const NoteInfo& n = notes[i];
        logTrace("[%lu]   idx=%-3d note=%-2d octave=%d timeSegment=%.02lf-%.02lf guidoTimeSegment=%d/%d-%d/%d", log.id, i,
                 static_cast<int>(n.note), n.octave, n.timeSegment.start, n.timeSegment.end,
                 static_cast<int>(n.guidoTimeSegment.start.num()), static_cast<int>(n.guidoTimeSegment.start.den()),
                 static_cast<int>(n.guidoTimeSegment.end.num()), static_cast<int>(n.guidoTimeSegment.end.den()));
    }
    return notes;
}

double scoreDurationSeconds(const gmn::ArScore& score, int tempo)
{
    return wholeNotesToSeconds(gmn::scoreDuration(score), tempo);
}

QList<MeasureInfo> analyseMeasures(const QString& gmnText, const ScoreLogContext& log)
{
    QList<MeasureInfo> measures;
    // The static patterns are compiled once and shared by later calls.
    static const QRegularExpression numericMeter(QStringLiteral("meter<\"(\\d+)/(\\d+)\">"));
    static const QRegularExpression namedMeter(QStringLiteral("meter<\"([^\"]*)\">"));
    static const QRegularExpression schemePattern(QStringLiteral("countingScheme<\"([^\"]*)\">"));
    static const QRegularExpression letter(QStringLiteral("[a-zA-Z]"));

    // The text is split at '|' first; only a text without any '|' is split at \bar instead.
    QStringList segments = gmnText.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (segments.size() == 1)
        segments = segments.first().split(QStringLiteral("\\bar"), Qt::KeepEmptyParts);

    MeasureInfo current;
    for (const QString& segment : segments) {
        QRegularExpressionMatch m = numericMeter.match(segment);
        if (m.hasMatch()) {
            const int num = m.captured(1).toInt();
            const int den = m.captured(2).toInt();
            // A numeric meter outside 1..128 drops every measure, not just this one.
            if (num < 1 || den < 1 || num > kMaxMeterValue || den > kMaxMeterValue) {
                logWarn("[%lu] syntax error while deriving time signatures (gmn=\"%s\")", log.id, qPrintable(log.gmn));
                return {};
            }
            current = MeasureInfo();
            current.numerator = num;
            current.denominator = den;
        } else if ((m = namedMeter.match(segment)).hasMatch()) {
            // C/ is the only named meter accepted, read as 2/2; any other name drops every
            // measure.
            if (m.captured(1) != QLatin1String("C/")) {
                logWarn("[%lu] syntax error while deriving time signatures (gmn=\"%s\")", log.id, qPrintable(log.gmn));
                return {};
            }
            current = MeasureInfo();
            current.numerator = 2;
            current.denominator = 2;
        } else if (letter.match(segment).hasMatch() && (current.numerator < 1 || current.denominator < 1)) {
            logWarn("[%lu] no meter specified; assuming 4/4 (gmn=\"%s\")", log.id, qPrintable(log.gmn));
            current = MeasureInfo();
            current.numerator = 4;
            current.denominator = 4;
        }
        // A scheme replaces the current one and clears the beats so they are derived again below.
        // Zero or non-numeric parts are dropped with a warning, so "3+2+x" keeps 3 and 2.
        m = schemePattern.match(segment);
        if (m.hasMatch()) {
            current.countingScheme.clear();
            current.beatList.clear();
            QString schemeText = m.captured(1);
            schemeText.remove(QLatin1Char(' '));
            for (const QString& part : schemeText.split(QLatin1Char('+'), Qt::KeepEmptyParts)) {
                const int value = part.toInt();
                if (value != 0)
                    current.countingScheme.append(value);
                else
                    logWarn("[%lu] syntax error while deriving counting scheme (gmn=\"%s\")", log.id, qPrintable(log.gmn));
            }
        }
        if (current.numerator < 1 || current.denominator < 1) {
            // Text before any meter without notes (just the opening bracket, say): no measure.
            continue;
        }
        // Beats are derived only after a meter or scheme change, then carried unchanged into each
        // later measure.
        if (current.beatList.isEmpty()) {
            int bad = 0;
            current.beatList = deriveBeats(current.numerator, current.denominator, current.countingScheme, &bad);
            if (bad > 0)
                logWarn("[%lu] syntax error while deriving beat info (gmn=\"%s\")", log.id, qPrintable(log.gmn));
        }
        // Each segment from the first meter on becomes a measure, including an empty segment after
        // a final bar.
        measures.append(current);
    }
    logTrace("[%lu] measures: %s", log.id, qPrintable(measuresText(measures)));
    return measures;
}

QStringList countingSyllablesOf(const QList<NoteInfo>& notes, const QList<MeasureInfo>& measures,
                                const ScoreLogContext& log)
{
    QStringList syllables;
    bool havePrevious = false;
    Rational previousOnset;
    for (const NoteInfo& note : notes) {
        if (note.note == Pitch::NONE) {
            syllables.append(QString());
            continue;
        }
        const Rational onset = note.guidoTimeSegment.start;
        // A note that starts where the previous sounding note started counts as part of the same
        // chord and gets an empty syllable.
        if (havePrevious && onset == previousOnset) {
            syllables.append(QString()); // another note of the same chord
            continue;
        }
        Rational measureStart;
        const MeasureInfo* measure = nullptr;
        // Measures are walked by their lengths up to the one that contains the onset. With two
        // measures of length 1, an onset of 5/4 falls in the second at offset 1/4.
        for (const MeasureInfo& m : measures) {
            if (measureStart + m.length() > onset) {
                measure = &m;
                break;
            }
            measureStart += m.length();
        }
        // An onset past all the measures ends the list there, so it can be shorter than the notes.
        if (!measure) {
            logWarn("[%lu] syntax error while mapping note to measure; explicit bars missing? (gmn=\"%s\")", log.id,
                    qPrintable(log.gmn));
            break;
        }
        const Rational offset = onset - measureStart;
        Rational beatStart;
        const BeatInfo* beat = nullptr;
        for (int b = 0; b < measure->beatList.size(); ++b) {
            const BeatInfo& candidate = measure->beatList[b];
            const bool last = b == measure->beatList.size() - 1;
            // The last beat also takes any offset beyond the sum of the beats. With scheme "2" in
            // 4/4 (a single 2/4 beat), an offset of 3/4 lands in that beat and gives "150?".
            if (beatStart <= offset && (offset < beatStart + candidate.exactLength || last)) {
                beat = &candidate;
                break;
            }
            beatStart += candidate.exactLength;
        }
        if (!beat) {
            logWarn("[%lu] syntax error while mapping note to beat; explicit bars missing? (gmn=\"%s\")", log.id,
                    qPrintable(log.gmn));
            break;
        }
        syllables.append(countingSyllable(*beat, offset - beatStart));
        previousOnset = onset;
        havePrevious = true;
    }
    return syllables;
}

QStringList solfegeSyllablesOf(const QList<NoteInfo>& notes, int key, int scaleType)
{
    QStringList syllables;
    for (const NoteInfo& note : notes) {
        if (note.note == Pitch::NONE) {
            syllables.append(QString());
            continue;
        }
        // A combination without a syllable gives "?", so the list keeps one entry per note.
        const char* syllable = music::solfegeForPitch(key, scaleType, static_cast<int>(note.note));
        syllables.append(syllable ? QString::fromLatin1(syllable) : QStringLiteral("?"));
    }
    return syllables;
}

ScoreModel analyseScore(const QString& gmnText, const gmn::ArScorePtr& score, int tempo, int key, int scaleType,
                        const ScoreLogContext& log)
{
    ScoreModel model;
    model.gmn = gmnText;
    model.score = score;
    model.tempo = tempo;
    model.key = key;
    model.scaleType = scaleType;
    // Without an abstract score, the model carries only the text and the settings, with no notes.
    if (!score)
        return model;
    model.notes = analyseNotes(*score, tempo, log);
    model.duration = scoreDurationSeconds(*score, tempo);
    if (model.notes.isEmpty()) {
        logTrace("[%lu] score is empty; nothing more to analyse", log.id);
        return model;
    }
    model.measures = analyseMeasures(gmnText, log);
    // Counting syllables need measures; solfege syllables do not, and they cover every note.
    if (!model.measures.isEmpty())
        model.countingSyllables = countingSyllablesOf(model.notes, model.measures, log);
    model.solfegeSyllables = solfegeSyllablesOf(model.notes, key, scaleType);
    return model;
}
