// The dynamic wavelet estimator: raw estimates of made-up signals, the windows it analyses, and
// the tracker that smooths estimates over time.
#include "support/LogCapture.h"
#include "TestSignals.h"
#include "pitch/WaveletStrategy.h"

#include <gtest/gtest.h>
#include <limits>

using namespace testsignals;

namespace {

// Each 0.1 s tone (4410 samples) is analysed from sample 1000 over 1025 samples; attack and
// release are 0, so the level is constant in the window.
TEST(Wavelet, RawPitchOfTones)
{
    struct Case {
        const char* what;
        double frequency;
        int harmonics;
        double vibrato;
    };
    const Case cases[] = {
        {"low male voice", 98.0, 1, 0},
        {"pure A3", 220.0, 1, 0},
        {"pure A4", 440.0, 1, 0},
        {"pure A5", 880.0, 1, 0},
        {"harmonic C4", 261.63, 6, 0},
        {"harmonic G4", 392.0, 4, 0},
        {"vibrato E4", 329.63, 5, 0.01},
        {"high harmonic C6", 1046.5, 3, 0},
    };
    for (const Case& c : cases) {
        std::vector<double> s;
        Tone t;
        t.frequency = c.frequency;
        t.harmonics = c.harmonics;
        t.vibratoDepth = c.vibrato;
        t.attack = 0;
        t.release = 0;
        t.seconds = 0.1;
        appendTone(s, t);
        const double f = WaveletStrategy::computeWaveletPitch(s, 1000, 1025);
        // The tolerance is 2% of the true frequency, for example ±1.96 Hz at 98 Hz; the note check
        // below also requires the same nearest note.
        EXPECT_NEAR(f, c.frequency, c.frequency * 0.02) << c.what;
        const NoteAndOctave expected = frequencyToNote(c.frequency);
        EXPECT_EQ(frequencyToNote(f).note, expected.note) << c.what;
    }
}

TEST(Wavelet, NoPitchInSilenceOrTinyWindows)
{
    const std::vector<double> silence(2048, 0.0);
    EXPECT_EQ(WaveletStrategy::computeWaveletPitch(silence, 0, 1025), 0.0);
    const std::vector<double> tone = sine(440, 0.05);
    // Windows of 0 to 3 samples are too short and must give 0.
    for (int count : {0, 1, 2, 3})
        EXPECT_EQ(WaveletStrategy::computeWaveletPitch(tone, 0, count), 0.0) << count;
    // Out-of-range windows are clamped, not read past the end.
    EXPECT_EQ(WaveletStrategy::computeWaveletPitch(tone, static_cast<int>(tone.size()), 1025), 0.0);
    // Only 600 samples remain after this start, so the window is clamped and still reads 440 Hz
    // within 9 Hz.
    EXPECT_NEAR(WaveletStrategy::computeWaveletPitch(tone, static_cast<int>(tone.size()) - 600, 1025), 440, 9);
    // Non-finite samples give no pitch or a finite one, never a crash or a NaN.
    std::vector<double> broken = tone;
    broken[100] = std::numeric_limits<double>::infinity();
    broken[200] = -std::numeric_limits<double>::infinity();
    broken[300] = std::nan("");
    const double f = WaveletStrategy::computeWaveletPitch(broken, 0, 1025);
    EXPECT_TRUE(std::isfinite(f)) << f;
    // A constant offset has no extrema to measure.
    EXPECT_EQ(WaveletStrategy::computeWaveletPitch(std::vector<double>(1024, 0.3), 0, 1024), 0.0);
}

// Captures the estimates the strategy submits.
class Estimates : public PitchListener {
public:
    // Records the frequency of each submitted event, one per analysed window, including zeros.
    void newNote(PitchEvent* e) override { values.push_back(e->frequency); }
    std::vector<double> values;
};

TEST(Wavelet, AnalysesOneWindowPerSubChunk)
{
    // Chunk samples 0-1023 carry 440 Hz, samples 1025-1536 carry 660 Hz, the rest 200 Hz: the
    // second window must see only the 660 Hz part (1023 samples shortened to 512).
    SampleChunk chunk = sine(440, 2048.0 / kRate);
    const std::vector<double> mid = sine(660, 2048.0 / kRate);
    const std::vector<double> tail = sine(200, 2048.0 / kRate);
    // The 660 Hz and 200 Hz parts are copied from the same indices of their own sines, so each
    // part keeps the phase it would have at that time.
    for (size_t i = 1024; i < 2048; ++i)
        chunk[i] = i <= 1536 ? mid[i] : tail[i];

    twtest::LogCapture log;
    PitchDetector detector;
    detector.setChunkSize(2048);
    detector.setSubChunkCount(2);
    Estimates estimates;
    detector.setListener(&estimates);
    WaveletStrategy strategy;
    strategy.process(chunk, detector);
    ASSERT_EQ(estimates.values.size(), 2u);
    EXPECT_NEAR(estimates.values[0], 440, 5);
    EXPECT_EQ(estimates.values[1], 0.0) << "660 Hz after 440 Hz at confidence 1 is not trusted yet";
    // One "raw pitch" log line is expected per window.
    const QStringList lines = log.lines().filter(QStringLiteral("raw pitch"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("raw pitch: 440 ; confidence: -1.00"))) << lines[0].toStdString();
    // Any rounding of 660 Hz from 659 to 661 is accepted.
    EXPECT_TRUE(lines[1].contains(QStringLiteral("raw pitch: 661 ; confidence: 1.00")) || lines[1].contains(QStringLiteral("raw pitch: 660 ; confidence: 1.00")) || lines[1].contains(QStringLiteral("raw pitch: 659 ; confidence: 1.00")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("pitch-wavl")));

    // No sub-chunks: nothing to analyse.
    detector.setSubChunkCount(0); // refused, stays 2
    EXPECT_EQ(detector.subChunkCount(), 2);
}

// Each case sets the tracker state, then feeds raw estimates one by one, checking the output and
// the confidence after each.
TEST(Wavelet, TrackerSmoothsFoldsAndForgets)
{
    struct Step {
        double raw;
        double out;
        int confidence;
    };
    struct Case {
        const char* what;
        double prevPitch;
        int confidence;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"first estimate is reported at once", -1, -1, {{220, 220, 1}}},
        {"stable pitch builds confidence up to 5", -1, -1, {{220, 220, 1}, {221, 221, 2}, {222, 222, 3}, {220, 220, 4}, {219, 219, 5}, {220, 220, 5}}},
        {"octave below folds up at confidence 3", 220, 3, {{110, 220, 3}}},
        {"octave above folds down at confidence 3", 220, 3, {{440, 220, 3}}},
        {"no folding at confidence 2", 220, 2, {{110, 220, 1}}},
        {"outlier at confidence 1 gives 0, then is taken as new", 220, 1, {{330, 0, 0}, {330, 330, 1}}},
        {"drop-out holds the pitch while confidence lasts", 220, 2, {{0, 220, 1}, {0, 0, 0}, {0, 0, 0}}},
        {"-1 counts as silence", 220, 3, {{-1, 220, 2}}},
        {"264 Hz is close to 220 Hz", 220, 5, {{264, 264, 5}}},
        {"silence with nothing tracked", -1, -1, {{0, 0, -1}}},
    };
    for (const Case& c : cases) {
        WaveletStrategy w;
        // A case starting at (-1, -1) skips setTracker, so the state of a freshly constructed
        // strategy is what gets tested.
        if (c.prevPitch != -1 || c.confidence != -1)
            w.setTracker(c.prevPitch, c.confidence);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_DOUBLE_EQ(w.dynamicProcess(c.steps[i].raw), c.steps[i].out) << c.what << " step " << i;
            EXPECT_EQ(w.pitchConfidence(), c.steps[i].confidence) << c.what << " step " << i;
        }
    }
    WaveletStrategy w;
    w.setTracker(220, 3);
    // reset must bring back (-1, -1), after which a first estimate is reported at once with
    // confidence 1.
    w.reset();
    EXPECT_EQ(w.prevPitch(), -1);
    EXPECT_EQ(w.pitchConfidence(), -1);
    EXPECT_DOUBLE_EQ(w.dynamicProcess(220), 220);
    EXPECT_EQ(w.pitchConfidence(), 1);
}

