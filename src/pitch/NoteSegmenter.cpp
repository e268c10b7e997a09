#include "pitch/NoteSegmenter.h"

#include "pitch/MainsHum.h"
#include "pitch/MedianOf.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

double keyOf(double frequency)
{
    return 69.0 + 12.0 * std::log2(frequency / 440.0);
}

double frequencyOf(double key)
{
    return 440.0 * std::pow(2.0, (key - 69.0) / 12.0);
}

// The key with the most votes and their count; (-1, 0) without votes.
std::pair<int, int> mostVoted(const std::map<int, int>& votes)
{
    std::pair<int, int> best(-1, 0);
    for (const auto& kv : votes)
        if (kv.second > best.second)
            best = kv;
    return best;
}

// Whether `count` of `frames` readings are a majority that names a key: three in five.
bool agreeOn(int count, int frames)
{
    return 5 * count >= 3 * frames;
}

} // namespace

NoteSegmenter::NoteSegmenter(const NoteSegmenterSettings& settings) : m_settings(settings) {}

void NoteSegmenter::setExpectedNotes(const std::vector<PitchEvent>& notes)
{
    m_expected.clear();
    m_expectedKeys.clear();
    for (const PitchEvent& e : notes) {
        const int key = noteToMidi(e);
        if (key <= 0)
            continue; // a rest has no place in the melody
        m_expected.push_back(e);
        m_expectedKeys.push_back(key);
    }
}

void NoteSegmenter::reset()
{
    m_next = 0;
    m_lag = 0;
    m_startLag = 0;
    m_inStep = false;
    m_tuning = 0;
    m_haveSegment = false;
    m_seg = Segment();
    m_lastKey = -1;
    m_lastNoteStart = -1;
    m_lastNoteEnd = -1;
    m_lastNotePeakDb = -200;
    m_lastAttack = -1;
    m_peakDb = -200;
    m_humWatch = true;
    m_firstPitch = -1;
    m_humBase = 0;
    m_humDb = -200;
    m_levels.clear();
    m_pitches.clear();
    m_flux.clear();
    m_dropouts.clear();
}

void NoteSegmenter::addDropout(double from, double to)
{
    m_dropouts.emplace_back(from, to);
}

void NoteSegmenter::addFlux(double time, double flux)
{
    m_flux.emplace_back(time, flux);
    while (!m_flux.empty() && m_flux.front().first < time - 1.5)
        m_flux.pop_front();
}

bool NoteSegmenter::soundThrough(double from, double to) const
{
    // The voice lost its period between the two notes while both sounded together (partly
    // periodic frames at the last note's level: a slow voice swelling in under a fading one can
    // confuse the estimate for a third of a second), it did not fall silent or into noise.
    int frames = 0, weak = 0;
    for (const PitchFrame& f : m_pitches) {
        if (f.time <= from || f.time >= to)
            continue;
        ++frames;
        if (f.aperiodicity > m_settings.gapNoise || f.level < m_lastNotePeakDb - m_settings.heldGapDb)
            ++weak;
    }
    return frames > 0 && weak <= m_settings.heldGapMisses;
}

bool NoteSegmenter::heldPitch() const
{
    // Loud noise, or voices beating against each other, make a clear note's frames aperiodic,
    // but its readings hold one pitch from frame to frame; noise's wander.
    const size_t n = static_cast<size_t>(std::max(1, m_settings.steadyFrames));
    if (m_pitches.size() <= n)
        return false;
    const PitchFrame& last = m_pitches.back();
    if (last.key < 0 || last.aperiodicity > m_settings.steadyVoicing || last.level < m_peakDb - m_settings.steadyBelowDb)
        return false;
    for (size_t i = m_pitches.size() - 1 - n; i + 1 < m_pitches.size(); ++i) {
        const PitchFrame& f = m_pitches[i];
        if (f.key < 0 || f.aperiodicity > m_settings.steadyVoicing || std::fabs(f.key - last.key) > m_settings.steadyDistance)
            return false;
    }
    return true;
}

