/*
 * Grades note events against the answer score's note list, keeping one EvaluationEntry per list
 * entry, rests included. takeScore copies the notes and ties them to a GradedGmn built from the
 * same text, and reset clears grades and colours. evaluate picks an index: the nearest ungraded
 * onset in rhythm mode, or the next note after the last graded one in pitch mode. It grades that
 * note, colours it and emits inputEvaluated. Once no note follows, processUnevaluated grades every
 * remaining note as skipped and WRONG, and score() averages the weights of the current mode's
 * grades.
 */
#include "exercise/Evaluator.h"

#include "debug/Debugging.h"
#include "score/Score.h"

#include <cmath>

TW_LOG_CHANNEL("tw-eval");

namespace {

// Registered during static initialisation so EvaluationEntry can travel in inputEvaluated over
// queued connections; the constructor names the variable so it is kept.
const int kEntryTypeId = qRegisterMetaType<Evaluator::EvaluationEntry>("Evaluator::EvaluationEntry");

// MIDI key of a pitch in scientific octave numbering (C4 = 60); 0 for no pitch.
int midiKey(Pitch pitch, int octave)
{
    if (pitch == Pitch::NONE)
        return 0;
    // Each octave adds 12 to the pitch's own value, and the extra 12 places octave 4 at 12 × 4 +
    // 12 = 60 above it.
    return static_cast<int>(pitch) + 12 * octave + 12;
}

const QString kGreen = QStringLiteral("green");
const QString kOrange = QStringLiteral("orange");
const QString kRed = QStringLiteral("red");

} // namespace

Evaluator::Evaluator(Score* score, QObject* parent) : QObject(parent), mp_score(score)
{
    (void)kEntryTypeId;
    takeScore();
}

void Evaluator::takeScore()
{
    m_noteInfoList.clear();
    m_scoreText.clear();
    if (mp_score) {
        m_noteInfoList = mp_score->noteInfoList();
        m_scoreText = mp_score->gmnCode();
        const gmn::ArScorePtr ar = mp_score->arScore();
        m_graded.setSource(m_scoreText, ar.get());
    } else {
        m_graded.setSource(QString(), nullptr);
    }
    // The text and the analysed note list are read separately; when their counts differ, entry
    // indexes need not meet their own notes, and this is only logged.
    if (m_graded.entryCount() != m_noteInfoList.size())
        logWarn("%d notes analysed but %d found in the text: colouring is off", int(m_noteInfoList.size()),
                m_graded.entryCount());
    reset();
}

bool Evaluator::reload()
{
    // Re-reads only when the text differs from the one the notes came from; either path ends in
    // reset(), through takeScore or directly.
    if (mp_score && mp_score->gmnCode() != m_scoreText) {
        takeScore();
        return true;
    }
    reset();
    return false;
}

void Evaluator::setRhythmThresholds(double perfect, double slight, double severe)
{
    // Only strictly increasing thresholds with a positive perfect bound are taken; otherwise the
    // assertion fires and, where it does not stop the program, the old values stay.
    const bool ok = perfect > 0 && slight > perfect && severe > slight;
    TW_ASSERT(perfect > 0 && slight > perfect && severe > slight);
    if (!ok)
        return;
    m_rhythmPerfect = perfect;
    m_rhythmSlight = slight;
    m_rhythmSevere = severe;
}

void Evaluator::setPitchThresholds(int perfect, int slight, int severe)
{
    // Unlike rhythm, a perfect bound of 0 semitones is accepted: only the exact key then counts as
    // perfect.
    const bool ok = perfect >= 0 && slight > perfect && severe > slight;
    TW_ASSERT(perfect >= 0 && slight > perfect && severe > slight);
    if (!ok)
        return;
    m_pitchPerfect = perfect;
    m_pitchSlight = slight;
    m_pitchSevere = severe;
}

void Evaluator::reset()
{
    m_lastIndex = -1;
    m_evaluationList.clear();
    // One entry per note-list entry, so indexes match noteInfoList.
    m_evaluationList.reserve(m_noteInfoList.size());
    for (int i = 0; i < m_noteInfoList.size(); ++i)
        m_evaluationList.append(EvaluationEntry());
    m_graded.clearColours();
}

