// The note tracker inside a detector: made-up sung melodies through the worker thread, and the
// choice between the tracker and the classic chain.
#include "pitch/MicrophonePipeline.h"
#include "pitch/NoteTracker.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace testsignals;

namespace {

class Recorder : public PitchListener {
public:
    void newNote(PitchEvent* note) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        notes.push_back(*note);
    }
    std::vector<PitchEvent> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<PitchEvent> out;
        out.swap(notes);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<PitchEvent> notes;
};

void feed(PitchDetector& detector, const std::vector<double>& samples)
{
    for (double s : samples)
        detector.addSample(static_cast<short>(std::lround(std::max(-1.0, std::min(32767.0 / 32768.0, s)) * 32768.0)));
    detector.waitUntilIdle();
}

// The notes the microphone's default detector finds in samples, given the expected melody.
std::vector<PitchEvent> detect(const std::vector<double>& samples, const std::vector<PitchEvent>& expected)
{
    Recorder recorder;
    auto detector = createMicrophonePitchDetector(&recorder);
    detector->setExpectedNotes(expected);
    detector->start();
    feed(*detector, samples);
    return recorder.take();
}

std::string describe(const std::vector<PitchEvent>& notes)
{
    std::string text;
    for (const PitchEvent& n : notes)
        text += std::string(noteName(n.note)) + std::to_string(n.octave) + "@" + std::to_string(n.time) + " ";
    return text;
}

struct Sung {
    int key;
    double seconds;
    bool legato; // joined to the note before without a new attack
};

// A sung-like line: harmonics, vibrato, soft attacks, a short breath between detached notes.
std::vector<double> sing(const std::vector<Sung>& line, double lead, std::vector<PitchEvent>* expected)
{
    std::vector<double> out(static_cast<size_t>(lead * kRate), 0.0);
    double t = lead;
    for (const Sung& n : line) {
        Tone tone;
        tone.frequency = 440.0 * std::pow(2.0, (n.key - 69) / 12.0);
        tone.seconds = n.seconds;
        tone.amplitude = 0.3;
        tone.harmonics = 6;
        tone.vibratoDepth = 0.012;
        tone.attack = n.legato ? 0.0 : 0.03;
        tone.release = n.legato ? 0.0 : 0.06;
        appendTone(out, tone);
        expected->push_back(expectedNote(n.key % 12, n.key / 12 - 1, t));
        t += n.seconds;
    }
    out.resize(out.size() + static_cast<size_t>(0.4 * kRate), 0.0);
    addNoise(out, 0.003);
    return out;
}

double rmsOf(const std::vector<double>& samples)
{
    double power = 0;
    for (double s : samples)
        power += s * s;
    return std::sqrt(power / static_cast<double>(samples.size()));
}

// Every expected note found once, on its key and within `tolerance` seconds of its onset.
void expectSung(const std::vector<PitchEvent>& notes, const std::vector<PitchEvent>& expected, const std::string& what, double tolerance = 0.03)
{
    ASSERT_EQ(notes.size(), expected.size()) << what << describe(notes);
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(noteToMidi(notes[i]), noteToMidi(expected[i])) << what << "note " << i << ": " << describe(notes);
        EXPECT_NEAR(notes[i].time, expected[i].time, tolerance) << what << "note " << i << ": " << describe(notes);
    }
}

TEST(NoteTracker, RepeatedAndLegatoNotesEachCountOnce)
{
    // G3 G3 A3 B3 (legato) B3 G3: a repeat with a new attack, a legato step, a repeat after it.
    const std::vector<Sung> line = {{55, 0.4, false}, {55, 0.4, false}, {57, 0.4, false}, {59, 0.4, true}, {59, 0.4, false}, {55, 0.6, false}};
    std::vector<PitchEvent> expected;
    const std::vector<double> samples = sing(line, 0.3, &expected);
    Recorder recorder;
    auto detector = createMicrophonePitchDetector(&recorder);
    ASSERT_EQ(microphoneInputDetector(*detector), InputDetector::Tracker);
    detector->setExpectedNotes(expected);
    // Twice, as the microphone source reuses its detector from question to question.
    for (int capture = 0; capture < 2; ++capture) {
        detector->start();
        feed(*detector, samples);
        expectSung(recorder.take(), expected, "capture " + std::to_string(capture) + ", ");
    }
}

