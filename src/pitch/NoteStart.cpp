// Where a note began: looking back from where the segmenter found it, over the kept level, pitch
// and flux frames and the salience of the keys' partials (a legato change, a soft lead-in, the
// held note's fall, a note swelling in under the held one).
#include "pitch/MedianOf.h"
#include "pitch/NoteSegmenter.h"
#include "pitch/RiseBend.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

double pointTime(const SaliencePoint& p)
{
    return p.time;
}

double pointSalience(const SaliencePoint& p)
{
    return p.salience;
}

double mixTime(const MixPoint& p)
{
    return p.time;
}

double mixShare(const MixPoint& p)
{
    return p.weight;
}

} // namespace

double NoteSegmenter::legatoStart(double departure, double noteStart) const
{
    // The latest clear flux peak shortly before the pitch left the held key, and not one that
    // still belongs to the start of the held note.
    const double lo = std::max(noteStart + m_settings.minRepeat, departure - m_settings.legatoLookBack);
    const double hi = departure + 0.01;
    std::vector<double> usual;
    for (const auto& f : m_flux)
        usual.push_back(f.second);
    if (usual.size() < 8)
        return departure;
    const double clear = m_settings.fluxRatio * medianOf(usual);
    for (size_t i = m_flux.size(); i-- > 1;) {
        const auto& f = m_flux[i];
        if (f.first > hi)
            continue;
        if (f.first < lo)
            break;
        const bool peak = f.second >= m_flux[i - 1].second && (i + 1 == m_flux.size() || f.second >= m_flux[i + 1].second);
        if (peak && f.second > 0 && f.second >= clear)
            return std::min(departure, f.first - m_settings.fluxLead);
    }
    return departure;
}

double NoteSegmenter::leadIn(int key, double start) const
{
    // A soft or noisy beginning on the note's own key (a voiced consonant, a breathy or noisy
    // onset) belongs to the note: the start moves back to its first frame. Frames clearly on
    // another key end the search, a few stray ones (octave slips, noise) are stepped over.
    const double limit = std::max(start - m_settings.leadInTime, m_lastNoteStart + m_settings.minRepeat);
    double earliest = start;
    int gaps = 0;
    for (auto it = m_pitches.rbegin(); it != m_pitches.rend(); ++it) {
        if (it->time >= start)
            continue;
        if (it->time < limit)
            break;
        // An octave slip is forgiven in a weak frame only: a clear one an octave away is
        // another note.
        const bool clear = it->aperiodicity <= m_settings.voicingThreshold;
        double d = it->key - key;
        if (!clear)
            d -= 12.0 * std::round(d / 12.0);
        const bool onKey = it->key > 0 && std::fabs(d) <= m_settings.splitDistance + 0.05;
        if (onKey && it->aperiodicity <= m_settings.weakVoicing) {
            earliest = it->time;
            gaps = 0;
            continue;
        }
        const bool otherNote = it->key > 0 && !onKey && clear && it->level >= gateDb();
        if (otherNote || ++gaps > m_settings.leadInGaps)
            break;
    }
    return earliest < start ? earliest - m_settings.voicingLead : start;
}

std::optional<double> NoteSegmenter::usualLevel(size_t dip, double noteStart) const
{
    // The held note's usual level, from its body before it fell into the dip at level frame `dip`.
    const double dipTime = m_levels[dip].time;
    const double bodyFrom = std::max(noteStart + m_settings.bodyOffset, dipTime - m_settings.bodyTime);
    std::vector<double> body;
    for (size_t i = 0; i < dip; ++i)
        if (m_levels[i].time >= bodyFrom && m_levels[i].time <= dipTime - m_settings.bodyOffset)
            body.push_back(m_levels[i].level);
    if (body.size() < 8)
        return std::nullopt;
    return medianOf(body);
}

double NoteSegmenter::fallStart(size_t dip, double held, double from) const
{
    // Looking back from the dip, the frame after the last one still near the held level; -1 where
    // the level was below it all the way back to `from`.
    for (size_t i = dip; i-- > 0;) {
        if (m_levels[i].time < from)
            return -1;
        if (m_levels[i].level >= held - m_settings.declineFromDb)
            return m_levels[i + 1].time;
    }
    return -1;
}

double NoteSegmenter::declineStart(double departure, double noteStart, bool* atDip) const
{
    *atDip = false;
    // Where the held note fell away before the pitch moved (a released note under a slow
    // attack, a syllable cut off by the next), the next note began as the fall did.
    size_t dip = m_levels.size();
    for (size_t i = 0; i < m_levels.size(); ++i) {
        const LevelFrame& f = m_levels[i];
        if (f.time >= departure - m_settings.declineDipTime && f.time <= departure + 0.02 && (dip == m_levels.size() || f.level < m_levels[dip].level))
            dip = i;
    }
    if (dip == m_levels.size())
        return -1;
    const std::optional<double> usual = usualLevel(dip, noteStart);
    if (!usual || *usual - m_levels[dip].level < m_settings.declineDb)
        return -1;
    const double held = *usual;
    // A clear rise out of the dip is the next note's own attack: it began at the dip.
    const double low = m_levels[dip].level;
    double after = low;
    size_t end = dip + 1;
    for (; end < m_levels.size() && m_levels[end].time <= departure + 0.02; ++end)
        after = std::max(after, m_levels[end].level);
    if (after - low >= m_settings.dipRiseDb) {
        const double target = low + m_settings.attackPoint * (after - low);
        for (size_t i = dip + 1; i < end; ++i)
            if (m_levels[i].level >= target) {
                *atDip = held - low >= m_settings.trustDipDb;
                return m_levels[i].time;
            }
    }
    return fallStart(dip, held, std::max(noteStart + m_settings.minRepeat, departure - m_settings.declineLookBack));
}

