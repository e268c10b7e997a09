// The note segmenter on scripted frames: where notes start, when one key becomes two notes, and
// what the expected melody may and may not change.
#include "pitch/MainsHum.h"
#include "pitch/NoteSegmenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// A stretch of the script: from its start to the next stretch's start.
struct Stretch {
    double start;
    double key;     // fractional MIDI key; < 0 for no pitch
    double levelDb; // level of the signal
    double aperiodicity = 0.05;
    double brightnessDb = -6; // level of the first difference against the level
};

constexpr double kLevelHop = 128.0 / 44100;
constexpr double kPitchHop = 256.0 / 44100;

struct Capture {
    std::vector<PitchEvent> notes;
    std::vector<double> attacks;
};

using Contrast = std::function<std::vector<SaliencePoint>(double, double, double, double, double)>;

using Salience = std::function<std::vector<SaliencePoint>(double, double, double, double)>;

using Mix = std::function<std::vector<MixPoint>(double, double, double, double, double, double)>;

Capture play(const std::vector<Stretch>& script, double end, const std::vector<PitchEvent>& expected = {}, const Contrast& contrast = nullptr,
             const Salience& salience = nullptr, const Mix& mix = nullptr)
{
    NoteSegmenter segmenter;
    segmenter.keyContrast = contrast;
    segmenter.keySalience = salience;
    segmenter.mixWeight = mix;
    Capture run;
    segmenter.onNote = [&](const PitchEvent& e) { run.notes.push_back(e); };
    segmenter.onAttack = [&](double t) { run.attacks.push_back(t); };
    segmenter.setExpectedNotes(expected);
    auto at = [&](double t) {
        const Stretch* s = &script.front();
        for (const Stretch& x : script)
            if (x.start <= t)
                s = &x;
        return *s;
    };
    double nextPitch = kPitchHop;
    for (double t = kLevelHop; t < end; t += kLevelHop) {
        const Stretch s = at(t);
        segmenter.addLevel(t, s.levelDb, s.levelDb + s.brightnessDb);
        if (t >= nextPitch) {
            nextPitch += kPitchHop;
            const double f = s.key > 0 ? 440.0 * std::pow(2.0, (s.key - 69) / 12) : 0;
            segmenter.addPitch(t, f, s.key > 0 ? s.aperiodicity : 0.9, s.levelDb);
        }
    }
    segmenter.flush(end);
    return run;
}

PitchEvent expect(int key, double time)
{
    return PitchEvent{-1, key % 12, key / 12 - 1, time, 0};
}

std::string describe(const Capture& run)
{
    std::string s;
    for (const PitchEvent& e : run.notes)
        s += std::to_string(noteToMidi(e)) + "@" + std::to_string(e.time) + " ";
    return s;
}

// The notes a run reported: keys and start times (within `tolerance` seconds).
void expectNotes(const Capture& run, const std::vector<int>& keys, const std::vector<double>& times, double tolerance)
{
    ASSERT_EQ(run.notes.size(), keys.size()) << describe(run);
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(noteToMidi(run.notes[i]), keys[i]) << describe(run);
        EXPECT_NEAR(run.notes[i].time, times[i], tolerance) << describe(run);
    }
}

TEST(NoteSegmenter, NotesStartAtTheirAttackOrAtTheirPitchChange)
{
    // An attack from silence, a legato step up without a new attack, silence, an attack.
    const Capture run = play({{0, -1, -90}, {0.3, 60, -20}, {0.8, 62, -20}, {1.3, -1, -90}, {1.5, 64, -20}, {2.0, -1, -90}}, 2.5);
    expectNotes(run, {60, 62, 64}, {0.3, 0.8, 1.5}, 0.02);
}

TEST(NoteSegmenter, ASoftConsonantOnTheNextKeyStartsItsNote)
{
    // The first note stops, a quiet voiced consonant takes the next key, then its vowel rises.
    const std::vector<Stretch> script = {{0, -1, -90}, {0.3, 60, -20}, {0.8, 62, -40}, {0.86, 62, -20}, {1.4, -1, -90}};
    const Capture run = play(script, 1.7, {expect(60, 0.3), expect(62, 0.8)});
    ASSERT_EQ(run.notes.size(), 2u) << describe(run);
    EXPECT_EQ(noteToMidi(run.notes[1]), 62);
    EXPECT_NEAR(run.notes[1].time, 0.8, 0.03) << describe(run);
}

TEST(NoteSegmenter, ALegatoChangeStartsWhereTheHeldNoteFellAway)
{
    // The held note is released and fades; the next one swells in under it and its pitch is
    // heard only later.
    const std::vector<Stretch> released = {{0, -1, -90}, {0.3, 60, -20}, {0.8, 60, -23}, {0.84, 60, -26}, {0.88, 60, -29}, {0.92, 60, -30}, {1.0, 58, -28}, {1.5, -1, -90}};
    const Capture run = play(released, 1.8, {expect(60, 0.3), expect(58, 0.8)});
    ASSERT_EQ(run.notes.size(), 2u) << describe(run);
    EXPECT_NEAR(run.notes[1].time, 0.81, 0.04) << describe(run);
    // A note that ends and lets the next one rise out of the quiet starts at that rise.
    const std::vector<Stretch> ended = {{0, -1, -90}, {0.3, 60, -20}, {0.7, 60, -30}, {0.8, 60, -31}, {0.86, 58, -22}, {1.4, -1, -90}};
    const Capture next = play(ended, 1.8, {expect(60, 0.3), expect(58, 0.8)});
    ASSERT_EQ(next.notes.size(), 2u) << describe(next);
    EXPECT_NEAR(next.notes[1].time, 0.86, 0.03) << describe(next);
}