TEST(NoteTracker, HissAboveTheVoiceHidesNoAttack)
{
    // Repeated notes with a breath between them under hiss 6 dB louder than the voice, all of it
    // above the voice's band (white noise differenced twice: a fan, a bad cable, a noisy preamp).
    const std::vector<Sung> line = {{57, 0.4, false}, {57, 0.4, false}, {57, 0.4, false}, {60, 0.4, false}, {60, 0.6, false}};
    std::vector<PitchEvent> expected;
    std::vector<double> samples = sing(line, 0.3, &expected);
    std::vector<double> hiss(samples.size(), 0.0);
    addNoise(hiss, 1.0, 11);
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = hiss.size(); i-- > 1;)
            hiss[i] -= hiss[i - 1];
    double voice = 0, noise = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        voice += samples[i] * samples[i];
        noise += hiss[i] * hiss[i];
    }
    const double gain = std::sqrt(4.0 * voice / noise);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] += gain * hiss[i];
    expectSung(detect(samples, expected), expected, "");
}

TEST(NoteTracker, LoudWhiteNoiseHidesNoNote)
{
    // A noisy room: white noise about as loud as the voice, the learner singing softer after the
    // first note. The noise makes the voice's frames aperiodic, but their pitch still holds from
    // frame to frame: every note, on its key, within 60 ms (attacks and steps are blurred).
    struct Case {
        double snrDb;    // the take's level against the noise's, before the later notes get softer
        double softerDb; // how much softer every note after the first is sung
    };
    const Case cases[] = {{0, 6}, {3, 10}, {-6, 0}};
    const std::vector<Sung> line = {{57, 0.5, false}, {60, 0.5, false}, {62, 0.5, true}, {60, 0.5, false}, {57, 0.7, false}};
    std::vector<PitchEvent> expected;
    const std::vector<double> take = sing(line, 0.3, &expected);
    const double rms = rmsOf(take);
    for (const Case& c : cases) {
        std::vector<double> samples = take;
        for (size_t i = static_cast<size_t>(expected[1].time * kRate) - 2000; i < samples.size(); ++i)
            samples[i] *= std::pow(10.0, -c.softerDb / 20);
        addNoise(samples, rms * std::pow(10.0, -c.snrDb / 20), 23);
        expectSung(detect(samples, expected), expected, std::to_string(c.snrDb) + " dB SNR, " + std::to_string(c.softerDb) + " dB softer, ", 0.06);
    }
}

TEST(NoteTracker, MainsHumIsNoNote)
{
    // A microphone near a power supply: the mains' hum and its harmonics under the whole capture,
    // from before the learner sings. It holds its pitch as no voice does, and is neither a note
    // before the first one (which would push the last note out of the melody's count) nor between
    // detached notes, nor the start of a note whose key it matches an octave away.
    struct Case {
        double mains;   // Hz
        double belowDb; // the hum's level under the take's
    };
    const Case cases[] = {{60, 20}, {60, 30}, {50, 20}, {50, 30}, {50, 40}};
    const std::vector<Sung> line = {{46, 0.5, false}, {58, 0.5, false}, {57, 0.5, false}, {58, 0.5, true}, {52, 0.4, false}, {46, 0.7, false}};
    std::vector<PitchEvent> expected;
    const std::vector<double> take = sing(line, 0.5, &expected);
    const double rms = rmsOf(take);
    for (const Case& c : cases) {
        std::vector<double> hum(take.size(), 0.0);
        for (size_t i = 0; i < hum.size(); ++i)
            for (int h = 1; h <= 5; ++h)
                hum[i] += std::sin(2 * kPi * c.mains * h * static_cast<double>(i) / kRate + h) / h;
        const double gain = rms * std::pow(10.0, -c.belowDb / 20) / rmsOf(hum);
        std::vector<double> samples = take;
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] += gain * hum[i];
        expectSung(detect(samples, expected), expected, std::to_string(c.mains) + " Hz hum " + std::to_string(c.belowDb) + " dB under the voice, ");
    }
}

TEST(NoteTracker, ANoteSungFromTheCapturesFirstSampleIsReported)
{
    // The learner already singing as the capture begins: a voice's pitch moves, so it is not taken
    // for the room's hum, and the note keeps its start.
    const std::vector<Sung> line = {{57, 0.6, false}, {60, 0.5, false}, {57, 0.6, false}};
    std::vector<PitchEvent> expected;
    const std::vector<double> take = sing(line, 0.0, &expected);
    expectSung(detect(take, expected), expected, "no lead-in, ");
}