void NoteSegmenter::watchForHum(double time)
{
    // The mains' hum sounds before the learner does, from the capture's first frame on, and holds
    // its pitch and level as no voice or instrument does (under a room's noise its readings are
    // weak, but they keep to its pitch). Until that is settled no note is reported; a learner's
    // note that sounded from the first frame is reported once it moves.
    if (m_firstPitch < 0)
        m_firstPitch = time;
    std::vector<std::pair<double, double>> readings; // (aperiodicity, key)
    std::vector<double> levels;
    for (const PitchFrame& f : m_pitches) {
        levels.push_back(f.level);
        if (f.key > 0 && f.aperiodicity <= m_settings.weakVoicing)
            readings.emplace_back(f.aperiodicity, f.key);
    }
    const auto [lowDb, highDb] = std::minmax_element(levels.begin(), levels.end());
    if (readings.empty() || *highDb - *lowDb > m_settings.humSteadyDb) {
        m_humWatch = false;
        return;
    }
    // Its pitch from the clearer half of the readings: noise pulls the others off it.
    std::sort(readings.begin(), readings.end());
    std::vector<double> keys;
    for (size_t i = 0; i < (readings.size() + 1) / 2; ++i)
        keys.push_back(readings[i].second);
    const double key = medianOf(keys);
    size_t held = 0;
    for (const PitchFrame& f : m_pitches) {
        const bool near = f.key > 0 && std::fabs(f.key - key) <= m_settings.humSteady;
        if (near && f.aperiodicity <= m_settings.weakVoicing)
            ++held;
        else if (!near && f.key > 0 && f.aperiodicity <= m_settings.voicingThreshold) {
            m_humWatch = false; // a clear pitch of its own
            return;
        }
    }
    if (time - m_firstPitch < m_settings.humTime)
        return;
    m_humWatch = false;
    if (static_cast<double>(held) < m_settings.humHeldShare * static_cast<double>(m_pitches.size()))
        return;
    // Nor does it drift: a struck or plucked note that began with the capture fades and flattens.
    const double third = (time - m_firstPitch) / 3;
    std::vector<double> firstKeys, lastKeys, firstDb, lastDb;
    for (const PitchFrame& f : m_pitches) {
        const bool first = f.time < m_firstPitch + third;
        const bool last = f.time > time - third;
        if (!first && !last)
            continue;
        (first ? firstDb : lastDb).push_back(f.level);
        if (f.key > 0 && f.aperiodicity <= m_settings.weakVoicing)
            (first ? firstKeys : lastKeys).push_back(f.key);
    }
    if (firstKeys.empty() || lastKeys.empty() || std::fabs(medianOf(firstKeys) - medianOf(lastKeys)) > m_settings.humDrift
        || std::fabs(medianOf(firstDb) - medianOf(lastDb)) > m_settings.humDriftDb)
        return;
    m_humBase = mainsBase(frequencyOf(key), m_settings.humHarmonic);
    if (m_humBase <= 0)
        return;
    m_humDb = medianOf(levels);
    m_haveSegment = false; // what it began was the hum
    m_seg = Segment();
}

bool NoteSegmenter::beforeTheLearner(double time) const
{
    // The capture opens during the count-in: what sounds there and is gone before the melody's
    // first note is nearly due (the count-in's clicks from the speakers, a cough) is not the
    // learner's first note. A note begun early is reported once it lasts into that time.
    return m_lastKey < 0 && !m_expected.empty() && time < m_expected.front().time - m_settings.earlyStart;
}

bool NoteSegmenter::ringLeft(double time, double reading, double levelDb)
{
    // The learner's note may swell in under the room's ring without an attack of its own: where
    // the pitch leaves the ring's key for good, as loud as the ring was before it faded, the ring
    // is over and a note begins there. (The ring's own readings wander, but stay quiet.)
    Segment& s = m_seg;
    const int key = static_cast<int>(std::lround(reading));
    if (key == mostVoted(s.votes).first || levelDb < s.peakDb - m_settings.tailDb) {
        s.runCount = 0;
        s.departure = -1;
        return false;
    }
    if (s.departure < 0)
        s.departure = time;
    if (++s.runCount < m_settings.splitFrames)
        return true;
    const double from = s.departure;
    const int frames = s.runCount;
    m_haveSegment = false;
    startSegment(from - m_settings.voicingLead, 0, true);
    m_seg.votes[key] = frames;
    m_seg.voicedFrames = frames;
    m_seg.frequencies.push_back(reading);
    m_seg.lastVoiced = time;
    m_seg.peakDb = levelDb;
    return true;
}

bool NoteSegmenter::humFrame(double frequency, double levelDb) const
{
    return m_humBase > 0 && levelDb <= m_humDb + m_settings.humAboveDb && distanceFromHarmonic(frequency, m_humBase) <= m_settings.humNear;
}

