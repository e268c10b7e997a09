/*
 * Turns a stream of captured samples into the frames a note segmenter works on, and passes the
 * segmenter's results to a pitch detector. Each sample is DC-blocked and checked for runs of exact
 * zeros. It is summed into sliding level frames, and every kDecimation-th one is low-passed into a
 * decimated buffer. That buffer feeds salience and, every pitch hop, a pitch frame plus a periodic
 * flux frame. Level frames wait in a queue until a pitch frame's time reaches them, so the
 * segmenter gets flux, levels and pitch in time order.
 */
#include "pitch/NoteTracker.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Windowed-sinc low-pass at about 4 kHz for decimation by four.
std::vector<double> lowPassTaps(int count, double cutoff)
{
    std::vector<double> taps(static_cast<size_t>(count));
    const double mid = (count - 1) / 2.0;
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        const double x = i - mid;
        // Cutoff is in cycles per sample; the centre tap uses the sinc's limit 2·cutoff to avoid
        // dividing by zero.
        const double sinc = x == 0 ? 2 * cutoff : std::sin(2 * kPi * cutoff * x) / (kPi * x);
        const double window = 0.54 - 0.46 * std::cos(2 * kPi * i / (count - 1));
        taps[static_cast<size_t>(i)] = sinc * window;
        sum += taps[static_cast<size_t>(i)];
    }
    // Dividing by the sum makes the gain at DC exactly one, so the decimated level matches the
    // input's.
    for (double& t : taps)
        t /= sum;
    return taps;
}

double decibels(double meanSquare)
{
    // The offset keeps silence finite: all-zero input gives 10·log10(1e-12) = −120 dB rather than
    // minus infinity.
    return 10.0 * std::log10(meanSquare + 1e-12);
}

} // namespace

NoteTracker::NoteTracker(const NoteTrackerSettings& settings)
    : m_settings(settings), m_yin(settings.yin), m_segmenter(settings.segmenter), m_flux(settings.fluxFrame),
      m_salience(settings.yin.sampleRate)
{
    m_taps = lowPassTaps(48, 4000.0 / PitchDetector::kSamplingRate);
    // Each sample is stored twice, taps apart, so the newest taps samples always lie contiguously
    // from m_historyPos, oldest first.
    m_history.assign(2 * m_taps.size(), 0.0);
    reset();
}

void NoteTracker::reset()
{
    std::fill(m_history.begin(), m_history.end(), 0.0);
    m_historyPos = 0;
    m_decimated.clear();
    m_sinceFrame = 0;
    m_samples = 0;
    m_decimatedCount = 0;
    m_levelSum = 0;
    m_differenceSum = 0;
    m_previous = 0;
    m_levelCount = 0;
    m_zeroRun = 0;
    m_zeroFrom = 0;
    // Starting past the cut-off count means a run of zeros at the very start is never taken as a
    // dropout.
    m_sinceLoud = kCutOffSamples + 1;
    m_cutOff = false;
    m_pendingLevels.clear();
    m_blocks.clear();
    m_segmenter.reset();
    m_flux.reset();
    m_salience.reset();
    m_yin.reset();
    m_dcBlocker.reset();
    m_lastFrameAt = 0;
    m_framesToFlux = 0;
    // Makes process attach to its detector on the next call.
    m_fresh = true;
}