double NoteSegmenter::repeatFall(size_t dip) const
{
    // Where the held note began to fall into the dip at level frame `dip`. Not a fall that began
    // well before the repeat was due: that is the release of a detached note, and the repeat
    // began where it rose.
    if (m_lastNoteStart < 0 || dip >= m_levels.size() || m_next >= static_cast<int>(m_expected.size()))
        return -1;
    const std::optional<double> held = usualLevel(dip, m_lastNoteStart);
    if (!held || *held - m_levels[dip].level < m_settings.declineDb)
        return -1;
    const double fell = fallStart(dip, *held, std::max(m_lastNoteStart + m_settings.minRepeat, m_levels[dip].time - m_settings.declineLookBack));
    const double due = m_expected[static_cast<size_t>(m_next)].time + m_lag;
    return fell >= 0 && fell >= due - m_settings.repeatFallWindow ? fell : -1;
}

double NoteSegmenter::swellStart(int key, int heldKey, double departure, double noteStart, bool atFall) const
{
    // A note that swells in under the held one is heard in its own partials long before it
    // outweighs the held note in the pitch estimate: it began where they started to grow.
    if (!keyContrast)
        return -1;
    const double lo = std::max(noteStart + m_settings.minRepeat, departure - m_settings.swellLookBack);
    // The new key's partials against the held key's: a louder or softer held note moves both.
    const double hi = departure + m_settings.swellTop;
    const std::vector<SaliencePoint> s = keyContrast(lo, hi, key + m_tuning, heldKey + m_tuning, -1);
    if (s.size() < 4)
        return -1;
    // The new key's partials at their strongest where the pitch estimate has moved to it.
    size_t top = s.size() - 1;
    for (size_t i = s.size(); i-- > 0 && s[i].time >= departure - 0.03;)
        if (s[i].salience > s[top].salience)
            top = i;
    // Where the rise that led there began: the bend of a line, flat before it and rising to the
    // peak after it, fitted to the stretch (beating voices, vibrato and noise average out).
    const size_t n = top + 1;
    if (n < 4)
        return -1;
    const RiseBend fit = fitRiseBend(s, 0, n, pointTime, pointSalience);
    if (!fit.found || s[top].salience - fit.level < m_settings.swellRiseDb)
        return -1;
    const size_t bend = fit.at;
    const double bendLevel = fit.level;
    // The bend is rough where the rise is curved or the stretch before it swings (vibrato moves
    // partials in and out of the other key's bins): the rise starts where the salience leaves
    // what it did before the bend for good.
    double usual = bendLevel;
    double swing = 0;
    for (size_t i = 0; i <= bend; ++i)
        swing = std::max(swing, s[i].salience - usual);
    const double threshold = usual + std::max(m_settings.swellMarginDb, swing);
    size_t first = top;
    while (first > 0 && s[first - 1].salience > threshold)
        --first;
    // Slow voices grow partials too faint to clear that at first: part of the way back to the bend.
    const double at = s[first].time - m_settings.swellBendWeight * (s[first].time - s[bend].time) + m_settings.swellDelay;
    // Each frame as a mix of the held note heard alone (before the bend) and the new one (at its
    // peak): the held note's spectrum, its leakage into the new key's bins included, takes its
    // share wherever it lies, and the new note's share rises out of nothing as soon as it sounds.
    const double peak = s[top].time;
    const std::vector<MixPoint> mix = mixWeight ? mixWeight(lo, peak, lo, std::max(lo + 0.05, s[bend].time - m_settings.mixHeldBefore), peak - 0.02, peak + 0.02)
                                                : std::vector<MixPoint>();
    if (keySalience) {
        // A clean attack, partials rising far out of their floor (an instrument's note, in a room
        // or not), shows in decibels as soon as the long frame reaches it, half a frame early; its
        // amplitude rises along a line that the frames' length does not shift.
        const AttackLine line = attackLine(key, heldKey, lo, s[top].time);
        if (line.origin > at && line.riseDb >= m_settings.attackLineRiseDb)
            return mixLeadIn(mix, std::min(departure, line.origin));
        // Partials that barely left their floor (a slow voice under a held note that leaks into
        // them, low keys a semitone apart sharing most bins) are heard late, and the bend before
        // them is as likely a swing of the held note. Not where the note began as the held note's
        // level fell (a syllable cut off, a fading note): the fall began it, and the spectra in
        // between belong to neither.
        if (line.riseDb < m_settings.maskedRiseDb && !atFall) {
            const double mixed = mixedRiseStart(mix, std::min(departure, at));
            if (mixed >= 0)
                return mixLeadIn(mix, mixed);
        }
    }
    return mixLeadIn(mix, std::min(departure, at));
}