TEST(Wavelet, SilenceAfterAToneReleasesTheTracker)
{
    // Through the whole strategy: a held tone, then silence; estimates stop within a few windows.
    std::vector<double> s = sine(330, 0.3);
    // 0.3 s of tone and 0.3 s of zeros make 26460 samples; the loop takes 12 whole chunks of 2048
    // (24576 samples) and drops the rest, and 2 windows per chunk give 24 estimates.
    s.resize(s.size() + static_cast<size_t>(0.3 * kRate), 0.0);
    PitchDetector detector;
    detector.setChunkSize(2048);
    detector.setSubChunkCount(2);
    Estimates estimates;
    detector.setListener(&estimates);
    WaveletStrategy strategy;
    for (size_t start = 0; start + 2048 <= s.size(); start += 2048)
        strategy.process(SampleChunk(s.begin() + static_cast<long>(start), s.begin() + static_cast<long>(start + 2048)), detector);
    ASSERT_EQ(estimates.values.size(), 24u);
    // Windows are 1024 samples: windows 0–11 cover samples 0–12287, inside the tone, which ends at
    // 13230; window 12 straddles the end, so it is checked by neither loop.
    for (size_t i = 0; i < 12; ++i) // windows wholly inside the tone
        EXPECT_NEAR(estimates.values[i], 330, 5) << i;
    int heldAfterEnd = 0;
    for (size_t i = 13; i < estimates.values.size(); ++i)
        heldAfterEnd += estimates.values[i] != 0;
    EXPECT_LE(heldAfterEnd, 4) << "the tracker holds a drop-out only while its confidence lasts";
    // Once the tracker's confidence has run out, the last window must report 0.
    EXPECT_EQ(estimates.values.back(), 0.0);
}

} // namespace
