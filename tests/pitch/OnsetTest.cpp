// Onset detection: spectral peaks of windowed frames, peak tracking, the adaptive peak picker and
// the strategy that frames the captured stream.
#include "TestSignals.h"
#include "pitch/OnsetDetection.h"

#include <gtest/gtest.h>
#include <algorithm>

using namespace testsignals;

namespace {

constexpr int kFrame = 2048;
constexpr double kBinWidth = 44100.0 / kFrame;

std::vector<double> sines(const std::vector<std::pair<double, double>>& partials, size_t length, size_t offset = 0)
{
    std::vector<double> out(length, 0.0);
    for (const auto& p : partials)
        for (size_t i = 0; i < length; ++i)
            out[i] += p.second * std::sin(2 * kPi * p.first * static_cast<double>(i + offset) / kRate);
    return out;
}

std::unique_ptr<PeakAmpDifferenceODF> makeOdf()
{
    auto odf = std::make_unique<PeakAmpDifferenceODF>();
    odf->setFrameSize(kFrame);
    odf->setHopSize(512);
    return odf;
}

TEST(Onset, PeaksOfABinCentredSineHaveTheHannAmplitude)
{
    // Amplitude a at bin k: the windowed real FFT gives a * N / 4 at bin k.
    auto odfOwner = makeOdf();
    PeakAmpDifferenceODF& odf = *odfOwner;
    // Each partial sits exactly on a bin. Under the Hann window the expected amplitude at 490 is
    // 0.5 * 2048 / 4 = 256 for the first partial and 128 for the second.
    const std::vector<double> frame = sines({{40 * kBinWidth, 0.5}, {100 * kBinWidth, 0.25}}, kFrame);
    const std::vector<SpectralPeak> peaks = odf.findPeaks(frame.data());
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_EQ(peaks[0].bin, 40);
    EXPECT_EQ(peaks[1].bin, 100);
    EXPECT_NEAR(peaks[0].amplitude, 0.5 * kFrame / 4, 0.5);
    EXPECT_NEAR(peaks[1].amplitude, 0.25 * kFrame / 4, 0.5);
    EXPECT_FLOAT_EQ(peaks[0].frequency, static_cast<float>(40 * kBinWidth));
    EXPECT_NEAR(std::fabs(peaks[0].phase), kPi / 2, 0.05) << "a sine starting at phase 0 is imaginary";
}

TEST(Onset, KeepsTheTwentyLargestPeaksInFrequencyOrder)
{
    auto odfOwner = makeOdf();
    PeakAmpDifferenceODF& odf = *odfOwner;
    std::vector<std::pair<double, double>> partials;
    // The amplitude factor 1 + (7k mod 30) runs through 1..30 once each, because 7 and 30 share no
    // factor. So exactly ten partials have a factor of 10 or less. For example, k = 0 gives factor
    // 1 at bin 20, and k = 1 gives factor 8 at bin 30.
    for (int k = 0; k < 30; ++k) // bins 20, 30, ..., amplitudes rising then falling
        partials.push_back({(20 + 10 * k) * kBinWidth, 0.01 * (1 + (k * 7) % 30)});
    const std::vector<double> frame = sines(partials, kFrame);
    const std::vector<SpectralPeak> peaks = odf.findPeaks(frame.data());
    ASSERT_EQ(peaks.size(), 20u);
    for (size_t i = 1; i < peaks.size(); ++i)
        EXPECT_LT(peaks[i - 1].frequency, peaks[i].frequency);
    // The ten weakest partials (amplitude factors 1..10) are the ones left out.
    for (const SpectralPeak& p : peaks) {
        // This inverts the bin spacing to recover k. Bin 30 gives k = 1.
        const int k = (p.bin - 20) / 10;
        EXPECT_GT(1 + (k * 7) % 30, 10) << "bin " << p.bin;
    }
}

TEST(Onset, DetectionFunctionOfSilenceSteadyToneAndNewTone)
{
    auto odfOwner = makeOdf();
    PeakAmpDifferenceODF& odf = *odfOwner;
    const std::vector<double> silence(kFrame, 0.0);
    // Silence must yield a zero value and leave no peaks behind to track against the next frame.
    EXPECT_EQ(odf.process_frame(kFrame, silence.data()), 0.0);
    EXPECT_TRUE(odf.previousPeaks().empty());

    // A steady tone: the first frame counts every peak, later frames only the changes.
    const double f = 30.5 * kBinWidth;
    const std::vector<double> first = sines({{f, 0.5}, {3 * f, 0.2}}, kFrame);
    const double onset = odf.process_frame(kFrame, first.data());
    EXPECT_GT(onset, 100.0);
    for (int hop = 1; hop <= 4; ++hop) {
        // An offset of 512 * hop continues the same tone one hop later, so each frame is what the
        // ODF would see sliding along a continuous signal.
        const std::vector<double> next = sines({{f, 0.5}, {3 * f, 0.2}}, kFrame, static_cast<size_t>(512 * hop));
        EXPECT_LT(odf.process_frame(kFrame, next.data()), onset * 0.02) << hop;
        for (const SpectralPeak& p : odf.previousPeaks())
            EXPECT_GE(p.backward, 0) << "every peak of a steady tone is tracked";
    }
    // A new partial well away from the old ones counts with its whole amplitude.
    const std::vector<double> added = sines({{f, 0.5}, {3 * f, 0.2}, {400 * kBinWidth, 0.3}}, kFrame, 512 * 5);
    // There is no earlier peak near bin 400 to match, so the value is about 0.3 * 2048 / 4 =
    // 153.6.
    EXPECT_NEAR(odf.process_frame(kFrame, added.data()), 0.3 * kFrame / 4, 10);
}

TEST(Onset, FrameSizeMismatchAdapts)
{
    auto odfOwner = makeOdf();
    PeakAmpDifferenceODF& odf = *odfOwner;
    // At 1024 samples this frequency lands on bin 50 of the smaller frame. The expected value is
    // 0.5 * 1024 / 4 = 128.
    const std::vector<double> frame = sines({{50 * 44100.0 / 1024, 0.5}}, 1024);
    testing::internal::CaptureStdout();
    const double v = odf.process_frame(1024, frame.data());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Warning: size of signal passed to process_frame (1024) does not match frame_size (2048)"),
              std::string::npos);
    EXPECT_EQ(odf.getFrameSize(), 1024);
    EXPECT_NEAR(v, 0.5 * 1024 / 4, 1);
    // Odd sizes have no half-length real transform; the full complex one must agree.
    const std::vector<double> odd = sines({{50 * 44100.0 / 1023, 0.5}}, 1023);
    // The warning is captured again and discarded only to keep the test output quiet. The expected
    // value here is 0.5 * 1023 / 4 ≈ 127.9.
    testing::internal::CaptureStdout();
    EXPECT_NEAR(odf.process_frame(1023, odd.data()), 0.5 * 1023 / 4, 1);
    testing::internal::GetCapturedStdout();
}