TEST(NoteTracker, AStruckNoteFromTheCapturesFirstSampleIsNoHum)
{
    // A piano's B3 a little sharp, at 250 Hz (the fifth harmonic of 50 Hz), struck as the capture
    // begins: it holds its pitch as hum does, but it fades.
    std::vector<double> samples(static_cast<size_t>(1.5 * kRate), 0.0);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(2 * kPi * 250.0 * h * t) / h;
        samples[i] = 0.2 * v * std::pow(10.0, -8 * t / 20); // 8 dB a second
    }
    addNoise(samples, 0.001);
    const std::vector<PitchEvent> expected = {expectedNote(11, 3, 0.0), expectedNote(0, 4, 2.0)};
    const std::vector<PitchEvent> notes = detect(samples, expected);
    ASSERT_EQ(notes.size(), 1u) << describe(notes);
    EXPECT_EQ(noteToMidi(notes[0]), 59);
    EXPECT_NEAR(notes[0].time, 0.0, 0.03);
}

TEST(NoteTracker, TheCountInsClicksAreNoNotes)
{
    // The capture opens two seconds before the learner's first note is due, during the count-in,
    // and through speakers the microphone hears the metronome: a 100 ms "tock" near 750 Hz on every
    // beat, as loud as the voice, in a live room ringing on after it. The clicks make no note (each
    // used to, and the melody's last notes were then past its count).
    struct Case {
        double tempo;
        double ringSeconds; // how long the room rings on after each click
        double swell;       // seconds the first note takes to swell in (a soft voice, under the ring)
    };
    const Case cases[] = {{60, 0, 0}, {120, 0, 0}, {90, 0.6, 0}, {120, 1.0, 0.25}};
    const std::vector<Sung> line = {{66, 0.5, false}, {69, 0.5, false}, {67, 0.5, true}, {66, 0.7, false}};
    std::vector<PitchEvent> expected;
    const std::vector<double> take = sing(line, 2.0, &expected);
    for (const Case& c : cases) {
        std::vector<double> samples = take;
        const size_t due = static_cast<size_t>(expected.front().time * kRate);
        for (size_t i = 0; i < static_cast<size_t>(c.swell * kRate); ++i)
            samples[due + i] *= static_cast<double>(i) / (c.swell * kRate);
        const double beat = 60.0 / c.tempo;
        for (double at = expected.front().time - beat; at >= 0; at -= beat) {
            const size_t from = static_cast<size_t>(at * kRate);
            const double seconds = 0.1 + c.ringSeconds;
            for (size_t i = 0; i < static_cast<size_t>(seconds * kRate) && from + i < samples.size(); ++i) {
                const double t = static_cast<double>(i) / kRate;
                // -8 dB over the click, then the ring 6 dB under it, fading 40 dB a second.
                const double level = t < 0.1 ? -80 * t : -14 - 40 * (t - 0.1);
                const double tone = std::sin(2 * kPi * 750 * t) + 0.5 * std::sin(2 * kPi * 1550 * t);
                samples[from + i] += 0.3 * std::pow(10.0, level / 20) * tone;
            }
        }
        expectSung(detect(samples, expected), expected,
                   std::to_string(c.tempo) + " a minute, ring " + std::to_string(c.ringSeconds) + " s, swell " + std::to_string(c.swell) + " s, ",
                   c.swell > 0 ? 0.06 : 0.03);
    }
}

TEST(NoteTracker, TheCapturesLevelAndOffsetChangeNoNote)
{
    // The same take from a microphone turned far down (an uncalibrated headset, a laptop's
    // built-in microphone across the room), and from a sound card that adds a constant offset:
    // every note, on time.
    struct Case {
        double gain;
        double offset;
    };
    const Case cases[] = {{1.0, 0.0}, {0.01, 0.0}, {0.003, 0.0}, {1.0, 0.02}, {0.1, -0.01}};
    const std::vector<Sung> line = {{55, 0.4, false}, {55, 0.4, false}, {57, 0.4, false}, {59, 0.4, true}, {59, 0.4, false}, {55, 0.6, false}};
    std::vector<PitchEvent> expected;
    const std::vector<double> take = sing(line, 0.3, &expected);
    for (const Case& c : cases) {
        std::vector<double> samples = take;
        for (double& s : samples)
            s = c.gain * s + c.offset;
        expectSung(detect(samples, expected), expected, std::to_string(20 * std::log10(c.gain)) + " dB, offset " + std::to_string(c.offset) + ", ");
    }
}