void NoteTracker::attach(PitchDetector& detector)
{
    mp_detector = &detector;
    m_segmenter.onAttack = [this](double t) {
        // Seconds to a sample index at the capture rate, with negative times clamped to zero.
        mp_detector->submitOnset(static_cast<unsigned>(std::lround(std::max(0.0, t) * PitchDetector::kSamplingRate)));
    };
    m_segmenter.onNote = [this](const PitchEvent& e) { mp_detector->submitNote(e); };
    m_segmenter.keySalience = [this](double from, double to, double key, double other) {
        // The series are spaced like the flux frames: fluxEvery pitch hops, in seconds at the
        // decimated rate.
        return m_salience.series(from, to, m_settings.pitchHop * m_settings.fluxEvery / m_settings.yin.sampleRate, key, other);
    };
    m_segmenter.keyContrast = [this](double from, double to, double key, double other, double third) {
        return m_salience.contrast(from, to, m_settings.pitchHop * m_settings.fluxEvery / m_settings.yin.sampleRate, key, other, third);
    };
    m_segmenter.mixWeight = [this](double from, double to, double heldFrom, double heldTo, double newFrom, double newTo) {
        return m_salience.mixWeight(from, to, m_settings.pitchHop * m_settings.fluxEvery / m_settings.yin.sampleRate, heldFrom, heldTo, newFrom, newTo);
    };
    m_segmenter.onNoteEnd = [this](double start, double duration) {
        auto& notes = mp_detector->detectedNotes();
        // Searches newest first and sets the duration of only the first note whose time matches
        // start; with no match, nothing changes.
        for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
            if (std::fabs(it->time - start) < 1e-9) {
                it->duration = duration;
                break;
            }
        }
    };
    m_segmenter.setExpectedNotes(detector.expectedNotes());
    m_fresh = false;
}

void NoteTracker::releaseLevels(double upTo)
{
    // Only levels up to the given time are handed over, so the segmenter never sees a level ahead
    // of the pitch frame it gets next.
    while (!m_pendingLevels.empty() && m_pendingLevels.front().time <= upTo) {
        const Level& l = m_pendingLevels.front();
        m_segmenter.addLevel(l.time, l.level, l.difference);
        m_pendingLevels.pop_front();
    }
}

void NoteTracker::pitchFrame()
{
    const int length = m_yin.frameLength();
    const double* frame = m_decimated.data() + (m_decimated.size() - static_cast<size_t>(length));
    // Passes the number of decimated samples since the last frame, 0 for the first.
    const YinResult r = m_yin.estimate(frame, m_lastFrameAt > 0 ? static_cast<int>(m_decimatedCount - m_lastFrameAt) : 0);
    m_lastFrameAt = m_decimatedCount;
    double energy = 0;
    const int w = m_settings.yin.window;
    for (int i = length - w; i < length; ++i)
        energy += frame[i] * frame[i];
    // The frame's time is the middle of the span the estimate compared.
    const double rate = m_settings.yin.sampleRate;
    const double firstIndex = static_cast<double>(m_decimatedCount) - length;
    // E.g. with 1000 decimated samples in and a frame length of 400, the frame spans samples 600
    // to 999 and its time is sample 800 divided by the rate.
    const double time = (firstIndex + length / 2.0) / rate;
    // m_framesToFlux starts at 0, so the first frame with enough samples makes a flux frame, then
    // one follows every fluxEvery pitch frames.
    if (--m_framesToFlux <= 0 && static_cast<int>(m_decimated.size()) >= m_flux.frameSize()) {
        m_framesToFlux = m_settings.fluxEvery;
        const double* fluxFrame = m_decimated.data() + (m_decimated.size() - static_cast<size_t>(m_flux.frameSize()));
        const double fluxTime = (static_cast<double>(m_decimatedCount) - m_flux.frameSize() / 2.0) / rate;
        m_segmenter.addFlux(fluxTime, m_flux.next(fluxFrame));
    }
    // Order matters: flux first, then levels up to this time, then the pitch frame itself.
    releaseLevels(time);
    m_segmenter.addPitch(time, r.frequency, r.aperiodicity, decibels(energy / w));
    mp_detector->submitFrame(time, r.frequency, 1.0 - r.aperiodicity);
}