bool NoteSegmenter::settleOnRecent()
{
    // Only once the whole stretch had its chance: a note of its own needs as many frames again.
    const size_t n = static_cast<size_t>(m_settings.commitFrames);
    const std::vector<std::pair<double, double>>& h = m_seg.history;
    if (h.size() < 2 * n)
        return false;
    std::map<int, int> recent;
    for (size_t i = h.size() - n; i < h.size(); ++i)
        ++recent[static_cast<int>(std::lround(h[i].second))];
    const auto [key, best] = mostVoted(recent);
    if (!agreeOn(best, static_cast<int>(n)))
        return false;
    // The note began at its key's earliest frame from which on the key holds the majority.
    size_t first = h.size();
    int count = 0;
    for (size_t i = h.size(); i-- > 0;) {
        if (std::lround(h[i].second) != key)
            continue;
        ++count;
        if (agreeOn(count, static_cast<int>(h.size() - i)))
            first = i;
    }
    // Where the key was heard soon after the stretch began, the stretch is its note and its start
    // stands (a struck note rings with the last one for a while, a passing key leads into it).
    size_t earliest = first;
    for (size_t i = 0; i < first; ++i) {
        if (std::lround(h[i].second) == key) {
            earliest = i;
            break;
        }
    }
    Segment settled;
    if (h[earliest].first - m_seg.start < m_settings.leadInTime) {
        settled.start = m_seg.start;
        settled.attackRise = m_seg.attackRise;
        settled.loudnessRise = m_seg.loudnessRise;
        settled.afterSound = m_seg.afterSound;
        settled.change = m_seg.change;
        settled.changeAtDip = m_seg.changeAtDip;
        settled.fall = m_seg.fall;
    } else {
        settled.start = h[first].first - m_settings.voicingLead;
        settled.afterSound = true;
        // Where the stretch began as the last note ended, the sound went on up to the note that
        // came out of it: that note came in under the last one.
        if (beganAsLastNoteEnded())
            m_lastNoteEnd = std::max(m_lastNoteEnd, settled.start);
    }
    settled.lastVoiced = m_seg.lastVoiced;
    settled.peakDb = m_seg.peakDb;
    for (size_t i = first; i < h.size(); ++i) {
        ++settled.votes[static_cast<int>(std::lround(h[i].second))];
        ++settled.voicedFrames;
        settled.frequencies.push_back(h[i].second);
        settled.history.push_back(h[i]);
    }
    m_seg = settled;
    return true;
}

bool NoteSegmenter::mixtureOfNeighbours(int key) const
{
    // The key the melody expects next against this one, what the last note's partials give to
    // either left out: a key heard only in the two notes' partials has none of its own.
    if (!keyContrast || m_next >= static_cast<int>(m_expectedKeys.size()) || m_seg.lastVoiced < 0)
        return false;
    const int next = m_expectedKeys[static_cast<size_t>(m_next)];
    if (next == key)
        return false;
    const double last = m_lastKey >= 0 && m_lastKey != key && m_lastKey != next ? m_lastKey + m_tuning : -1;
    const std::vector<SaliencePoint> s = keyContrast(m_seg.start, m_seg.lastVoiced, next + m_tuning, key + m_tuning, last);
    if (s.size() < 3)
        return false;
    std::vector<double> v;
    for (const SaliencePoint& p : s)
        v.push_back(p.salience);
    return medianOf(v) > 0;
}

bool NoteSegmenter::overtoneOfLast(int key) const
{
    // Every partial of a key octaves above the last note is one of the last note's own: whether
    // the last note still sounds shows in the partials it does not share with the key.
    if (!keySalience || m_lastKey < 0 || key <= m_lastKey || (key - m_lastKey) % 12 != 0 || m_seg.lastVoiced < 0)
        return false;
    const std::vector<SaliencePoint> own = keySalience(m_seg.start, m_seg.lastVoiced, m_lastKey + m_tuning, key + m_tuning);
    const std::vector<SaliencePoint> all = keySalience(m_seg.start, m_seg.lastVoiced, key + m_tuning, -1);
    if (own.size() < 3 || own.size() != all.size())
        return false;
    std::vector<double> v;
    for (size_t i = 0; i < own.size(); ++i)
        v.push_back(own[i].salience - all[i].salience);
    return medianOf(v) > -m_settings.overtoneDb;
}

double NoteSegmenter::gateDb() const
{
    return std::max(m_settings.silenceDb, m_peakDb - m_settings.relativeGateDb);
}

bool NoteSegmenter::repeatExpected(double time) const
{
    if (m_lastKey < 0 || m_next >= static_cast<int>(m_expected.size()))
        return false;
    const size_t k = static_cast<size_t>(m_next);
    return m_expectedKeys[k] == m_lastKey && time - m_lag >= m_expected[k].time - m_settings.repeatWindow;
}

bool NoteSegmenter::stray(double key) const
{
    if (m_expected.empty())
        return false;
    const size_t k = std::min(static_cast<size_t>(m_next), m_expectedKeys.size() - 1);
    double nearest = std::fabs(key - m_expectedKeys[k]);
    if (m_lastKey >= 0)
        nearest = std::min(nearest, std::fabs(key - m_lastKey));
    if (m_haveSegment && m_seg.committed)
        nearest = std::min(nearest, std::fabs(key - m_seg.key));
    return nearest > m_settings.strayDistance;
}