double NoteSegmenter::mixLeadIn(const std::vector<MixPoint>& w, double placed) const
{
    // Where the new note's share of the mix already stood out of nothing at the start found, and
    // got there through frames that were aperiodic (a voiced consonant at the new pitch under the
    // room's tail of the last note, two notes beating as one swells in), the note began where
    // that share rose. A share that rose through periodic frames (a glide or scoop of the held
    // note) keeps the start.
    if (w.size() < 4)
        return placed;
    double most = 0;
    for (const MixPoint& p : w)
        most = std::max(most, p.weight);
    const double floor = m_settings.mixLeadInShare * most;
    size_t at = w.size();
    for (size_t i = 0; i < w.size() && w[i].time <= placed; ++i)
        at = i;
    if (most <= 0 || at == w.size() || at == 0 || w[at].weight < floor)
        return placed;
    size_t rose = at;
    while (rose > 0 && w[rose - 1].weight >= floor)
        --rose;
    if (rose == 0)
        return placed;
    const double began = w[rose].time;
    if (placed - began < m_settings.mixLeadInFrom || placed - began > m_settings.mixLeadInTo)
        return placed;
    double sum = 0;
    int frames = 0;
    for (const PitchFrame& f : m_pitches) {
        if (f.time >= began && f.time <= placed) {
            sum += f.aperiodicity;
            ++frames;
        }
    }
    if (frames == 0 || sum / frames < m_settings.mixLeadInNoisy)
        return placed;
    return began;
}

double NoteSegmenter::mixedRiseStart(const std::vector<MixPoint>& w, double placed) const
{
    // Where the new note's share of the mix began to grow.
    if (w.size() < 4)
        return -1;
    size_t top = 0;
    for (size_t i = 1; i < w.size(); ++i)
        if (w[i].weight > w[top].weight)
            top = i;
    const double most = w[top].weight;
    if (most <= 0)
        return -1;
    // The rise that led to the peak, back to where it passed a good share of it ...
    size_t end = top;
    while (end > 0 && w[end - 1].weight >= m_settings.mixPeakShare * most)
        --end;
    // ... and the stretch before that.
    size_t begin = end;
    while (begin > 0 && w[begin - 1].time >= w[end].time - m_settings.mixLookBack)
        --begin;
    if (end + 1 - begin < 4)
        return -1;
    const RiseBend fit = fitRiseBend(w, begin, end + 1, mixTime, mixShare);
    if (!fit.found)
        return -1;
    const double began = w[fit.at].time + m_settings.mixDelay;
    if (placed - began < m_settings.mixEarlier)
        return -1;
    // Only where the new note already sounded well before the start its partials gave.
    double before = -1;
    for (const MixPoint& p : w)
        if (p.time <= placed - m_settings.mixPresentBefore)
            before = p.weight;
    if (before < m_settings.mixPresent * most)
        return -1;
    return began;
}

NoteSegmenter::AttackLine NoteSegmenter::attackLine(int key, int heldKey, double from, double peak) const
{
    // The key's own partials (those it shares with the held key left out) in amplitude, up to
    // their peak; a line fitted to the middle of the rise that led to the peak, and where it meets
    // the level they had before (their lower quartile).
    AttackLine line;
    const std::vector<SaliencePoint> own = keySalience(from, peak, key + m_tuning, heldKey + m_tuning);
    if (own.size() < 4)
        return line;
    std::vector<double> a;
    for (const SaliencePoint& p : own)
        a.push_back(std::pow(10.0, p.salience / 20.0));
    size_t top = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] >= a[top])
            top = i;
    std::vector<double> before(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(top + 1));
    std::sort(before.begin(), before.end());
    const double floor = before[before.size() / 4];
    const double range = a[top] - floor;
    if (range <= 0 || floor <= 0)
        return line;
    size_t hi = top;
    while (hi > 0 && a[hi - 1] >= floor + m_settings.attackLineTo * range)
        --hi;
    size_t lo = hi;
    while (lo > 0 && a[lo - 1] >= floor + m_settings.attackLineFrom * range)
        --lo;
    if (lo > 0)
        --lo; // (and the frame before: a fast rise leaves few frames in between)
    if (hi == lo)
        return line;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(hi - lo + 1);
    for (size_t i = lo; i <= hi; ++i) {
        const double x = own[i].time - own[lo].time;
        sx += x;
        sy += a[i];
        sxx += x * x;
        sxy += x * a[i];
    }
    const double det = n * sxx - sx * sx;
    if (det <= 1e-12)
        return line;
    const double slope = (n * sxy - sx * sy) / det;
    if (slope <= 0)
        return line;
    const double level = (sy - slope * sx) / n;
    line.origin = own[lo].time + (floor - level) / slope;
    line.riseDb = 20 * std::log10(a[top] / floor);
    return line;
}
