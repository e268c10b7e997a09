// How loud one key's own partials sound over a stretch of the recent signal.
//
// Where a choir or a slow string swells into the next note under the one it leaves, the pitch
// estimate follows the louder, older note for a long while; the new note's partials have begun
// to grow long before. Kept as a window of the last samples; spectra are computed only when a
// series is asked for, so that nothing costs time while notes are simply held.
#pragma once

#include <complex>
#include <deque>
#include <memory>
#include <vector>

template <typename T>
class kissfft;

struct SaliencePoint {
    double time;     // centre of the analysis frame, seconds
    double salience; // dB, power in the key's partials
};

// How much of a frame one sound is, against another (see HarmonicSalience::mixWeight).
struct MixPoint {
    double time;   // centre of the analysis frame, seconds
    double weight; // 1: as loud as where the sound was heard alone
};

class HarmonicSalience {
public:
    // Sample i (counted from 0 since reset) lies at i / sampleRate seconds.
    explicit HarmonicSalience(double sampleRate = 11025, int frameSize = 1024, double keptSeconds = 0.8, double maxFrequency = 3800);
    ~HarmonicSalience();
    HarmonicSalience(const HarmonicSalience&) = delete;
    HarmonicSalience& operator=(const HarmonicSalience&) = delete;

    void reset();
    void add(double sample);

    // The salience of key (fractional MIDI key, tuning included) in frames centred every step
    // seconds from `from` to `to`, for frames that lie wholly in the kept samples. Partials within
    // three bins of a partial of `other` are left out (other < 0: none; a windowed partial spreads
    // over two bins to each side), so that what the two keys share does not count for either.
    // Empty when no partial is left.
    std::vector<SaliencePoint> series(double from, double to, double step, double key, double other = -1);
    // The same, less the salience of other's partials (those key shares left out too): how far
    // key stands out against other, whatever the loudness of both. One spectrum serves both.
    // Partials of a third key (>= 0), a note still sounding, are left out of both.
    std::vector<SaliencePoint> contrast(double from, double to, double step, double key, double other, double third = -1);

    // Each frame from `from` to `to` as a mix of two sounds, each heard alone over a stretch of
    // its own ([firstFrom, firstTo] and [secondFrom, secondTo], their mean magnitude spectra): the
    // second sound's weight, by least squares over the spectrum, neither weight below 0. Where a
    // note swells in under a louder one, the held note's own spectrum (its leakage included)
    // accounts for it wherever it lies, so the new note's weight rises out of nothing at once.
    // Empty when a stretch holds no frame or the two spectra are alike.
    std::vector<MixPoint> mixWeight(double from, double to, double step, double firstFrom, double firstTo, double secondFrom, double secondTo);

    int frameSize() const { return m_size; }
    double sampleRate() const { return m_rate; }

private:
    std::vector<size_t> partialBins(double key, double other, double third = -1) const;
    std::vector<SaliencePoint> compute(double from, double to, double step, const std::vector<size_t>& bins, const std::vector<size_t>* against);
    // The power spectrum of the frame that begins at sample `start` (kept in the ring).
    const std::vector<double>& powerSpectrum(unsigned long start);
    // The power spectrum of the frame centred at t; none where the frame does not lie wholly in
    // the kept samples.
    const std::vector<double>* spectrumAt(double t);
    // The magnitudes of the frame centred at t over [m_lowBin, m_highBin); false as spectrumAt.
    bool magnitudes(double t, std::vector<double>& out);
    // Their mean over the frames from `from` to `to`, step apart; the number of frames.
    int meanMagnitudes(double from, double to, double step, std::vector<double>& out);

    double m_rate;
    int m_size;
    double m_maxFrequency;
    size_t m_lowBin;  // the mix leaves out what lies below the lowest voice ...
    size_t m_highBin; // ... and above m_maxFrequency
    std::vector<double> m_ring;
    unsigned long m_count = 0; // samples since reset
    std::vector<double> m_window;
    std::vector<double> m_input;
    std::vector<std::complex<double>> m_output;
    // Power spectra of the frames computed last: a stretch asked for twice (a note's contrast
    // against the last note, then its own partials) is transformed once.
    static constexpr size_t kKeptFrames = 96;
    struct Frame {
        unsigned long start;
        std::vector<double> power;
    };
    std::deque<Frame> m_frames;
    std::unique_ptr<kissfft<double>> mp_fft;
};