double NoteSegmenter::foldedKey(double key) const
{
    if (m_expected.empty())
        return key;
    double refs[2];
    int n = 0;
    if (m_haveSegment && m_seg.committed)
        refs[n++] = m_seg.key;
    else if (m_haveSegment && m_seg.afterSound && m_lastKey >= 0 && std::fabs(key - m_tuning - m_lastKey) <= m_settings.splitDistance)
        return key; // the note before, going on into this one
    const size_t k = std::min(static_cast<size_t>(m_next), m_expectedKeys.size() - 1);
    refs[n++] = m_expectedKeys[k];
    double best = key;
    double bestDistance = 1e9;
    for (int shift = -24; shift <= 24; shift += 12) {
        const double candidate = key + shift;
        for (int i = 0; i < n; ++i) {
            // The estimator's octave is kept unless another is clearly nearer: an octave error
            // lands far from the melody, a leap of up to a sixth is sung as it is.
            const double d = std::fabs(candidate - refs[i]) + (shift != 0 ? 4.0 : 0.0);
            if (d < bestDistance) {
                bestDistance = d;
                best = candidate;
            }
        }
    }
    // Two notes sounding together may read as their common period, three periods of the new
    // note: a reading a twelfth below a key the melody is on, within a split distance, is that key.
    const double twelfthUp = key + 12.0 * std::log2(3.0);
    for (int i = 0; i < n; ++i) {
        const double d = std::fabs(twelfthUp - refs[i]);
        if (d <= m_settings.splitDistance && d + 6.0 < bestDistance) {
            bestDistance = d + 6.0;
            best = twelfthUp;
        }
    }
    return best;
}

void NoteSegmenter::matchExpected(int key, double time)
{
    const int n = static_cast<int>(m_expected.size());
    if (m_next >= n)
        return;
    int found = -1;
    double foundDistance = 0.4;
    for (int j = m_next; j < std::min(m_next + 3, n); ++j) {
        const double d = std::fabs(time - m_lag - m_expected[static_cast<size_t>(j)].time);
        if (m_expectedKeys[static_cast<size_t>(j)] % 12 == key % 12 && d < foundDistance) {
            found = j;
            foundDistance = d;
        }
    }
    // A first note on the melody's first key, too late for the match window: the learner, or the
    // sound on its way in, started late, and the melody is followed from there.
    if (found < 0 && m_next == 0 && m_expectedKeys[0] % 12 == key % 12) {
        const double late = time - m_expected[0].time;
        if (late > 0 && late <= m_settings.lateStart) {
            m_startLag = late;
            m_lag = late;
            found = 0;
        }
    }
    m_inStep = found >= 0;
    if (found >= 0) {
        const double lag = time - m_expected[static_cast<size_t>(found)].time;
        m_lag = std::max(m_startLag - 0.5, std::min(m_startLag + 0.5, 0.7 * m_lag + 0.3 * lag));
        m_next = found + 1;
        return;
    }
    // A wrong note: it takes the place of the expected note nearest in time, unless it comes
    // well before the next one (an extra note).
    const double t = time - m_lag;
    if (t < m_expected[static_cast<size_t>(m_next)].time - 0.3)
        return;
    int j = m_next;
    if (j + 1 < n && t > 0.5 * (m_expected[static_cast<size_t>(j)].time + m_expected[static_cast<size_t>(j + 1)].time))
        ++j;
    m_next = j + 1;
}

void NoteSegmenter::startSegment(double time, double attackRise, bool afterSound, double loudnessRise)
{
    m_seg = Segment();
    m_seg.start = time;
    m_seg.attackRise = attackRise;
    m_seg.loudnessRise = loudnessRise;
    m_seg.afterSound = afterSound;
    m_haveSegment = true;
}

void NoteSegmenter::endSegment(double time)
{
    if (m_haveSegment && !m_seg.committed && !m_seg.roomTail && m_seg.voicedFrames >= m_settings.shortFrames && !beforeTheLearner(time))
        commit(true); // a short note
    if (m_haveSegment && m_seg.committed && onNoteEnd && m_lastNoteStart >= 0)
        onNoteEnd(m_lastNoteStart, std::max(0.0, time - m_lastNoteStart));
    // Sound that went on right after the last note without making a note of its own (readings
    // that never agreed, an attack that did not split the key) is the last note still sounding:
    // a note that comes out of it comes in under that note.
    if (m_haveSegment && !m_seg.committed && beganAsLastNoteEnded() && m_seg.lastVoiced > m_lastNoteEnd)
        m_lastNoteEnd = std::min(time, m_seg.lastVoiced);
    if (m_haveSegment && m_seg.committed) {
        m_lastNoteEnd = std::min(time, m_seg.lastVoiced >= 0 ? m_seg.lastVoiced : time);
        m_lastNotePeakDb = m_seg.peakDb;
    }
    m_haveSegment = false;
}