bool Evaluator::evaluate(Pitch note, int octave, double offset)
{
    logEntry();
    int index;
    if (m_mode == ModeRhythm) {
        index = matchIndex(offset);
        logDebug("current offset: %f\tindex: %d\tnote: %s\n", offset, index, music::pitchName(note));
    } else {
        // A pitch-less event cannot be compared in pitch mode and leaves the position unchanged.
        if (note == Pitch::NONE)
            return false;
        // Each sung note is the next expected note; rests are passed over.
        index = nextNote(m_lastIndex);
    }

    // -2 from matchIndex means the input lies far past the last note: everything left is graded as
    // skipped and the evaluation ends.
    if (index == -2) {
        logWarn("Terminating due to overflow.");
        processUnevaluated();
        return true;
    }
    if (index == -1 || note == Pitch::NONE || index >= m_evaluationList.size())
        return false;

    EvaluationEntry& entry = m_evaluationList[index];
    // Kept in both modes; in rhythm mode it is the same delta that getRhythmAccuracy grades.
    entry.timingOffset = offset - m_noteInfoList[index].timeSegment.start;
    if (m_mode == ModeRhythm)
        entry.rhythmAccuracy = getRhythmAccuracy(index, offset);
    else
        entry.pitchAccuracy = getPitchAccuracy(index, note, octave, offset);
    entry.evaluated = true;
    m_lastIndex = index;
    // Pitch grades are coloured inside getPitchAccuracy, where the heard pitch is known.
    if (m_mode == ModeRhythm)
        colourRhythm(index, entry.rhythmAccuracy);
    emit inputEvaluated(index, entry);

    // Ends as soon as the graded note has no playable note after it, even when earlier notes still
    // lack input in rhythm mode; those become skipped.
    if (nextNote(index) < 0) {
        logDebug("terminating after processing the final note.");
        processUnevaluated();
        return true;
    }
    return false;
}

int Evaluator::matchIndex(double offset) const
{
    const int n = m_noteInfoList.size();
    if (n == 0)
        return -1;
    const double severe = m_rhythmSevere;
    // With the first note at 0 s, a tap more than severe seconds before it matches nothing (-1).
    if (offset + m_noteInfoList.first().timeSegment.start < -severe)
        return -1;
    // With severe 0.25, an offset more than 1.0 s past the last note's start (truncated to whole
    // seconds) ends the run (-2).
    if (offset - std::trunc(m_noteInfoList.last().timeSegment.start) > 4 * severe)
        return -2;

    // Rests and tied continuations are not played: no tap belongs to them.
    int fallback = -1;
    double fallbackDistance = 0;
    for (int i = 0; i < n; ++i) {
        if (m_noteInfoList[i].note == Pitch::NONE)
            continue;
        const double distance = std::fabs(offset - m_noteInfoList[i].timeSegment.start);
        // The first ungraded note within severe of the offset wins; otherwise the nearest note is
        // kept as fallback, and it is returned only if it has no grade yet.
        if (distance < severe && !m_evaluationList[i].evaluated)
            return i;
        if (fallback < 0) {
            fallback = i;
            fallbackDistance = std::trunc(distance);
        } else if (fallbackDistance > distance) {
            fallback = i;
            fallbackDistance = std::trunc(distance);
        }
    }
    return fallback < 0 || m_evaluationList[fallback].evaluated ? -1 : fallback;
}

int Evaluator::nextNote(int after) const
{
    for (int i = after + 1; i < m_noteInfoList.size(); ++i)
        if (m_noteInfoList[i].note != Pitch::NONE)
            return i;
    return -1;
}

Evaluator::accuracy_e Evaluator::getRhythmAccuracy(int index, double offset) const
{
    const bool valid = index >= 0 && index < m_noteInfoList.size();
    TW_ASSERT_MSG(valid, "index >= 0 && index < expectedOffsets");
    if (!valid)
        return WRONG;
    const double delta = offset - m_noteInfoList[index].timeSegment.start;
    accuracy_e a;
    // With the default 0.075/0.15/0.25 s: delta 0.05 is PERFECT, 0.1 LATE, 0.2 VERY_LATE, 0.3
    // WRONG; -0.1 EARLY, -0.3 WRONG.
    if (std::fabs(delta) < m_rhythmPerfect)
        a = PERFECT;
    else if (delta > 0)
        a = delta < m_rhythmSlight ? LATE : delta < m_rhythmSevere ? VERY_LATE
                                                                   : WRONG;
    else
        a = delta > -m_rhythmSlight ? EARLY : delta > -m_rhythmSevere ? VERY_EARLY
                                                                      : WRONG;
    logInfo("%d -> rhythm offset:%-5.3lf expected:%-5.3f delta:%-5.3f", index, offset,
            m_noteInfoList[index].timeSegment.start, delta);
    return a;
}