TEST(NoteTracker, SamplesLostByTheCaptureAddNoNote)
{
    // The sound server drops 25 ms of a held note (exact zeros, the note cut off and back): the
    // note goes on, where the melody goes elsewhere and where it repeats the key.
    struct Case {
        const char* what;
        std::vector<Sung> line;
    };
    const Case cases[] = {
        {"melody moves on", {{60, 1.0, false}, {62, 0.6, false}}},
        {"melody repeats the key", {{60, 1.0, false}, {60, 0.6, false}}},
    };
    for (const Case& c : cases) {
        std::vector<PitchEvent> expected;
        std::vector<double> samples = sing(c.line, 0.3, &expected);
        const size_t from = static_cast<size_t>((0.3 + 0.45) * kRate);
        std::fill(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.begin() + static_cast<std::ptrdiff_t>(from + 0.025 * kRate), 0.0);
        expectSung(detect(samples, expected), expected, std::string(c.what) + ", ");
    }
}

// Two vowels that cross-fade as a choir changes note: from `change` the next note swells in over
// `swell` seconds under the held one, which holds on for half of that and then fades as slowly,
// so that neither a new attack nor a dip marks the change, and the pitch estimate follows the
// held note until the next one outweighs it.
std::vector<double> crossFade(int from, int to, double lead, double change, double swell, double end)
{
    std::vector<double> out(static_cast<size_t>(end * kRate), 0.0);
    const double f1 = 440.0 * std::pow(2.0, (from - 69) / 12.0);
    const double f2 = 440.0 * std::pow(2.0, (to - 69) / 12.0);
    double p1 = 0, p2 = 0;
    for (size_t i = static_cast<size_t>(lead * kRate); i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double onset = std::min(1.0, (t - lead) / 0.05);
        const double fade = std::min(1.0, std::max(0.0, (t - change - swell / 2) / swell));
        const double rise = std::min(1.0, std::max(0.0, (t - change) / swell));
        const double release = std::min(1.0, std::max(0.0, (end - 0.3 - t) / 0.05));
        const double a1 = onset * (1 - fade);
        const double a2 = release * rise;
        const double vibrato = 1 + 0.01 * std::sin(2 * kPi * 5.5 * t);
        p1 += 2 * kPi * f1 * vibrato / kRate;
        p2 += 2 * kPi * f2 * vibrato / kRate;
        double v = 0;
        for (int k = 1; k <= 6; ++k)
            v += (a1 * std::sin(k * p1) + a2 * std::sin(k * p2)) / k;
        out[i] = 0.12 * v;
    }
    addNoise(out, 0.003);
    return out;
}

TEST(NoteTracker, ANoteThatSwellsInUnderTheLastStartsWhereItsPartialsBeganToGrow)
{
    // Steps down and up, a semitone to a fifth, with a short and a long swell. Without looking at
    // the new key's own partials, these notes start 150 to 350 ms late.
    struct Case {
        int from, to;
        double swell;
    };
    const Case cases[] = {{59, 57, 0.3}, {59, 57, 0.5}, {64, 65, 0.4}, {62, 55, 0.4}};
    for (const Case& c : cases) {
        const double lead = 0.3, change = 1.1;
        const std::vector<double> samples = crossFade(c.from, c.to, lead, change, c.swell, 2.4);
        const std::vector<PitchEvent> expected = {expectedNote(c.from % 12, c.from / 12 - 1, lead), expectedNote(c.to % 12, c.to / 12 - 1, change)};
        const std::vector<PitchEvent> notes = detect(samples, expected);
        const std::string what = std::to_string(c.from) + " to " + std::to_string(c.to) + " over " + std::to_string(c.swell) + " s: " + describe(notes);
        ASSERT_EQ(notes.size(), 2u) << what;
        EXPECT_EQ(noteToMidi(notes[0]), c.from) << what;
        EXPECT_EQ(noteToMidi(notes[1]), c.to) << what;
        EXPECT_NEAR(notes[0].time, lead, 0.03) << what;
        EXPECT_NEAR(notes[1].time, change, 0.06) << what;
    }
}