double NoteSegmenter::loudestBetween(double from, double to) const
{
    double loudest = -200;
    for (const PitchFrame& f : m_pitches)
        if (f.time >= from && f.time < to)
            loudest = std::max(loudest, f.level);
    return loudest;
}

bool NoteSegmenter::beganAsLastNoteEnded() const
{
    return m_lastNoteEnd >= 0 && m_seg.start - m_lastNoteEnd < m_settings.swellGap;
}

bool NoteSegmenter::expectedSoon(int key) const
{
    const size_t n = m_expectedKeys.size();
    for (size_t j = static_cast<size_t>(m_next); j < std::min(n, static_cast<size_t>(m_next) + 2); ++j)
        if (m_expectedKeys[j] % 12 == ((key % 12) + 12) % 12)
            return true;
    return m_next >= static_cast<int>(n);
}

void NoteSegmenter::commit(bool ending)
{
    auto [key, best] = mostVoted(m_seg.votes);
    if (key < 0 || !agreeOn(best, m_seg.voicedFrames)) {
        // No agreement yet. Where the latest frames agree, a note has come out of the muddle.
        if (ending || !settleOnRecent())
            return;
        std::tie(key, best) = mostVoted(m_seg.votes);
    }
    // A bend out of a note that stays far below its loudness may be the note's tail: it is a
    // note only if it lasts.
    if (m_seg.change >= 0 && m_seg.peakDb < m_lastNotePeakDb - m_settings.tailDb && (ending || m_seg.voicedFrames < m_settings.unexpectedFrames))
        return;
    // A key the melody does not expect next must last longer: between two notes the estimate
    // may pass through a third key for a while, and the note that follows then outvotes it.
    const bool goesOn = key == m_lastKey && m_seg.afterSound;
    if (!ending && !goesOn && !m_expected.empty() && !expectedSoon(key) && m_seg.voicedFrames < m_settings.unexpectedFrames)
        return;
    // Two notes sounding together read as a key between them or as their common root: such a
    // key whose own partials are weaker than those of the key the melody expects next is no note.
    // Where that note is due and the learner keeps to the melody (the last note was the melody's
    // note where it was due), it is that note coming in under the last one, the estimate not yet
    // following its partials (a slow voice's notes overlap for as long as the note lasts).
    // Nor is the last note heard octaves up while its own partials still sound (a fading
    // fundamental), however short. Their frames are forgotten, so that the note coming out of
    // the mixture wins the next vote and starts where the mixture did.
    bool heardInPartials = false;
    if (!goesOn && !m_expected.empty() && !expectedSoon(key)) {
        const bool mixture = !ending && mixtureOfNeighbours(key); // (only with a next note expected)
        const size_t k = static_cast<size_t>(m_next);
        if (mixture && m_inStep && m_expectedKeys[k] != m_lastKey && m_seg.start - m_lag >= m_expected[k].time - m_settings.mixtureLead) {
            m_seg.readAs = key;
            key = m_expectedKeys[k];
            heardInPartials = true;
        } else if (mixture || overtoneOfLast(key)) {
            m_seg.votes.clear();
            m_seg.frequencies.clear();
            m_seg.voicedFrames = 0;
            return;
        }
    }
    // The tuning followed from the last notes is an estimate (a sampled voice's notes are tuned
    // each its own way): where it alone moves a note from the key the melody expects to a
    // neighbour, the key as heard stands. A reading that lies midway between the expected key and
    // a neighbour (a voice a quarter tone off before its tuning is known, a scoop the first frames
    // caught) says neither: the melody's key stands. A reading nearer the neighbour is a wrong note.
    // Keys as measured, tuning removed; a note heard only in its partials has none of its own.
    const double measured = heardInPartials ? key : medianOf(m_seg.frequencies);
    if (!heardInPartials && m_next < static_cast<int>(m_expectedKeys.size())) {
        const int expectedKey = m_expectedKeys[static_cast<size_t>(m_next)];
        const int heard = static_cast<int>(std::lround(measured + m_tuning));
        if (heard == expectedKey && std::abs(key - heard) == 1)
            key = heard;
        else if (std::abs(key - expectedKey) == 1 && std::fabs(measured + m_tuning - 0.5 * (key + expectedKey)) < m_settings.midwayKey)
            key = expectedKey;
    }
    m_seg.committed = true;
    m_seg.key = key;
    // Where the last note had the same key, what comes before the start is that note.
    if (key != m_lastKey)
        m_seg.start = std::min(m_seg.start, leadIn(key, m_seg.start));
    // A legato change, or a soft start just after the last note (the voice lost its period
    // between the two), or an attack that barely rose out of the last note still sounding (in a
    // reverberant room the vowel's rise, the consonant lost in the tail): now that the new key is
    // known, find where its partials began to grow.
    const bool weakAttack = m_seg.afterSound && m_seg.attackRise < m_settings.attackRiseDb + m_settings.swellWeakAttackDb;
    const bool softAfterNote = (m_seg.attackRise <= 0 || weakAttack) && m_lastNoteEnd >= 0
                               && (m_seg.start - m_lastNoteEnd < m_settings.swellGap || (m_seg.start - m_lastNoteEnd < m_settings.heldGap && soundThrough(m_lastNoteEnd, m_seg.start)));
    if ((m_seg.change >= 0 || softAfterNote) && !m_seg.changeAtDip && key != m_lastKey && m_lastKey >= 0 && m_lastNoteStart >= 0) {
        const bool atFall = m_seg.fall >= 0 && std::fabs(m_seg.start - m_seg.fall) < 1e-3;
        const double swell = swellStart(key, m_lastKey, m_seg.change >= 0 ? m_seg.change : m_seg.start, m_lastNoteStart, atFall);
        if (swell >= 0) {
            if (m_seg.change >= 0 && onNoteEnd)
                onNoteEnd(m_lastNoteStart, std::max(0.0, swell - m_lastNoteStart));
            m_seg.start = swell;
        }
    }
    // The same key again while the last note still sounds: a new note only on an attack strong
    // enough, or on a weaker one where the melody repeats the key.
    // Voicing that comes back on the same key without an attack, soon after the last note lost
    // it (a breathy stretch, the room's tail of the note), is that note going on.
    const bool returned = key == m_lastKey && m_seg.attackRise <= 0 && m_lastNoteEnd >= 0 && m_seg.start - m_lastNoteEnd < m_settings.rejoinGap;
    if (key == m_lastKey && (m_seg.afterSound || returned)) {
        const bool repeat = repeatExpected(m_seg.start);
        // A consonant and then its vowel are one note: where the melody does not repeat the key,
        // the note must come back louder, not only brighter.
        const double rise = repeat ? m_seg.attackRise : m_seg.loudnessRise;
        const double needed = repeat ? m_settings.repeatRiseDb : m_settings.strongRiseDb;
        if (rise < needed || m_seg.start - m_lastNoteStart < m_settings.minRepeat)
            return; // the last note goes on
        // The last note began only just now, quietly, and never came near this loudness: it
        // began with its consonant, and this is its vowel.
        if (!repeat && m_seg.start - m_lastNoteStart < m_settings.vowelTime && m_seg.peakDb >= loudestBetween(m_lastNoteStart, m_seg.start) + m_settings.vowelAboveDb)
            return;
    }
    // An attack just before this one that could not name its note was this note's consonant where
    // it read this key at least as often as all other keys together: the note began there.
    if (m_seg.consonant >= 0 && m_seg.consonant < m_seg.start) {
        int agree = 0;
        int other = 0;
        for (const auto& [k, n] : m_seg.consonantVotes)
            (k == key ? agree : other) += n;
        if (agree > 0 && agree >= other)
            m_seg.start = m_seg.consonant;
    }
    PitchEvent e;
    e.frequency = frequencyOf(measured + m_tuning);
    // Follow the voice's or instrument's tuning: how far its notes sit from equal temperament.
    const double off = std::max(-0.5, std::min(0.5, measured - key)) + m_tuning;
    m_tuning = std::max(-m_settings.maxTuning, std::min(m_settings.maxTuning, m_tuning + m_settings.tuningRate * (off - m_tuning)));
    e.note = ((key % 12) + 12) % 12;
    e.octave = key / 12 - 1;
    e.time = m_seg.start;
    e.duration = 0;
    m_lastKey = key;
    m_lastNoteStart = m_seg.start;
    matchExpected(key, m_seg.start);
    if (onNote)
        onNote(e);
}