TEST(Onset, PeakPickerConfirmsOneValueLateAboveAnAdaptiveThreshold)
{
    struct Case {
        const char* what;
        std::vector<double> values;
        std::vector<bool> onsets;
    };
    const Case cases[] = {
        {"first value is never an onset", {5}, {false}},
        {"a peak is confirmed by the next, lower value", {5, 1}, {false, true}},
        {"a rising value is not yet a peak", {1, 5}, {false, false}},
        {"the threshold follows a silent history down", {0.09, 0}, {false, true}},
        {"a plateau is not a peak", {2, 2, 0}, {false, false, false}},
        {"a small bump after a large onset stays under the threshold", {10, 0, 0.5, 0}, {false, true, false, false}},
        {"a ramp is never a peak", {1, 2, 3, 4, 5, 6}, {false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh picker so that no history carries over from the case before.
        OnsetPeakPicker picker;
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(picker.isOnset(c.values[i]), c.onsets[i]) << c.what << " value " << i;
    }

    // Threshold = median (rank 4 of the ten stored values) + 1.35 x mean + 0.05 x largest onset,
    // computed before the new value is stored.
    OnsetPeakPicker picker;
    // Feeding the ramp 1..10 fills the ten stored values before the checks below.
    for (int v = 1; v <= 10; ++v)
        picker.isOnset(v);
    // When 10 arrived, its threshold 4 + 6.075 = 10.075 was above it. So there is no peak for this
    // 0 to confirm.
    EXPECT_FALSE(picker.isOnset(0)) << "10 is under the threshold 4 + 1.35 x 4.5 of the ramp";
    EXPECT_NEAR(picker.threshold(), 5 + 1.35 * 5.5, 1e-9) << "history 10..1: the median is the lower middle, 5";

    OnsetPeakPicker withPeak;
    // The 10 sits over a history of zeros, and the following 0 confirms it as a peak.
    withPeak.isOnset(10);
    EXPECT_TRUE(withPeak.isOnset(0));
    // The history now holds one 10 and nine zeros: the median is 0 and the mean is 1.0.
    EXPECT_NEAR(withPeak.threshold(), 1.35 * 1.0, 1e-9);
    withPeak.isOnset(0);
    // The 0.05f float literal carries float rounding into the value, hence the looser 1e-6
    // tolerance.
    EXPECT_NEAR(withPeak.threshold(), 1.35 * 1.0 + 0.05f * 10, 1e-6) << "the largest onset raises the floor";
}

// The detector only records the onsets the strategy reports.
std::vector<double> onsetTimes(DefaultOnsetDetectionStrategy& strategy, const std::vector<double>& signal, size_t chunk)
{
    // A fresh detector is used for each call, but the strategy's state carries over between calls
    // unless it is reset first.
    PitchDetector detector;
    for (size_t start = 0; start < signal.size(); start += chunk) {
        const size_t end = std::min(signal.size(), start + chunk);
        strategy.process(SampleChunk(signal.begin() + static_cast<long>(start), signal.begin() + static_cast<long>(end)), detector);
    }
    std::vector<double> times;
    for (const OnsetEvent& o : detector.onsets())
        times.push_back(o.time);
    return times;
}

TEST(Onset, StrategyFramesTheStreamAndReportsTheFirstFrameOneHopLate)
{
    // Frame 2048 and hop 512 match makeOdf, so frames start every 512 samples.
    DefaultOnsetDetectionStrategy strategy(kFrame, 512, 44100);
    PitchDetector detector;
    const std::vector<double> tone = sines({{440, 0.5}}, 3000);
    strategy.process(tone, detector);
    // Frames at 0 and 512 fit in 3000 samples, while a third would need 3072. That leaves 3000 - 2
    // * 512 = 1976 samples buffered.
    EXPECT_EQ(strategy.bufferedSamples(), 1976u) << "3000 samples give two frames";
    ASSERT_EQ(detector.onsets().size(), 1u);
    // The tone starts at sample 0, so the first frame's value is the peak. The lower second frame
    // confirms it and timestamps it at 512 / 44100.
    EXPECT_DOUBLE_EQ(detector.onsets()[0].time, 512.0 / 44100);

    // After reset the position, history and peak lists start afresh: the same input, the same result.
    strategy.reset();
    EXPECT_EQ(strategy.bufferedSamples(), 0u);
    // Chunks of 1000 samples split frames across calls, and the result must not depend on that.
    EXPECT_EQ(onsetTimes(strategy, tone, 1000), (std::vector<double>{512.0 / 44100}));
}

TEST(Onset, EveryAttackIsFoundAndHeldNotesStayQuiet)
{
    // This is 0.25 s of silence before the first tone.
    std::vector<double> s(static_cast<size_t>(0.25 * kRate), 0.0);
    const double starts[] = {0.25, 0.75, 1.25, 1.75};
    // The last tone repeats the first key, so its attack has to be found from the short release
    // gap rather than from a change of pitch.
    const double freqs[] = {262, 294, 330, 262};
    for (double f : freqs) {
        Tone t;
        t.frequency = f;
        t.harmonics = 4;
        t.release = 0.05;
        t.vibratoDepth = 0.008;
        appendTone(s, t);
    }
    // The 4096 trailing zeros let frames run past the last note, giving the picker later values
    // with which to confirm a final peak.
    s.resize(s.size() + 4096, 0.0);
    addNoise(s, 0.002);
    DefaultOnsetDetectionStrategy strategy(kFrame, 512, 44100);
    const std::vector<double> times = onsetTimes(strategy, s, 2048);
    std::string text;
    for (double t : times)
        text += std::to_string(t) + " ";
    for (double start : starts) {
        // A frame reaches an attack up to one frame before it; the picker confirms one hop later.
        const bool found = std::any_of(times.begin(), times.end(),
                                       [start](double t) { return t >= start - 0.05 && t <= start + 0.02; });
        EXPECT_TRUE(found) << "attack at " << start << "; onsets: " << text;
        const bool quiet = std::none_of(times.begin(), times.end(),
                                        [start](double t) { return t > start + 0.05 && t < start + 0.4; });
        EXPECT_TRUE(quiet) << "a held note with vibrato gives no onsets; after " << start << ": " << text;
    }
}

TEST(Onset, SilenceAndNoiseGiveNoOnsets)
{
    DefaultOnsetDetectionStrategy strategy(kFrame, 512, 44100);
    EXPECT_TRUE(onsetTimes(strategy, std::vector<double>(44100, 0.0), 2048).empty());
    std::vector<double> noise(44100, 0.0);
    addNoise(noise, 0.0005);
    // The strategy is reused, so reset clears the silent run's history before the noise.
    strategy.reset();
    EXPECT_TRUE(onsetTimes(strategy, noise, 2048).empty());
}

} // namespace
