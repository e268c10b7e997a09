// The voice range step: which notes count as held, and the whole step on the virtual microphone
// with a synthetic voice, from the first note to the stored settings.
#include "CalibrationTestSupport.h"

#include "exercise/calibration/HeldNoteRule.h"
#include "exercise/calibration/VoiceRangeCalibrator.h"

#include <QSignalSpy>

using namespace calibtest;

namespace {

// ---- the held-note rule --------------------------------------------------------------------------

struct Event {
    enum Kind { Note,
                Level } kind;
    double time;
    // For Note events this holds a MIDI key, and for Level events an RMS level.
    double value; // MIDI key or RMS level
};

// Level frames every 10 ms from `from` to `to` at `rms`.
std::vector<Event> levels(double from, double to, double rms)
{
    std::vector<Event> out;
    // The 1e-9 slack stops the accumulated step from adding a frame at `to`. For example,
    // levels(0.0, 0.4, r) gives 40 frames, from 0.00 to 0.39.
    for (double t = from; t < to - 1e-9; t += 0.01)
        out.push_back({Event::Level, t, rms});
    return out;
}

// Concatenation keeps list order, and events are fed in that order rather than sorted by time. The
// "reported late" case depends on this, feeding a note at 0.10 after levels up to 0.29.
std::vector<Event> operator+(std::vector<Event> a, const std::vector<Event>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct RuleCase {
    const char* name;
    std::vector<Event> events;
    std::vector<int> held;
};

TEST(HeldNoteRule, KeepsOnlyNotesHeldOnOneKey)
{
    const std::vector<Event> note45 = {{Event::Note, 0.10, 45}};
    // From these cases: a key with level to 1.2 s counts, but level only to 0.7 s gives nothing
    // yet. A 40 ms dropout is bridged, while a 100 ms gap or a quiet tail breaks the hold. A slide
    // keeps only the later key, and the same key sung again counts twice.
    const RuleCase cases[] = {
        {"a note held for a second", note45 + levels(0.0, 1.2, 0.2), {45}},
        {"a note that stops after 0.3 s", note45 + levels(0.0, 0.4, 0.2) + levels(0.4, 1.5, 0.0), {}},
        {"a quiet murmur after a loud start", note45 + levels(0.0, 0.3, 0.3) + levels(0.3, 1.5, 0.01), {}},
        {"a dropout of 40 ms in the input", note45 + levels(0.0, 0.4, 0.2) + levels(0.4, 0.44, 0.0) + levels(0.44, 1.5, 0.2), {45}},
        {"a gap of 100 ms", note45 + levels(0.0, 0.4, 0.2) + levels(0.4, 0.5, 0.0) + levels(0.5, 1.5, 0.2), {}},
        {"a breath at the attack only", note45 + levels(0.0, 0.12, 0.0) + levels(0.12, 1.5, 0.2), {45}},
        {"a slide to another key within the hold",
         std::vector<Event>{{Event::Note, 0.1, 45}, {Event::Note, 0.35, 47}} + levels(0.0, 1.5, 0.2),
         {47}},
        {"the same key sung again within the hold",
         std::vector<Event>{{Event::Note, 0.1, 45}, {Event::Note, 0.3, 45}} + levels(0.0, 1.5, 0.2),
         {45, 45}},
        {"a low then a high note",
         std::vector<Event>{{Event::Note, 0.1, 43}, {Event::Note, 1.6, 62}} + levels(0.0, 1.2, 0.2) + levels(1.2, 1.5, 0.0)
             + levels(1.5, 2.8, 0.2),
         {43, 62}},
        // The detector reports a note up to a few tenths after it began.
        {"a note reported late", levels(0.0, 0.3, 0.2) + note45 + levels(0.3, 1.5, 0.2), {45}},
        {"no level past the hold yet", note45 + levels(0.0, 0.7, 0.2), {}},
    };
    for (const RuleCase& c : cases) {
        HeldNoteRule rule;
        std::vector<int> held;
        for (const Event& e : c.events) {
            if (e.kind == Event::Note)
                rule.addNote(e.time, int(e.value));
            else
                rule.addLevel(e.time, e.value);
            // takeHeld is drained after every event, so keys are collected in the order the rule
            // releases them.
            for (int k : rule.takeHeld())
                held.push_back(k);
        }
        EXPECT_EQ(held, c.held) << c.name;
    }
}

// ---- the step on the microphone ------------------------------------------------------------------

// A steady sung vowel: a fundamental and five overtones falling off, faded in and out.
std::vector<int16_t> voice(double frequency, double seconds, double amplitude)
{
    // The sample rate is 44100 Hz, so 2.5 s gives 110250 samples.
    std::vector<int16_t> out(size_t(seconds * 44100));
    // The fade ramps linearly over 1323 samples, 30 ms, at each end.
    const double fade = 0.03 * 44100;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / 44100.0;
        double v = 0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(2.0 * M_PI * h * frequency * t) / h;
        const double envelope = std::min({1.0, double(i) / fade, double(out.size() - i) / fade});
        // The harmonic weights 1 + 1/2 + ... + 1/6 sum to about 2.45, so dividing by it keeps the
        // peak near `amplitude` of full scale. With 0.4 that is at most about 13107.
        out[i] = int16_t(amplitude * 32767.0 * envelope * v / 2.45);
    }
    return out;
}

double keyFrequency(int midi)
{
    // Equal temperament from key 69 at 440 Hz: key 45 gives 110 Hz and key 64 about 329.6 Hz.
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

class VoiceRangeCalibratorTest : public CalibrationTest {};

// The step runs from idle through low and high to done, which makes three stepChanged emissions.
// Each note is held 2.5 s, longer than the hold the rule cases require, and finish stores both
// keys.
TEST_F(VoiceRangeCalibratorTest, ALowAndAHighHeldNoteBecomeTheStoredRange)
{
    if (!haveSound())
        GTEST_SKIP() << "no sound server (run under tools/headless)";
    VoiceRangeCalibrator calibrator;
    QSignalSpy steps(&calibrator, &VoiceRangeCalibrator::stepChanged);
    calibrator.start();
    ASSERT_EQ(calibrator.step(), "low") << calibrator.failReason().toStdString();
    // Sound is played once the stream delivers (it may take a while to open on a busy machine).
    ASSERT_TRUE(waitFor([&] { return calibrator.capturing(); }, 20000));

    // A baritone: A2 (45) held, then E4 (64) held.
    {
        SinkPlayer player;
        player.play("mic", voice(keyFrequency(45), 2.5, 0.4));
        EXPECT_TRUE(waitFor([&] { return calibrator.lowNote() != 0; }, 30000)) << lines.join('\n').toStdString();
        EXPECT_EQ(calibrator.lowNote(), 45);
        EXPECT_EQ(calibrator.lowName(), "A2");
    }
    calibrator.next();
    EXPECT_EQ(calibrator.step(), "high");
    {
        SinkPlayer player;
        player.play("mic", voice(keyFrequency(64), 2.5, 0.4));
        EXPECT_TRUE(waitFor([&] { return calibrator.highNote() == 64; }, 30000)) << calibrator.highNote();
    }
    EXPECT_EQ(calibrator.highName(), "E4");
    EXPECT_TRUE(calibrator.finish()) << calibrator.failReason().toStdString();
    EXPECT_EQ(calibrator.step(), "done");
    EXPECT_EQ(written.value("voice_range_low").toInt(), 45);
    EXPECT_EQ(written.value("voice_range_high").toInt(), 64);
    EXPECT_EQ(steps.count(), 3);
    EXPECT_TRUE(anyLineContains(lines, "voice range measured: A2-E4"));
}

TEST_F(VoiceRangeCalibratorTest, ShortOrSingleNotesStoreNothing)
{
    if (!haveSound())
        GTEST_SKIP() << "no sound server (run under tools/headless)";
    VoiceRangeCalibrator calibrator;

    // Short notes only: nothing held.
    calibrator.start();
    ASSERT_TRUE(waitFor([&] { return calibrator.capturing(); }, 20000));
    {
        SinkPlayer player;
        std::vector<int16_t> blips;
        // Each blip lasts 0.25 s and is followed by 0.3 s of silence. That is far shorter than the
        // hold the rule needs, so nothing should be stored.
        for (int midi : {48, 55, 60}) {
            const std::vector<int16_t> note = voice(keyFrequency(midi), 0.25, 0.4);
            blips.insert(blips.end(), note.begin(), note.end());
            blips.insert(blips.end(), size_t(0.3 * 44100), int16_t(0));
        }
        player.play("mic", blips);
        // First wait until some note is heard, then allow 1.5 s more for the remaining blips to
        // play through.
        EXPECT_TRUE(waitFor([&] { return !calibrator.heardName().isEmpty(); }, 30000));
        waitFor([] { return false; }, 1500);
    }
    EXPECT_FALSE(calibrator.finish());
    // A failed finish returns the step to idle and leaves a reason.
    EXPECT_EQ(calibrator.step(), "idle");
    EXPECT_TRUE(calibrator.failReason().startsWith("No steady note was heard")) << calibrator.failReason().toStdString();

    // One held note: no range.
    calibrator.start();
    // Starting again clears the previous fail reason.
    EXPECT_TRUE(calibrator.failReason().isEmpty());
    ASSERT_TRUE(waitFor([&] { return calibrator.capturing(); }, 20000));
    {
        SinkPlayer player;
        player.play("mic", voice(keyFrequency(57), 2.5, 0.4));
        EXPECT_TRUE(waitFor([&] { return calibrator.lowNote() != 0; }, 30000));
    }
    calibrator.next();
    // Only the low note was held and the high step heard nothing, so finish fails without writing
    // either key.
    EXPECT_FALSE(calibrator.finish());
    EXPECT_TRUE(calibrator.failReason().startsWith("Only one note was heard")) << calibrator.failReason().toStdString();
    EXPECT_FALSE(written.contains("voice_range_low"));

    // Forgetting stores "not measured".
    calibrator.forget();
    EXPECT_EQ(written.value("voice_range_low").toInt(), 0);
    EXPECT_EQ(written.value("voice_range_high").toInt(), 0);
}

} // namespace

// The calibrators are driven through the event loop by waitFor, so the application object is built
// before the tests run.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