TEST(NoteTracker, TwoNotesSoundingTogetherAreNotTheKeyBetweenThem)
{
    // Steps of a whole tone and a minor third, the two notes sounding together for a long while:
    // their sum reads as the key between them or as their common root, and nobody sang that key.
    struct Case {
        int from, to;
    };
    const Case cases[] = {{58, 56}, {56, 58}, {64, 66}, {64, 67}, {74, 76}};
    for (const Case& c : cases) {
        const double lead = 0.3, change = 1.1;
        const std::vector<double> samples = crossFade(c.from, c.to, lead, change, 0.8, 2.8);
        const std::vector<PitchEvent> expected = {expectedNote(c.from % 12, c.from / 12 - 1, lead), expectedNote(c.to % 12, c.to / 12 - 1, change)};
        const std::vector<PitchEvent> notes = detect(samples, expected);
        const std::string what = std::to_string(c.from) + " to " + std::to_string(c.to) + ": " + describe(notes);
        ASSERT_EQ(notes.size(), 2u) << what;
        EXPECT_EQ(noteToMidi(notes[0]), c.from) << what;
        EXPECT_EQ(noteToMidi(notes[1]), c.to) << what;
        // It starts before the held note begins to fade.
        EXPECT_GE(notes[1].time, change - 0.06) << what;
        EXPECT_LE(notes[1].time, change + 0.4) << what;
    }
}

TEST(NoteTracker, NoMoreNotesThanExpected)
{
    const std::vector<Sung> line = {{60, 0.4, false}, {62, 0.4, false}, {64, 0.4, false}, {65, 0.4, false}};
    std::vector<PitchEvent> expected;
    const std::vector<double> samples = sing(line, 0.2, &expected);
    expected.resize(2);
    Recorder recorder;
    auto detector = createMicrophonePitchDetector(&recorder);
    detector->setExpectedNotes(expected);
    detector->start();
    feed(*detector, samples);
    EXPECT_EQ(recorder.take().size(), 2u);
    EXPECT_EQ(detector->attainedCount(), 2);
}

TEST(NoteTracker, ThePathIsChosenByName)
{
    struct Case {
        const char* name;
        bool valid;
        InputDetector kind;
    };
    const Case cases[] = {{"tracker", true, InputDetector::Tracker}, {"classic", true, InputDetector::Classic}, {"Classic", false, InputDetector::Tracker}, {"", false, InputDetector::Tracker}};
    for (const Case& c : cases) {
        InputDetector kind = InputDetector::Tracker;
        EXPECT_EQ(inputDetectorFromName(c.name, &kind), c.valid) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        if (c.valid) {
            EXPECT_STREQ(inputDetectorName(kind), c.name);
        }
    }

    // Switching an existing detector keeps its listener and settings and swaps the whole path.
    Recorder recorder;
    auto detector = createMicrophonePitchDetector(&recorder);
    detector->setPeakAmplitude(0.5);
    EXPECT_TRUE(detector->heuristics().empty());
    EXPECT_EQ(detector->getOnsetDetectionStrategy(), nullptr);
    configureMicrophonePitchDetector(*detector, InputDetector::Classic);
    EXPECT_EQ(microphoneInputDetector(*detector), InputDetector::Classic);
    EXPECT_EQ(detector->heuristics().size(), 6u);
    EXPECT_NE(detector->getOnsetDetectionStrategy(), nullptr);
    EXPECT_EQ(detector->chunkSize(), 2048);
    EXPECT_EQ(detector->subChunkCount(), 2);
    configureMicrophonePitchDetector(*detector, InputDetector::Tracker);
    EXPECT_EQ(microphoneInputDetector(*detector), InputDetector::Tracker);
    EXPECT_TRUE(detector->heuristics().empty());
    EXPECT_EQ(detector->peakAmplitude(), 0.5);

    std::vector<PitchEvent> expected;
    const std::vector<double> samples = sing({{69, 0.5, false}}, 0.2, &expected);
    detector->setExpectedNotes(expected);
    detector->start();
    feed(*detector, samples);
    const std::vector<PitchEvent> notes = recorder.take();
    ASSERT_EQ(notes.size(), 1u) << describe(notes);
    EXPECT_EQ(noteToMidi(notes[0]), 69);
}

} // namespace