void NoteSegmenter::addLevel(double time, double levelDb, double differenceDb)
{
    m_peakDb = std::max(m_peakDb, levelDb);
    const bool repeat = repeatExpected(time);
    const double span = repeat ? m_settings.repeatSpan : m_settings.attackSpan;
    // Lowest level over the span before this frame.
    // Old frames go first, so that indices found below stay valid.
    const double kept = std::max(std::max(m_settings.attackSpan, m_settings.repeatSpan) + std::max(m_settings.attackLookBack, m_settings.repeatDipLookBack),
                                 m_settings.declineLookBack + m_settings.bodyTime);
    while (!m_levels.empty() && m_levels.front().time < time - kept)
        m_levels.pop_front();
    double minLevel = 1e9;
    double minDifference = 1e9;
    size_t minIndex = 0;
    for (size_t i = m_levels.size(); i-- > 0;) {
        if (m_levels[i].time < time - span)
            break;
        if (m_levels[i].level <= minLevel) {
            minLevel = m_levels[i].level;
            minIndex = i;
        }
        minDifference = std::min(minDifference, m_levels[i].difference);
    }
    m_levels.push_back(LevelFrame{time, levelDb, differenceDb});
    if (minLevel > 1e8)
        return;
    const double rise = std::max(levelDb - minLevel, differenceDb - minDifference);
    // A rise still going on strengthens the attack that began the note.
    if (m_haveSegment && m_seg.attackRise > 0 && time - m_seg.start < m_settings.attackSpan + 0.02) {
        m_seg.attackRise = std::max(m_seg.attackRise, rise);
        m_seg.loudnessRise = std::max(m_seg.loudnessRise, levelDb - minLevel);
    }
    const double threshold = repeat ? m_settings.repeatRiseDb : m_settings.attackRiseDb;
    if (rise < threshold || levelDb < gateDb())
        return;
    if (m_lastAttack >= 0 && time - m_lastAttack < m_settings.minNoteGap)
        return;
    // The sound coming back after samples the capture lost is no attack: its level frames still
    // hold the loss for as long as the rise is measured over.
    while (!m_dropouts.empty() && m_dropouts.front().second + m_settings.dropoutMargin + span < time)
        m_dropouts.pop_front();
    for (const auto& d : m_dropouts)
        if (time >= d.first)
            return;
    if (repeat && rise < m_settings.attackRiseDb) {
        // A weak rise splits a repeated key only after a dip (a consonant, a breath), not as a
        // swell of the held note.
        double before = minLevel;
        const double from = m_levels[minIndex].time - m_settings.repeatDipLookBack;
        for (size_t i = 0; i < minIndex; ++i)
            if (m_levels[i].time >= from)
                before = std::max(before, m_levels[i].level);
        if (before - minLevel < m_settings.repeatRiseDb)
            return;
    }
    // A slow attack began before the span: follow the rise back to where it started.
    // Only down or level: the tail of a decaying note before the span is not part of the rise.
    while (minIndex > 0 && m_levels[minIndex - 1].level <= minLevel + 0.3 && m_levels[minIndex - 1].time >= time - span - m_settings.attackLookBack) {
        --minIndex;
        minLevel = std::min(minLevel, m_levels[minIndex].level);
    }
    // Place the attack where the level has covered part of its rise.
    const double target = minLevel + m_settings.attackPoint * (levelDb - minLevel);
    double when = time;
    for (size_t i = minIndex; i < m_levels.size(); ++i) {
        if (m_levels[i].level >= target) {
            when = m_levels[i].time;
            break;
        }
    }
    // A repeat that rose only weakly out of a long dip (a slow voice struck again, its new note
    // swelling as the last one fades; a long consonant) began where the held note fell. Out of a
    // short one (a breath, a catch in the voice) it begins where it rises.
    if (repeat && rise < m_settings.attackRiseDb) {
        const double fell = repeatFall(minIndex);
        if (fell >= 0 && fell < when - m_settings.repeatFallBefore)
            when = fell;
    }
    // A rise still under way is found again from later frames: it is the same attack.
    if (m_lastAttack >= 0 && when - m_lastAttack < m_settings.minNoteGap)
        return;
    const bool quietStart = m_seg.voicedFrames == 0 || (m_seg.attackRise <= 0 && when - m_seg.start < m_settings.consonantTime);
    if (m_haveSegment && !m_seg.committed && quietStart && when - m_seg.start < m_settings.orphanTime) {
        // An unvoiced start (a consonant), or a soft voiced one, already opened this note.
        m_seg.attackRise = std::max(m_seg.attackRise, rise);
        m_seg.loudnessRise = std::max(m_seg.loudnessRise, levelDb - minLevel);
        m_lastAttack = when;
        return;
    }
    m_lastAttack = when;
    if (onAttack)
        onAttack(when);
    bool sounding = false;
    double consonant = -1;
    std::map<int, int> consonantVotes;
    if (m_haveSegment) {
        sounding = m_seg.lastVoiced >= 0 && when - m_seg.lastVoiced < m_settings.endGap;
        if (m_seg.committed || m_seg.voicedFrames > 0 || when - m_seg.start >= m_settings.minNoteGap)
            endSegment(when);
        // An attack that ends without a note, too short or its readings never agreeing, and is
        // followed this soon by another, may have been this note's consonant: in a room, the
        // last note's tail confuses the estimate until the vowel outweighs it.
        const bool unnamed = m_seg.voicedFrames < m_settings.shortFrames || !agreeOn(mostVoted(m_seg.votes).second, m_seg.voicedFrames);
        if (!m_seg.committed && m_seg.attackRise > 0 && unnamed && when - m_seg.start < m_settings.consonantTime) {
            consonant = m_seg.start;
            consonantVotes = m_seg.votes;
        }
    }
    startSegment(when, rise, sounding, levelDb - minLevel);
    m_seg.consonant = consonant;
    m_seg.consonantVotes = std::move(consonantVotes);
}