TEST(NoteSegmenter, APassingKeyBetweenTwoNotesIsNotANote)
{
    // Between two notes the estimate dwells briefly on a third key; the note that follows
    // starts where the passing key began. Held as long as a note, the same key is one.
    struct Case {
        const char* what;
        double passing; // seconds on the passing key
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"brief passing key", 0.13, {74, 71}},
        {"a wrong note held", 0.40, {74, 64, 71}},
    };
    for (const Case& c : cases) {
        const double next = 0.8 + c.passing;
        const Capture run = play({{0, -1, -90}, {0.3, 74, -20}, {0.8, 64, -22}, {next, 71, -22}, {next + 0.5, -1, -90}}, next + 0.8,
                                 {expect(74, 0.3), expect(71, 0.8)});
        ASSERT_EQ(run.notes.size(), c.keys.size()) << c.what << ": " << describe(run);
        for (size_t i = 0; i < c.keys.size(); ++i)
            EXPECT_EQ(noteToMidi(run.notes[i]), c.keys[i]) << c.what << ": " << describe(run);
        EXPECT_NEAR(run.notes[1].time, 0.8, 0.03) << c.what << ": " << describe(run);
    }
}

TEST(NoteSegmenter, ALegatoOctaveLeapStartsAtTheLeap)
{
    // The held note an octave above is not a soft beginning of the next one.
    const Capture run = play({{0, -1, -90}, {0.3, 69, -20}, {0.8, 57, -20}, {1.3, -1, -90}}, 1.6, {expect(69, 0.3), expect(57, 0.8)});
    ASSERT_EQ(run.notes.size(), 2u) << describe(run);
    EXPECT_EQ(noteToMidi(run.notes[1]), 57);
    EXPECT_NEAR(run.notes[1].time, 0.8, 0.03) << describe(run);
}

// A key held from 0.3 s, fading smoothly by 10 dB from decayFrom to riseAt, then coming back.
std::vector<Stretch> decaying(double key, double decayFrom, double riseAt)
{
    std::vector<Stretch> out = {{0, -1, -90}, {0.3, key, -37}};
    for (double t = decayFrom; t < riseAt; t += 0.005)
        out.push_back(Stretch{t, key, -37 - 10 * (t - decayFrom) / (riseAt - decayFrom)});
    out.push_back(Stretch{riseAt, key, -43});
    out.push_back(Stretch{riseAt + 0.02, key, -36});
    out.push_back(Stretch{riseAt + 0.6, -1, -90});
    return out;
}

TEST(NoteSegmenter, ARepeatedKeySplitsWhereTheMelodyRepeatsIt)
{
    // One key, a dip of 4 dB and a new rise between the two halves.
    const std::vector<Stretch> script = {{0, -1, -90}, {0.3, 67, -20}, {0.75, 67, -24}, {0.8, 67, -20}, {1.3, -1, -90}};
    struct Case {
        const char* what;
        std::vector<PitchEvent> expected;
        size_t notes;
    };
    const Case cases[] = {
        {"melody repeats the key", {expect(67, 0.3), expect(67, 0.8)}, 2},
        {"melody moves on", {expect(67, 0.3), expect(69, 0.8)}, 1},
    };
    for (const Case& c : cases) {
        const Capture run = play(script, 1.6, c.expected);
        ASSERT_EQ(run.notes.size(), c.notes) << c.what << ": " << describe(run);
        if (c.notes == 2) {
            EXPECT_NEAR(run.notes[1].time, 0.8, 0.03) << describe(run);
        }
    }
    // A strong re-attack splits even where the melody does not repeat.
    const Capture strong = play({{0, -1, -90}, {0.3, 67, -20}, {0.75, 67, -45}, {0.8, 67, -20}, {1.3, -1, -90}}, 1.6,
                                {expect(67, 0.3), expect(69, 0.8)});
    EXPECT_EQ(strong.notes.size(), 2u) << describe(strong);
    // A repeat that rises out of its dip over several frames, and one out of a decaying note,
    // start where they rise, once.
    struct Rise {
        const char* what;
        std::vector<Stretch> script;
        double at;
    };
    const Rise rises[] = {
        {"slow rise out of a dip",
         {{0, -1, -90}, {0.3, 50, -25}, {0.9, -1, -40, 0.9}, {0.93, 50, -34, 0.5}, {0.96, 50, -31}, {1.0, 50, -29}, {1.06, 50, -27}, {1.6, -1, -90}},
         0.93},
        {"soft rise out of a slowly decaying note", decaying(50, 1.4, 1.6), 1.6},
    };
    for (const Rise& r : rises) {
        const Capture run = play(r.script, r.at + 1.0, {expect(50, 0.3), expect(50, r.at)});
        ASSERT_EQ(run.notes.size(), 2u) << r.what << ": " << describe(run);
        EXPECT_NEAR(run.notes[1].time, r.at, 0.03) << r.what << ": " << describe(run);
    }
    // A repeat that rises weakly out of a long dip began where the held note fell into it: a
    // slow voice struck again (the last note fades as the new one swells), a long consonant. Not
    // where a detached note's release began well before the repeat was due.
    const Rise falls[] = {
        {"slow voice struck again",
         {{0, -1, -90}, {0.3, 57, -20}, {1.0, 57, -22}, {1.02, 57, -24}, {1.04, 57, -25.5}, {1.06, 57, -27}, {1.08, 57, -28}, {1.12, 57, -29}, {1.2, 57, -28.5}, {1.24, 57, -26}, {1.28, 57, -24}, {1.32, 57, -22.5}, {1.36, 57, -21.5}, {1.9, -1, -90}},
         1.0},
        {"long consonant", {{0, -1, -90}, {0.3, 57, -20}, {1.0, 57, -29, 0.6}, {1.1, 57, -25}, {1.12, 57, -22}, {1.14, 57, -21}, {1.7, -1, -90}}, 1.0},
        {"release of a detached note",
         {{0, -1, -90}, {0.3, 57, -20}, {0.85, 57, -22}, {0.9, 57, -25}, {0.95, 57, -28}, {1.0, 57, -29}, {1.02, 57, -24}, {1.05, 57, -22}, {1.6, -1, -90}},
         1.0},
    };
    for (const Rise& r : falls) {
        const Capture run = play(r.script, r.at + 1.0, {expect(57, 0.3), expect(57, r.at)});
        ASSERT_EQ(run.notes.size(), 2u) << r.what << ": " << describe(run);
        EXPECT_NEAR(run.notes[1].time, r.at, 0.03) << r.what << ": " << describe(run);
    }
    // A swell of the held note just before the repeat is due is not the repeat; the dip is.
    // Nor is a beat of the held note (a choir's voices drifting apart and together) 0.14 s before
    // it.
    const std::vector<Stretch> early[] = {
        {{0, -1, -90}, {0.3, 67, -24}, {0.65, 67, -20}, {0.8, 67, -40}, {0.85, 67, -24}, {1.3, -1, -90}},
        {{0, -1, -90}, {0.3, 67, -20}, {0.66, 67, -25}, {0.71, 67, -20}, {0.8, 67, -40}, {0.85, 67, -24}, {1.3, -1, -90}},
    };
    for (const std::vector<Stretch>& script : early) {
        const Capture swell = play(script, 1.6, {expect(67, 0.3), expect(67, 0.85)});
        ASSERT_EQ(swell.notes.size(), 2u) << describe(swell);
        EXPECT_NEAR(swell.notes[1].time, 0.85, 0.03) << describe(swell);
    }
    // A repeat sung a little early (the learner rushing it) is still the repeat.
    const Capture rushed = play({{0, -1, -90}, {0.3, 67, -20}, {0.72, 67, -26}, {0.77, 67, -20}, {1.3, -1, -90}}, 1.6,
                                {expect(67, 0.3), expect(67, 0.85)});
    ASSERT_EQ(rushed.notes.size(), 2u) << describe(rushed);
    EXPECT_NEAR(rushed.notes[1].time, 0.77, 0.03) << describe(rushed);
}