Evaluator::accuracy_e Evaluator::getPitchAccuracy(int index, Pitch note, int octave, double offset)
{
    const bool valid = index >= 0 && index < m_noteInfoList.size();
    TW_ASSERT(index >= 0 && index < m_noteInfoList.size());
    if (!valid)
        return WRONG;
    const NoteInfo& expected = m_noteInfoList[index];
    // NoteInfo octaves sit 3 below the scientific numbering of the input, so 3 is added here and
    // subtracted again for the octave written by the colouring.
    const int expectedKey = midiKey(expected.note, expected.octave + 3);
    const int actualKey = midiKey(note, octave);
    const int delta = actualKey - expectedKey;
    accuracy_e a;
    if (std::abs(delta) <= m_pitchPerfect) {
        a = PERFECT;
        m_graded.colour(index, kGreen);
    } else {
        // With thresholds 0/2/4: +1 is HIGH, +2 to +4 VERY_HIGH, +5 WRONG; -1 and -2 are LOW, -3
        // and -4 VERY_LOW, -5 WRONG.
        if (delta > 0)
            a = delta < m_pitchSlight ? HIGH : delta > m_pitchSevere ? WRONG
                                                                     : VERY_HIGH;
        else
            a = delta >= -m_pitchSlight ? LOW : delta < -m_pitchSevere ? WRONG
                                                                       : VERY_LOW;
        // A wrong pitch replaces the written note with the heard one in red, so the coloured text
        // shows what was sung.
        m_graded.colour(index, kRed, QString::fromLatin1(music::pitchName(note)), octave - 3);
    }
    logDebug("%d -> pitch  offset:%-5.3lf expected:%s%d actual:%s%d delta:%d", index, offset,
             music::pitchName(expected.note), expected.octave + 3, music::pitchName(note), octave, delta);
    return a;
}

void Evaluator::colourRhythm(int index, accuracy_e accuracy)
{
    // PERFECT is green, WRONG red, and every early, late, low or high grade orange.
    m_graded.colour(index, accuracy == PERFECT ? kGreen : accuracy == WRONG ? kRed
                                                                            : kOrange);
}

void Evaluator::processUnevaluated(int from, int to)
{
    logEntry();
    from = std::max(0, from);
    to = std::min(to, int(m_evaluationList.size()));
    for (int i = from; i < to; ++i) {
        EvaluationEntry& entry = m_evaluationList[i];
        if (entry.evaluated)
            continue;
        // Rests are only marked evaluated: they keep NONE, get no colour and emit nothing.
        entry.evaluated = true;
        if (m_noteInfoList[i].note == Pitch::NONE)
            continue;
        if (m_mode == ModeRhythm)
            entry.rhythmAccuracy = WRONG;
        else
            entry.pitchAccuracy = WRONG;
        // Only the current mode's accuracy is set to WRONG; the other one keeps its value.
        entry.skipped = true;
        m_graded.colour(i, kRed);
        emit inputEvaluated(i, entry);
    }
}

double Evaluator::weight(accuracy_e accuracy)
{
    switch (accuracy) {
    case PERFECT: return 1.0;
    case EARLY:
    case LATE:
    case LOW:
    case HIGH: return 0.75;
    case VERY_EARLY:
    case VERY_LATE:
    case VERY_LOW:
    case VERY_HIGH: return 0.5;
    default: return 0.0;
    }
}

double Evaluator::score() const
{
    TW_ASSERT(m_noteInfoList.count() == m_evaluationList.count());
    double sum = 0;
    int count = 0;
    for (int i = 0; i < m_noteInfoList.size() && i < m_evaluationList.size(); ++i) {
        if (m_noteInfoList[i].note == Pitch::NONE)
            continue;
        const EvaluationEntry& e = m_evaluationList[i];
        sum += weight(m_mode == ModeRhythm ? e.rhythmAccuracy : e.pitchAccuracy);
        ++count;
    }
    // Example: PERFECT, LATE and an unmatched WRONG give (1 + 0.75 + 0) / 3 ≈ 0.58; a list of only
    // rests, or no notes at all, gives 0.
    return count > 0 ? sum / count : 0.0;
}