void NoteSegmenter::addPitch(double time, double frequency, double aperiodicity, double levelDb)
{
    m_pitches.push_back(PitchFrame{time, frequency > 0 ? keyOf(frequency) - m_tuning : -1, aperiodicity, levelDb});
    while (m_pitches.front().time < time - 0.5)
        m_pitches.pop_front();
    if (m_humWatch)
        watchForHum(time);
    const bool voiced = frequency > 0 && (aperiodicity <= m_settings.voicingThreshold || heldPitch()) && levelDb >= gateDb() && !humFrame(frequency, levelDb);
    if (!voiced) {
        if (!m_haveSegment)
            return;
        if (m_seg.lastVoiced >= 0) {
            if (time - m_seg.lastVoiced >= m_settings.endGap)
                endSegment(m_seg.lastVoiced);
        } else if (time - m_seg.start > m_settings.orphanTime) {
            m_haveSegment = false; // an attack that never sounded a pitch
        }
        return;
    }
    if (m_haveSegment && !m_seg.committed && m_settings.strayDistance > 0 && stray(keyOf(frequency) - m_tuning)) {
        // A reading far from anything the voice or melody is near (a subharmonic of two voices
        // beating) keeps a note going but has no say in its key. (Under a held note, it still
        // shows that something else sounds.)
        m_seg.lastVoiced = time;
        return;
    }
    const double key = foldedKey(keyOf(frequency)) - m_tuning;
    const int k = static_cast<int>(std::lround(key));
    if (!m_haveSegment)
        startSegment(time - m_settings.voicingLead, 0, false);
    Segment& s = m_seg;
    if (time < s.start + m_settings.settleTime) {
        s.lastVoiced = time;
        return;
    }
    s.lastVoiced = time;
    if (s.roomTail && ringLeft(time, key, levelDb))
        return;
    s.peakDb = std::max(s.peakDb, levelDb);
    if (!s.committed) {
        ++s.votes[k];
        ++s.voicedFrames;
        s.frequencies.push_back(key);
        s.history.emplace_back(time, key);
        if (s.voicedFrames >= m_settings.commitFrames && !m_humWatch && !s.roomTail && !beforeTheLearner(time)) {
            // What sounded before the learner began and has since faded far below its loudest
            // is its ring in the room, not a note.
            if (beforeTheLearner(s.start) && levelDb < s.peakDb - m_settings.tailDb)
                s.roomTail = true;
            else
                commit();
        }
        return;
    }
    // (A note heard in its partials goes on while the estimate reads the mixture.)
    if (std::fabs(key - s.key) <= m_settings.splitDistance || (s.readAs >= 0 && std::fabs(key - s.readAs) <= m_settings.splitDistance)) {
        s.runCount = 0;
        s.departure = -1;
        s.frequencies.push_back(key);
        ++s.voicedFrames;
        return;
    }
    // Away from the held key.
    if (s.departure < 0)
        s.departure = time;
    ++s.runCount;
    if (s.runCount == 1)
        s.runLevel = levelDb;
    // A fading note that bends is ending, not changing; a soft consonant that holds its level
    // below the note is the start of the next syllable.
    const bool fading = levelDb < s.peakDb - m_settings.tailDb && levelDb < s.runLevel - m_settings.fadeDb;
    if (s.runCount < m_settings.splitFrames || fading)
        return;
    bool atDip = false;
    const double decline = declineStart(s.departure, s.start, &atDip);
    const double when = decline >= 0 ? decline : legatoStart(s.departure - m_settings.pitchChangeLead, s.start);
    const double departure = s.departure;
    const int runCount = s.runCount;
    endSegment(when);
    startSegment(when, 0, true);
    m_seg.change = departure;
    m_seg.changeAtDip = decline >= 0 && atDip;
    m_seg.fall = decline;
    m_seg.votes[k] = runCount;
    m_seg.voicedFrames = runCount;
    m_seg.frequencies.push_back(key);
    m_seg.lastVoiced = time;
    if (m_seg.voicedFrames >= m_settings.commitFrames)
        commit();
}

void NoteSegmenter::flush(double time)
{
    if (m_haveSegment)
        endSegment(m_seg.lastVoiced >= 0 ? m_seg.lastVoiced : time);
}