TEST(NoteSegmenter, AVowelRisingOutOfItsQuietConsonantIsNoSecondNote)
{
    // A syllable that begins on a quiet voiced consonant (an n, an m) on the note's key, and its
    // vowel 16 dB louder 0.17 s later (or 0.32 s later: a long note's nasal is drawn out): one
    // note where the melody moves on, two where it repeats the key. A note that was as loud
    // before a dip is re-attacked: two notes either way.
    const std::vector<Stretch> consonant = {{0, -1, -90}, {0.3, 64, -40}, {0.47, 64, -24}, {1.2, -1, -90}};
    const std::vector<Stretch> longNasal = {{0, -1, -90}, {0.3, 64, -40}, {0.62, 64, -24}, {1.2, -1, -90}};
    const std::vector<Stretch> dip = {{0, -1, -90}, {0.3, 64, -24}, {0.4, 64, -42}, {0.47, 64, -24}, {1.2, -1, -90}};
    struct Case {
        const char* what;
        const std::vector<Stretch>& script;
        int next; // the melody's key after the first note, at 0.47
        std::vector<double> starts;
    };
    const Case cases[] = {
        {"consonant and vowel, the melody moves on", consonant, 62, {0.3}},
        {"consonant and vowel, the melody repeats", consonant, 64, {0.3, 0.47}},
        {"a long nasal and its vowel, the melody moves on", longNasal, 62, {0.3}},
        {"a dip and a re-attack, the melody moves on", dip, 62, {0.3, 0.47}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Capture run = play(c.script, 1.5, {expect(64, 0.3), expect(c.next, 0.47)});
        expectNotes(run, std::vector<int>(c.starts.size(), 64), c.starts, 0.03);
    }
}

TEST(NoteSegmenter, TheMelodySetsTheOctaveButNotTheNote)
{
    struct Case {
        const char* what;
        double sung;
        int expectedKey;
        int reported;
    };
    const Case cases[] = {
        {"estimate an octave high", 72, 60, 60},
        {"estimate an octave low", 45, 57, 57},
        {"a wrong note stays wrong", 62, 60, 62},
        {"a wrong note in the wrong octave keeps its name", 74, 60, 62},
        {"a wrong note a fifth away keeps its octave", 67, 60, 67},
        {"a wrong note a tritone below keeps its octave", 54, 60, 54},
    };
    for (const Case& c : cases) {
        const Capture run = play({{0, -1, -90}, {0.3, c.sung, -20}, {0.8, -1, -90}}, 1.2, {expect(c.expectedKey, 0.3)});
        ASSERT_EQ(run.notes.size(), 1u) << c.what << ": " << describe(run);
        EXPECT_EQ(noteToMidi(run.notes[0]), c.reported) << c.what;
    }
    // A consonant, then its vowel on a second attack: the vowel is still the note before, not moved
    // an octave towards the melody's next key (where the partials of that key would outweigh it
    // and leave a note of the wrong key to come out at the end).
    const Contrast nextKeyStronger = [](double lo, double hi, double, double, double) {
        std::vector<SaliencePoint> out;
        for (double t = lo; t <= hi; t += 128.0 / 11025)
            out.push_back(SaliencePoint{t, 10});
        return out;
    };
    const Capture vowel = play({{0, -1, -90}, {0.3, -1, -50, 0.9}, {0.33, 52, -38, 0.5}, {0.36, 52, -38}, {0.4, 52, -40}, {0.44, 52, -17}, {1.0, -1, -90}, {1.05, 42, -20}, {1.5, -1, -90}},
                               1.8, {expect(52, 0.3), expect(42, 1.05)}, nextKeyStronger);
    ASSERT_EQ(vowel.notes.size(), 2u) << describe(vowel);
    EXPECT_EQ(noteToMidi(vowel.notes[0]), 52);
    EXPECT_EQ(noteToMidi(vowel.notes[1]), 42);
    // Without a melody, nothing is moved.
    const Capture free = play({{0, -1, -90}, {0.3, 72, -20}, {0.8, -1, -90}}, 1.2);
    ASSERT_EQ(free.notes.size(), 1u) << describe(free);
    EXPECT_EQ(noteToMidi(free.notes[0]), 72);
}

TEST(NoteSegmenter, AReadingATwelfthBelowTheMelodysKeyIsThatKey)
{
    // 48 is held, then the estimate reads 36.98 (the common period of 48 still sounding and 56
    // coming in: three periods of 56). Where the melody goes to 56, that is 56; where it goes to
    // 58, the reading is folded by octaves as any other.
    const std::vector<Stretch> script = {{0, -1, -90}, {0.3, 48, -20}, {0.9, 36.98, -20}, {1.5, -1, -90}};
    for (const int next : {56, 58}) {
        const Capture run = play(script, 1.8, {expect(48, 0.3), expect(next, 0.9), expect(53, 1.6)});
        SCOPED_TRACE(next);
        expectNotes(run, {48, next == 56 ? 56 : 61}, {0.3, 0.9}, 0.03);
    }
}

TEST(NoteSegmenter, ReadingsFarFromTheMelodyHaveNoSayInTheKey)
{
    // Between two voices beating, the estimate keeps dropping to a subharmonic two and a half
    // octaves down before it settles; the note under it still starts where it did, and the next
    // one at its change.
    std::vector<Stretch> script = {{0, -1, -90}, {0.3, 74, -20}};
    for (double t = 0.8; t < 1.4; t += 0.1) {
        script.push_back(Stretch{t, 71, -20});
        script.push_back(Stretch{t + 0.05, 40, -20});
    }
    script.push_back(Stretch{1.4, 71, -20});
    script.push_back(Stretch{1.5, 72, -20});
    script.push_back(Stretch{2.0, -1, -90});
    const Capture run = play(script, 2.3, {expect(74, 0.3), expect(71, 0.8), expect(72, 1.5)});
    expectNotes(run, {74, 71, 72}, {0.3, 0.8, 1.5}, 0.03);
}

TEST(NoteSegmenter, ANoteComesOutOfAStretchWithoutAgreement)
{
    // After the first note the estimate wanders between three keys for half a second (a voice
    // whose partials confuse the estimator), then holds one key, then steps to the next: both are
    // notes, the first of them starting where its key took over.
    std::vector<Stretch> script = {{0, -1, -90}, {0.3, 61, -20}};
    const double wander[] = {58, 46, 51};
    int i = 0;
    for (double t = 0.8; t < 1.3; t += 0.02)
        script.push_back(Stretch{t, wander[i++ % 3], -20});
    script.push_back(Stretch{1.3, 54, -20});
    script.push_back(Stretch{1.8, 53, -20});
    script.push_back(Stretch{2.3, -1, -90});
    const Capture run = play(script, 2.6, {expect(61, 0.3), expect(54, 1.3), expect(53, 1.8)});
    expectNotes(run, {61, 54, 53}, {0.3, 1.3, 1.8}, 0.04);
}

TEST(NoteSegmenter, AperiodicFramesAreVoicedWhereTheirPitchHolds)
{
    // Loud noise makes a note's frames aperiodic (0.45 here, over the voicing threshold): they
    // still make notes where their pitch holds from frame to frame.
    const Capture held = play({{0, -1, -90}, {0.3, 62, -30, 0.45}, {0.8, 64, -30, 0.45}, {1.3, -1, -90}}, 1.6, {expect(62, 0.3), expect(64, 0.8)});
    expectNotes(held, {62, 64}, {0.3, 0.8}, 0.03);
    // Noise alone, as aperiodic, reads a different key every frame: no note.
    std::vector<Stretch> noise = {{0, -1, -90}};
    const double wander[] = {50, 57.5, 63, 44, 69.5, 55};
    int i = 0;
    for (double t = 0.3; t < 1.3; t += kPitchHop)
        noise.push_back(Stretch{t, wander[i++ % 6], -30, 0.45});
    noise.push_back(Stretch{1.3, -1, -90});
    EXPECT_TRUE(play(noise, 1.6).notes.empty()) << describe(play(noise, 1.6));
    // The hiss of a consonant can hold a resonance; far below the notes it is no note of its own.
    const Capture hiss = play({{0, -1, -90}, {0.3, 62, -20}, {0.8, -1, -90}, {0.9, 43, -40, 0.5}, {1.3, -1, -90}}, 1.6);
    expectNotes(hiss, {62}, {0.3}, 0.03);
}

// A note sung after another in a reverberant room: the first note's tail fades under the
// consonant, which reads what it can (`consonant`, a key a reading; < 0 none) until the vowel
// rises at 1.51 and outweighs the tail.
std::vector<Stretch> consonantInTheTail(double held, const std::vector<double>& consonant, double vowel)
{
    std::vector<Stretch> out = {{0, -1, -90}, {0.3, held, -28}};
    for (double t = 1.0; t < 1.4; t += 0.01)
        out.push_back(Stretch{t, held, -28 - 32 * (t - 1.0) / 0.4});
    out.push_back(Stretch{1.4, held, -45, 0.5}); // the consonant's noise
    size_t i = 0;
    for (double t = 1.43; t < 1.51; t += 0.012)
        out.push_back(Stretch{t, consonant[i++ % consonant.size()], -47, 0.15});
    out.push_back(Stretch{1.51, vowel, -41});
    out.push_back(Stretch{1.53, vowel, -34});
    out.push_back(Stretch{2.1, -1, -90});
    return out;
}

TEST(NoteSegmenter, AConsonantLostInTheLastNotesTailStartsTheNote)
{
    // The consonant's attack makes no note of its own: too few readings, or readings that do not
    // agree. Where they are on the note's key at least as often as on all others, the note began
    // with the consonant; where they read the last note, that was its tail.
    struct Case {
        const char* what;
        double held;
        std::vector<double> consonant;
        double vowel;
        double start;
    };
    const Case cases[] = {
        {"a repeated key, few readings", 62, {62, -1}, 62, 1.4},
        {"a step, readings of the tail and the note in turn", 59, {59, 57}, 57, 1.4},
        {"a step, readings of the last key", 59, {59, -1}, 57, 1.51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int held = static_cast<int>(c.held);
        const int next = static_cast<int>(c.vowel);
        const Capture run = play(consonantInTheTail(c.held, c.consonant, c.vowel), 2.4, {expect(held, 0.3), expect(next, 1.4)});
        expectNotes(run, {held, next}, {0.3, c.start}, 0.03);
    }
}

// A scripted case: what it shows, its stretches, where its note must start.
struct ScriptCase {
    const char* what;
    std::vector<Stretch> script;
    double start;
};

// A held key with a 5.5 Hz vibrato of the given depth in semitones, in steps of 10 ms.
std::vector<Stretch> vibrato(double key, double depth, double start, double end)
{
    std::vector<Stretch> out = {{0, -1, -90}};
    for (double t = start; t < end; t += 0.01)
        out.push_back(Stretch{t, key + depth * std::sin(2 * 3.14159265358979 * 5.5 * (t - start)), -20});
    out.push_back(Stretch{end, -1, -90});
    return out;
}

TEST(NoteSegmenter, ScoopsTailsVibratoAndConsonantsAddNoNotes)
{
    const ScriptCase cases[] = {
        {"scoop from below", {{0, -1, -90}, {0.3, 58.8, -20}, {0.34, 59.5, -20}, {0.37, 60, -20}, {0.9, -1, -90}}, 0.3},
        {"falling tail",
         {{0, -1, -90}, {0.3, 60, -20}, {0.8, 56, -34}, {0.82, 56, -37}, {0.84, 56, -40}, {0.86, 56, -43}, {0.88, 56, -46}, {0.9, -1, -90}},
         0.3},
        {"vibrato of half a semitone", vibrato(60, 0.48, 0.3, 0.9), 0.3},
        {"consonant, then its vowel", {{0, -1, -90}, {0.3, -1, -40, 0.9}, {0.38, 60, -20}, {0.9, -1, -90}}, 0.3},
        {"voiced consonant, then a brighter and louder vowel",
         {{0, -1, -90}, {0.3, 60, -30, 0.05, -26}, {0.55, 60, -20, 0.05, -6}, {0.9, -1, -90}},
         0.3},
        {"noisy voicing before a clear one", {{0, -1, -30}, {0.3, 60, -30, 0.5}, {0.42, 60, -28}, {0.9, -1, -30}}, 0.3},
        {"voicing lost for a moment, back on the same key", {{0, -1, -90}, {0.3, 60, -20}, {0.6, 60, -30, 0.6}, {0.7, 60, -32}, {0.9, -1, -90}}, 0.3},
        {"quiet bend into silence", {{0, -1, -90}, {0.3, 60, -20}, {0.8, 60, -47}, {0.83, 53, -50}, {0.96, -1, -90}}, 0.3},
    };
    for (const ScriptCase& c : cases) {
        const Capture run = play(c.script, 1.2, {expect(60, 0.3)});
        EXPECT_EQ(run.notes.size(), 1u) << c.what << ": " << describe(run);
        if (run.notes.empty())
            continue;
        EXPECT_EQ(noteToMidi(run.notes[0]), 60) << c.what;
        EXPECT_NEAR(run.notes[0].time, c.start, 0.02) << c.what;
    }
}

// The partials of `grown` against those of any other key: absent until `from`, then growing by
// 60 dB over 0.3 s, frames every 11.6 ms.
Contrast partialsGrowing(int grown, double from)
{
    return [grown, from](double lo, double hi, double key, double other, double) {
        std::vector<SaliencePoint> out;
        const int sign = std::lround(key) == grown ? 1 : std::lround(other) == grown ? -1
                                                                                     : 0;
        for (double t = lo; t <= hi; t += 128.0 / 11025) {
            const double grown = std::min(60.0, std::max(0.0, (t - from) * 200));
            out.push_back(SaliencePoint{t, sign * (grown - 30)});
        }
        return out;
    };
}

TEST(NoteSegmenter, ANoteThatSwellsInStartsWhereItsPartialsBeganToGrow)
{
    // The next key's partials grow from 1.0 s, but the pitch estimate and the level show the
    // change only later: a legato change at 1.25 s, a weak attack at 1.12 s (a reverberant
    // room), a strong attack at 1.12 s (which is where the note starts).
    const ScriptCase cases[] = {
        {"legato change", {{0, -1, -90}, {0.3, 60, -20}, {1.25, 58, -20}, {1.8, -1, -90}}, 1.0},
        {"weak attack under the last note", {{0, -1, -90}, {0.3, 60, -30}, {1.12, 58, -19.5}, {1.8, -1, -90}}, 1.0},
        {"strong attack", {{0, -1, -90}, {0.3, 60, -40}, {1.12, 58, -20}, {1.8, -1, -90}}, 1.12},
    };
    for (const ScriptCase& c : cases) {
        const std::vector<PitchEvent> expected = {expect(60, 0.3), expect(58, 1.0)};
        const Capture run = play(c.script, 2.1, expected, partialsGrowing(58, 1.0));
        ASSERT_EQ(run.notes.size(), 2u) << c.what << ": " << describe(run);
        EXPECT_EQ(noteToMidi(run.notes[1]), 58) << c.what;
        EXPECT_NEAR(run.notes[1].time, c.start, 0.05) << c.what << ": " << describe(run);
        // Without a look at the partials, the change is placed where pitch or level show it.
        const Capture blind = play(c.script, 2.1, expected);
        ASSERT_EQ(blind.notes.size(), 2u) << c.what << ": " << describe(blind);
        EXPECT_GT(blind.notes[1].time, 1.1) << c.what << ": " << describe(blind);
    }
}

// Partials as the segmenter's long frames (1024 samples at 11025 Hz, Hann) see them: the next
// key's grow in amplitude along a line from `onset` for `ramp` seconds out of a floor `floorDb`
// below their full level, while the held key's sound on and fade after the change.
struct WindowedAttack {
    int grown;
    double onset;
    double ramp;
    double floorDb;

    double amplitude(double t) const { return std::min(1.0, std::max(0.0, (t - onset) / ramp)); }
    double heldAmplitude(double t) const { return t < onset + ramp ? 1.0 : std::pow(10.0, -3.0 * (t - onset - ramp)); }
    // Power in dB of a frame centred at t of the key's partials (new: the growing key's).
    double frameDb(double t, bool grownKey) const
    {
        const int n = 1024;
        double sum = 0, weight = 0;
        for (int i = 0; i < n; ++i) {
            const double w = 0.5 * (1 - std::cos(2 * 3.14159265358979 * i / (n - 1)));
            const double x = t + (i - n / 2) / 11025.0;
            const double a = grownKey ? amplitude(x) : heldAmplitude(x);
            sum += w * w * a * a;
            weight += w * w;
        }
        return 10 * std::log10(sum / weight + std::pow(10.0, floorDb / 10));
    }
    Contrast contrast() const
    {
        return [*this](double lo, double hi, double key, double other, double) {
            std::vector<SaliencePoint> out;
            for (double t = lo; t <= hi; t += 128.0 / 11025) {
                const double k = std::lround(key) == grown ? frameDb(t, true) : frameDb(t, false);
                const double o = std::lround(other) == grown ? frameDb(t, true) : frameDb(t, false);
                out.push_back(SaliencePoint{t, k - o});
            }
            return out;
        };
    }
    Salience salience() const
    {
        return [*this](double lo, double hi, double key, double) {
            std::vector<SaliencePoint> out;
            for (double t = lo; t <= hi; t += 128.0 / 11025)
                out.push_back(SaliencePoint{t, frameDb(t, std::lround(key) == grown)});
            return out;
        };
    }
    // The next key's share of each frame against the two keys' spectra heard alone: its
    // amplitude as the frame sees it, the floor (the held key's leakage) taken by the held key.
    Mix mix() const
    {
        return [*this](double lo, double hi, double, double, double, double) {
            std::vector<MixPoint> out;
            for (double t = lo; t <= hi; t += 128.0 / 11025)
                out.push_back(MixPoint{t, std::sqrt(std::pow(10.0, frameDb(t, true) / 10) - std::pow(10.0, floorDb / 10))});
            return out;
        };
    }
};

TEST(NoteSegmenter, ACleanAttackUnderTheLastNoteStartsWhereItsAmplitudeBeganToRise)
{
    // A clarinet's next note at 1.0 s under the last one's ringing (a room): its partials rise
    // in 40 ms out of a floor 45 dB down; level and pitch estimate show it only at 1.12 s. The
    // decibels of the long frames grow from half a frame before the onset; a line through the
    // rise in amplitude meets the floor at the onset. A slow swell out of a high floor (a
    // choir's) keeps the placement from where its decibels bend.
    const std::vector<Stretch> script = {{0, -1, -90}, {0.3, 60, -30}, {1.12, 58, -19.5}, {1.8, -1, -90}};
    const std::vector<PitchEvent> expected = {expect(60, 0.3), expect(58, 1.0)};
    const WindowedAttack clean{58, 1.0, 0.04, -45};
    const Capture run = play(script, 2.1, expected, clean.contrast(), clean.salience());
    ASSERT_EQ(run.notes.size(), 2u) << describe(run);
    EXPECT_EQ(noteToMidi(run.notes[1]), 58);
    EXPECT_NEAR(run.notes[1].time, 1.0, 0.02) << describe(run);
    const Capture inDecibels = play(script, 2.1, expected, clean.contrast());
    ASSERT_EQ(inDecibels.notes.size(), 2u) << describe(inDecibels);
    EXPECT_LT(inDecibels.notes[1].time, 0.97) << describe(inDecibels);

    const WindowedAttack swell{58, 1.0, 0.25, -20};
    const Capture slow = play(script, 2.1, expected, swell.contrast(), swell.salience());
    const Capture slowInDecibels = play(script, 2.1, expected, swell.contrast());
    ASSERT_EQ(slow.notes.size(), 2u) << describe(slow);
    ASSERT_EQ(slowInDecibels.notes.size(), 2u) << describe(slowInDecibels);
    EXPECT_DOUBLE_EQ(slow.notes[1].time, slowInDecibels.notes[1].time);
    EXPECT_NEAR(slow.notes[1].time, 1.0, 0.03) << describe(slow);
}

TEST(NoteSegmenter, ASwellMaskedByTheHeldNoteStartsWhereItsShareOfTheMixBeganToGrow)
{
    // A choir's next note swells in at 1.0 s over 0.3 s under the held one, which leaks into the
    // new key's partials: they rise only 10 dB out of that floor, and late. The pitch estimate
    // moves at 1.15 s. As a share of the mix of the two notes' spectra the new note grows from
    // 1.0 s. Where the held note's level fell before the pitch moved, the note began at the fall
    // (the mix between the two is neither note alone); partials that rose far out of their floor
    // keep their own placement.
    const std::vector<Stretch> script = {{0, -1, -90}, {0.3, 57, -20}, {1.15, 58, -20}, {1.8, -1, -90}};
    const std::vector<PitchEvent> expected = {expect(57, 0.3), expect(58, 1.0)};
    const WindowedAttack masked{58, 1.0, 0.3, -10};
    const Capture mixed = play(script, 2.1, expected, masked.contrast(), masked.salience(), masked.mix());
    const Capture partials = play(script, 2.1, expected, masked.contrast(), masked.salience());
    ASSERT_EQ(mixed.notes.size(), 2u) << describe(mixed);
    ASSERT_EQ(partials.notes.size(), 2u) << describe(partials);
    EXPECT_EQ(noteToMidi(mixed.notes[1]), 58);
    EXPECT_NEAR(mixed.notes[1].time, 1.0, 0.03) << describe(mixed);
    EXPECT_GT(partials.notes[1].time, 1.07) << describe(partials);

    const std::vector<Stretch> falling = {{0, -1, -90}, {0.3, 57, -20}, {0.9, 57, -24}, {0.95, 57, -28}, {1.15, 58, -22}, {1.8, -1, -90}};
    const Capture fallMixed = play(falling, 2.1, expected, masked.contrast(), masked.salience(), masked.mix());
    const Capture fallPartials = play(falling, 2.1, expected, masked.contrast(), masked.salience());
    ASSERT_EQ(fallMixed.notes.size(), 2u) << describe(fallMixed);
    ASSERT_EQ(fallPartials.notes.size(), 2u) << describe(fallPartials);
    EXPECT_DOUBLE_EQ(fallMixed.notes[1].time, fallPartials.notes[1].time);

    const WindowedAttack clear{58, 1.0, 0.3, -30};
    const Capture clearMixed = play(script, 2.1, expected, clear.contrast(), clear.salience(), clear.mix());
    const Capture clearPartials = play(script, 2.1, expected, clear.contrast(), clear.salience());
    ASSERT_EQ(clearMixed.notes.size(), 2u) << describe(clearMixed);
    ASSERT_EQ(clearPartials.notes.size(), 2u) << describe(clearPartials);
    EXPECT_DOUBLE_EQ(clearMixed.notes[1].time, clearPartials.notes[1].time);
}

TEST(NoteSegmenter, AConsonantUnderTheLastNotesTailStartsTheNoteWhereItsShareOfTheMixRose)
{
    // "la" on 58 after 57 in a room: the l, at 1.0 s, sounds the new pitch weakly under the last
    // note's tail; the estimate still reads 57, aperiodic, until the vowel at 1.1 s. The new
    // note's share of the mix of the two notes' spectra rises a little at 1.0 s, fully at 1.1 s.
    // Where the frames in between were periodic (the held note gliding toward the next), the
    // share that rose early says nothing of where the note began.
    auto mix = [](double lo, double hi, double, double, double, double) {
        std::vector<MixPoint> out;
        for (double t = lo; t <= hi; t += 128.0 / 11025)
            out.push_back(MixPoint{t, t < 1.0 ? 0.0 : t < 1.1 ? 0.15
                                                              : std::min(1.0, 0.15 + (t - 1.1) * 17)});
        return out;
    };
    const WindowedAttack vowel{58, 1.1, 0.03, -30};
    const std::vector<PitchEvent> expected = {expect(57, 0.3), expect(58, 1.0)};
    struct Case {
        const char* what;
        double aperiodicity; // of the frames between 1.0 and 1.1 s
        double start;
    };
    const Case cases[] = {{"a consonant under the tail", 0.35, 1.0}, {"the held note gliding", 0.02, 1.1}};
    for (const Case& k : cases) {
        const std::vector<Stretch> script = {{0, -1, -90}, {0.3, 57, -20}, {1.0, 57, -23, k.aperiodicity}, {1.1, 58, -20}, {1.8, -1, -90}};
        const Capture run = play(script, 2.1, expected, vowel.contrast(), vowel.salience(), mix);
        ASSERT_EQ(run.notes.size(), 2u) << k.what << ": " << describe(run);
        EXPECT_EQ(noteToMidi(run.notes[1]), 58) << k.what;
        EXPECT_NEAR(run.notes[1].time, k.start, 0.02) << k.what << ": " << describe(run);
    }
}

TEST(NoteSegmenter, PartialsAreFollowedBackOnlyWhereTheNotesSoundedTogether)
{
    // Between the two notes the voice loses its period for 0.12 s. The next key's partials stand
    // out against the last note's from 1.0 s on: because it swells in under the last note (the
    // level holds, the frames stay partly periodic; or the estimate wanders between keys that
    // never agree, the two notes' partials confusing it, before it loses the period or settles
    // on the next key), or only
    // because the last note is gone (noise or silence between them). A note that rises out of a
    // deep fall of the last note starts at that rise, however early the fading note's partials
    // gave way.
    std::vector<Stretch> wandering = {{0, -1, -90}, {0.3, 60, -20}};
    const double wander[] = {63, 66, 69};
    int i = 0;
    for (double t = 1.0; t < 1.2; t += 0.02)
        wandering.push_back(Stretch{t, wander[i++ % 3], -21});
    std::vector<Stretch> settling = wandering;
    wandering.push_back(Stretch{1.2, 65, -22, 0.5});
    wandering.push_back(Stretch{1.27, 58, -20});
    wandering.push_back(Stretch{1.8, -1, -90});
    for (double t = 1.2; t < 1.3; t += 0.02)
        settling.push_back(Stretch{t, wander[i++ % 3], -21});
    settling.push_back(Stretch{1.3, 58, -20});
    settling.push_back(Stretch{1.8, -1, -90});
    // A slow voice under a fading one: for a third of a second the estimate reads keys far from
    // both, barely periodic, at the held level.
    std::vector<Stretch> lost = {{0, -1, -90}, {0.3, 60, -20}};
    const double far[] = {69, 71, 72};
    for (double t = 1.0; t < 1.32; t += 0.02)
        lost.push_back(Stretch{t, far[i++ % 3], -21, 0.75});
    lost.push_back(Stretch{1.32, 58, -20});
    lost.push_back(Stretch{1.8, -1, -90});
    const ScriptCase cases[] = {
        {"two notes sounding together", {{0, -1, -90}, {0.3, 60, -20}, {1.0, 60, -22, 0.5}, {1.12, 58, -20}, {1.8, -1, -90}}, 1.0},
        {"readings that never agree between the notes", wandering, 1.0},
        {"readings that never agree, then the next key holds", settling, 1.0},
        {"a third of a second without a clear period", lost, 1.0},
        {"noise between the notes", {{0, -1, -30}, {0.3, 60, -20}, {1.0, -1, -30}, {1.12, 58, -20}, {1.8, -1, -30}}, 1.12},
        {"silence between the notes", {{0, -1, -90}, {0.3, 60, -20}, {1.0, -1, -90}, {1.12, 58, -20}, {1.8, -1, -90}}, 1.12},
        {"rise out of a deep fall",
         {{0, -1, -90}, {0.3, 60, -20}, {0.8, 60, -28}, {0.85, 60, -34}, {0.9, 60, -40}, {0.95, 60, -46}, {1.12, 60, -49}, {1.13, 58, -40}, {1.8, -1, -90}},
         1.12},
    };
    for (const ScriptCase& c : cases) {
        const Capture run = play(c.script, 2.1, {expect(60, 0.3), expect(58, 1.12)}, partialsGrowing(58, 1.0));
        ASSERT_EQ(run.notes.size(), 2u) << c.what << ": " << describe(run);
        EXPECT_EQ(noteToMidi(run.notes[1]), 58) << c.what;
        EXPECT_NEAR(run.notes[1].time, c.start, 0.04) << c.what << ": " << describe(run);
    }
}

TEST(NoteSegmenter, AKeyBetweenTwoNotesIsTheNextNoteWhereItsPartialsAreAndItIsDue)
{
    // After 65 the estimate reads 66 for 0.4 s: the next note, 67, swelling in under 65 (its
    // partials outweigh 66's), or 66 sung. Where the same reading comes long before 67 is due, it
    // is the held note wavering, and 65 goes on. A learner who starts late (or sound that comes in
    // late) is followed from the first note on.
    struct Case {
        const char* what;
        bool nextsPartials; // 67's partials stand out against 66's
        double due;         // when the melody has 67
        double late;        // how much later than the melody the learner sings
        std::vector<Stretch> script;
        std::vector<int> keys;
        std::vector<double> starts;
    };
    const std::vector<Stretch> overlap = {{0, -1, -90}, {0.3, 65, -20}, {0.9, 66, -21}, {1.3, 64, -20}, {1.8, -1, -90}};
    const std::vector<Stretch> wavering = {{0, -1, -90}, {0.3, 65, -20}, {0.9, 66, -21}, {1.3, 65, -20}, {1.9, 67, -20}, {2.4, -1, -90}};
    const Case cases[] = {
        {"next note coming in", true, 0.9, 0, overlap, {65, 67, 64}, {0.3, 0.9, 1.3}},
        {"next note coming in, sung 1.5 s late", true, 0.9, 1.5, overlap, {65, 67, 64}, {0.3, 0.9, 1.3}},
        {"wrong note sung", false, 0.9, 0, overlap, {65, 66, 64}, {0.3, 0.9, 1.3}},
        {"long before the next is due", true, 1.9, 0, wavering, {65, 67}, {0.3, 1.9}},
    };
    for (const Case& c : cases) {
        const bool heard = c.nextsPartials;
        const Contrast contrast = [heard](double lo, double hi, double key, double other, double) {
            const double sign = std::lround(key) == 67 ? 1 : std::lround(other) == 67 ? -1
                                                                                      : 0;
            std::vector<SaliencePoint> out;
            for (double t = lo; t <= hi; t += 128.0 / 11025)
                out.push_back(SaliencePoint{t, sign * (heard ? 10 : -10)});
            return out;
        };
        const Capture run = play(c.script, c.script.back().start + 0.3, {expect(65, 0.3 - c.late), expect(67, c.due - c.late), expect(64, c.due + 0.4 - c.late)}, contrast);
        SCOPED_TRACE(c.what);
        expectNotes(run, c.keys, c.starts, 0.03);
    }
}

TEST(NoteSegmenter, TheFollowedTuningDoesNotMoveANoteOffTheExpectedKey)
{
    // Three notes 30 cents flat teach the segmenter a flat voice; the fourth reads 68.35, a
    // semitone above the flat voice's 68. Where the melody has 68, the note is 68 as heard;
    // where it has another key, the tuning decides as it would.
    const std::vector<Stretch> script = {{0, -1, -90}, {0.3, 63.7, -20}, {0.75, -1, -90}, {0.8, 61.7, -20}, {1.25, -1, -90}, {1.3, 63.7, -20}, {1.75, -1, -90}, {1.8, 68.35, -20}, {2.3, -1, -90}};
    for (const int written : {68, 70}) {
        const Capture run = play(script, 2.6, {expect(64, 0.3), expect(62, 0.8), expect(64, 1.3), expect(written, 1.8)});
        SCOPED_TRACE(written);
        expectNotes(run, {64, 62, 64, written == 68 ? 68 : 69}, {0.3, 0.8, 1.3, 1.8}, 0.03);
    }
}

TEST(NoteSegmenter, AReadingMidwayBetweenTheExpectedKeyAndANeighbourIsTheExpectedKey)
{
    // A first note, before any tuning is known, reads a quarter tone off a key. Midway between the
    // melody's key and its neighbour, it is the melody's key; nearer the neighbour, or where the
    // melody has neither key, it is the key as read.
    struct Case {
        double read;
        int written;
        int key;
    };
    const Case cases[] = {
        {49.45, 50, 50},
        {50.55, 50, 50},
        {49.45, 49, 49},
        {49.45, 47, 49},
        {49.3, 50, 49},
        {50.7, 50, 51},
    };
    for (const Case& c : cases) {
        const std::vector<Stretch> script = {{0, -1, -90}, {0.3, c.read, -20}, {0.9, -1, -90}};
        const Capture run = play(script, 1.2, {expect(c.written, 0.3)});
        SCOPED_TRACE(std::to_string(c.read) + " for " + std::to_string(c.written));
        expectNotes(run, {c.key}, {0.3}, 0.02);
    }
}

TEST(NoteSegmenter, ANoteHeardAnOctaveUpIsNoNewNoteWhileItsOwnPartialsSound)
{
    // A low note's estimate jumps an octave up for a while (its fundamental weakens, as at the end
    // of a sung syllable); the melody goes on elsewhere. Where the low note's odd partials still
    // sound, it is the same note; where they are gone, the voice did leap.
    for (const bool stillSounding : {true, false}) {
        const Salience salience = [stillSounding](double lo, double hi, double, double other) {
            std::vector<SaliencePoint> out;
            for (double t = lo; t <= hi; t += 128.0 / 11025) {
                // The low key's own (odd) partials, or all partials of the key above.
                const double level = other >= 0 ? (stillSounding ? 20.0 : -10.0) : 25.0;
                out.push_back(SaliencePoint{t, level});
            }
            return out;
        };
        const std::vector<Stretch> script = {{0, -1, -90}, {0.3, 49, -20}, {1.0, 61, -22}, {1.5, -1, -90}};
        const Capture run = play(script, 1.9, {expect(49, 0.3), expect(59, 1.8)}, nullptr, salience);
        if (stillSounding) {
            ASSERT_EQ(run.notes.size(), 1u) << describe(run);
        } else {
            ASSERT_EQ(run.notes.size(), 2u) << describe(run);
            EXPECT_EQ(noteToMidi(run.notes[1]), 61);
        }
        EXPECT_EQ(noteToMidi(run.notes[0]), 49);
    }
}

} // namespace

TEST(MainsHum, AReadingIsAHarmonicOfTheMainsOrOfNone)
{
    struct Case {
        double frequency;
        double base; // 0: no harmonic of either
    };
    // Harmonics up to the eighth, of 50 and 60 Hz, within a tenth of a semitone; 300 Hz is both.
    // Notes of the scale mostly lie further off, some do not (F4 is 4 cents below 350 Hz).
    const Case cases[] = {{60, 60}, {120.3, 60}, {180, 60}, {480, 60}, {50, 50}, {99.6, 50}, {150, 50}, {400, 50}, {300, 60}, {349.23, 50}, {440, 0}, {261.63, 0}, {110, 0}, {246.94, 0}, {540, 0}, {45, 0}, {0, 0}, {-1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(mainsBase(c.frequency, 0.1), c.base) << c.frequency << " Hz";
    EXPECT_NEAR(distanceFromHarmonic(123.47, 60), 12 * std::log2(123.47 / 120), 1e-9);
}