void NoteTracker::noteDropout(double x)
{
    // A voice or an instrument never gives exact zeros for long while it sounds: a run of them
    // that cuts the sound off (loud samples right before it, where a sound that ends or a stop
    // consonant fades to zero) and is shorter than a rest is samples lost by the capture or the
    // sound server.
    const double rate = PitchDetector::kSamplingRate;
    if (x == 0.0) {
        if (m_zeroRun++ == 0) {
            // m_samples already counts this sample, hence the minus one.
            m_zeroFrom = static_cast<double>(m_samples - 1) / rate;
            // Whether the run cuts the sound off is settled at its first zero, from how recently a
            // loud sample came.
            m_cutOff = m_sinceLoud <= kCutOffSamples;
        }
        ++m_sinceLoud;
        return;
    }
    m_sinceLoud = std::fabs(x) >= kLoudSample ? 0 : m_sinceLoud + 1;
    // A run ends only at the next nonzero sample, so a run still going when a chunk ends carries
    // into the next chunk.
    const double seconds = static_cast<double>(m_zeroRun) / rate;
    if (m_cutOff && seconds >= kShortestDropout && seconds <= kLongestDropout)
        m_segmenter.addDropout(m_zeroFrom, m_zeroFrom + seconds);
    m_zeroRun = 0;
}

void NoteTracker::process(const SampleChunk& chunk, PitchDetector& detector)
{
    if (m_fresh || mp_detector != &detector)
        attach(detector);
    const size_t taps = m_taps.size();
    const int length = m_yin.frameLength();
    for (const double sample : chunk) {
        // Everything is measured without the offset a sound card may add; lost samples show as
        // exact zeros in what the capture gave.
        const double x = m_dcBlocker.next(sample);
        // Level frames: the level of the low-passed signal (below 4 kHz, where voices and
        // instruments carry their notes: hiss and white noise above it hide no attack), and of the
        // first difference over the whole band (consonants).
        const double d = x - m_previous;
        m_differenceSum += d * d;
        m_previous = x;
        ++m_samples;
        noteDropout(sample);
        if (++m_levelCount == m_settings.levelHop) {
            m_blocks.emplace_back(m_levelSum, m_differenceSum);
            if (static_cast<int>(m_blocks.size()) > m_settings.levelBlocks)
                m_blocks.pop_front();
            double level = 0, difference = 0;
            for (const auto& b : m_blocks) {
                level += b.first;
                difference += b.second;
            }
            // The level is a sliding sum over up to levelBlocks blocks of levelHop samples, and
            // its time is the middle of that span.
            const double span = static_cast<double>(m_blocks.size()) * m_settings.levelHop;
            const double time = (static_cast<double>(m_samples) - span / 2.0) / PitchDetector::kSamplingRate;
            m_pendingLevels.push_back(Level{time, decibels(level / span), decibels(difference / span)});
            m_levelSum = 0;
            m_differenceSum = 0;
            m_levelCount = 0;
        }
        // Decimation.
        m_history[m_historyPos] = x;
        m_history[m_historyPos + taps] = x;
        m_historyPos = m_historyPos + 1 == taps ? 0 : m_historyPos + 1;
        if (m_samples % kDecimation != 0)
            continue;
        double y = 0;
        const double* past = m_history.data() + m_historyPos; // oldest first, without wrapping
        for (size_t i = 0; i < taps; ++i)
            y += m_taps[i] * past[i];
        // Each decimated sample stands for kDecimation input samples, so this scaling keeps level
        // divided by span a mean square at the capture rate.
        m_levelSum += y * y * kDecimation;
        m_decimated.push_back(y);
        m_salience.add(y);
        ++m_decimatedCount;
        // A pitch frame is made only once a full frame length of decimated samples exists.
        if (++m_sinceFrame >= static_cast<size_t>(m_settings.pitchHop) && static_cast<int>(m_decimated.size()) >= length) {
            m_sinceFrame = 0;
            pitchFrame();
        }
        if (m_decimated.size() > 8192) {
            // Keeps enough for the longer of the pitch and flux frames plus two hops; times come
            // from m_decimatedCount, so trimming does not shift them.
            m_decimated.erase(m_decimated.begin(), m_decimated.end() - (std::max(length, m_flux.frameSize()) + 2 * m_settings.pitchHop));
        }
    }
}
