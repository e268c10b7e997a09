// The heuristics one by one, against a detector whose expected notes, attained count, detected
// notes and onsets are set up by the test.
#include "support/LogCapture.h"
#include "pitch/Heuristics.h"

#include <gtest/gtest.h>
#include <cmath>

namespace {

// A note name as a semitone index from C (the constants below) and an octave, the pair the tests
// list notes as.
struct N {
    int note;
    int octave;
};
// NONE sits one past the twelve note names; candidate() gives it frequency 0 and octave 0, which
// makes it a silent candidate.
constexpr int C = 0, Cs = 1, D = 2, E = 4, F = 5, Fs = 6, G = 7, A = 9, As = 10, NONE = 12;

// A frequency of -2 means "derive it from the note": candidate(A, 4) takes noteToFrequency(A, 4),
// and the Quantization cases pass their own frequency to place a note off its key.
PitchEvent candidate(int note, int octave, double time = 0, double frequency = -2)
{
    if (frequency == -2)
        frequency = note == NONE ? 0 : noteToFrequency(note, octave);
    return PitchEvent{frequency, note, note == NONE ? 0 : octave, time, 0};
}

// With this strategy the detector finds no onsets of its own, so the only onsets it holds are the
// ones onsetsAt() submits.
class NoOnsets : public OnsetDetectionStrategy {
public:
    void process(const SampleChunk&, PitchDetector&) override {}
};

// One detector per test. expect() and attain() write to it and the heuristics under test read from
// it.
class Heuristics : public ::testing::Test {
protected:
    Heuristics() { detector.setOnsetDetectionStrategy(std::make_unique<NoOnsets>()); }

    // Expected notes at the given times (seconds).
    void expect(const std::vector<N>& notes, const std::vector<double>& times = {})
    {
        // Expected notes carry frequency -1, and without times they fall 0.5 s apart: the third
        // note is at 1.0 s. start() follows setExpectedNotes(), and the tests rely on it to begin
        // a fresh run, with nothing detected yet (see UniqueFilter after its third expect()).
        std::vector<PitchEvent> list;
        for (size_t i = 0; i < notes.size(); ++i)
            list.push_back(PitchEvent{-1, notes[i].note, notes[i].octave, i < times.size() ? times[i] : 0.5 * i, 0});
        detector.setExpectedNotes(list);
        detector.start();
    }
    // Detected notes (the chain is empty, so each submitted estimate is accepted and attained).
    void attain(const std::vector<N>& notes, const std::vector<double>& times = {})
    {
        // The time override writes to back(), so it depends on submitPitch() having just appended
        // the note.
        for (size_t i = 0; i < notes.size(); ++i) {
            detector.submitPitch(noteToFrequency(notes[i].note, notes[i].octave));
            if (i < times.size())
                detector.detectedNotes().back().time = times[i];
        }
    }
    void onsetsAt(const std::vector<double>& times)
    {
        // Onsets are submitted as sample positions at 44100 Hz, rounded: 0.52 s becomes sample
        // 22932.
        for (double t : times)
            detector.submitOnset(static_cast<unsigned>(std::lround(t * 44100)));
    }

    // The detector is shared across the cases of a loop. Each case calls expect() again to reset
    // it.
    PitchDetector detector;
};

// --- AveragingHeuristic ---

struct WindowResult {
    // Set if any candidate of the window was accepted.
    bool accepted;
    // The candidate as process() left it, since the heuristic rewrites the event it is passed.
    PitchEvent output;
};

// Feeds candidates 23 ms apart; returns the first note the heuristic outputs, if any.
WindowResult feedWindow(AveragingHeuristic& h, const std::vector<N>& notes, double t0 = 0)
{
    // Only the first accepted output is kept. Later candidates still go through process(), so the
    // heuristic's state reflects the whole window.
    WindowResult r{false, {}};
    for (size_t i = 0; i < notes.size(); ++i) {
        PitchEvent e = candidate(notes[i].note, notes[i].octave, t0 + 0.023 * static_cast<double>(i));
        if (h.process(&e) && !r.accepted)
            r = {true, e};
    }
    return r;
}

// Expands runs of repeated notes. {{silent, 3}, {a4, 10}, {silent, 3}} gives the 16 candidates of
// a full window.
std::vector<N> window(std::initializer_list<std::pair<N, int>> runs)
{
    std::vector<N> out;
    for (const auto& run : runs)
        out.insert(out.end(), static_cast<size_t>(run.second), run.first);
    return out;
}

TEST_F(Heuristics, AveragingNeedsAFullWindow)
{
    twtest::LogCapture log;
    // Window of 16 candidates with 8 votes needed. The first 15 candidates cannot fill it, and
    // each is logged as too small.
    AveragingHeuristic h(&detector, 16, 8);
    for (int i = 0; i < 15; ++i) {
        PitchEvent e = candidate(A, 4, 0.023 * i);
        EXPECT_FALSE(h.process(&e)) << i;
    }
    EXPECT_EQ(log.count("window is too small"), 15);
    PitchEvent e = candidate(A, 4, 0.023 * 15);
    EXPECT_TRUE(h.process(&e));
    EXPECT_EQ(log.count("most frequent note is A4"), 1);
}

TEST_F(Heuristics, AveragingVotes)
{
    const N a4{A, 4}, silent{NONE, 0};
    struct Case {
        const char* what;
        // When set, A4 is the expected note, which the third case shows doubling its votes.
        bool expectA4; // expected note A4 set
        std::vector<N> window;
        bool accepted;
        N result;
        // Indices into the window. The output starts at 0.023 × first and lasts 0.023 × (last −
        // first). In the first case A4 fills indices 3 to 12: it starts at 0.069 s and lasts 0.207
        // s.
        int first, last; // window indices giving start time and end time
    };
    const Case cases[] = {
        {"10 of 16 A4 between silence", false, window({{silent, 3}, {a4, 10}, {silent, 3}}), true, a4, 3, 12},
        {"7 of 16 A4: silence wins", false, window({{silent, 4}, {a4, 7}, {silent, 5}}), false, {}, 0, 0},
        {"4 A4 weigh 8 votes when A4 is expected", true,
         window({{{C, 4}, 3}, {{D, 4}, 3}, {a4, 4}, {{E, 4}, 3}, {{F, 4}, 3}}), true, a4, 6, 9},
        {"the same 4 A4 without the expected weight", false, window({{{C, 4}, 3}, {{D, 4}, 3}, {a4, 4}, {{E, 4}, 3}, {{F, 4}, 3}}), false, {}, 0, 0},
        {"a tie goes to the lower note", false, window({{{D, 4}, 8}, {{C, 4}, 8}}), true, {C, 4}, 8, 15},
        {"the octave is voted among the winners", false, window({{{A, 3}, 4}, {a4, 6}, {silent, 6}}), true, a4, 0, 9},
        {"a run of three must start by the fourth event from the end", false, window({{{C, 4}, 5}, {{D, 4}, 1}, {{C, 4}, 1}, {{D, 4}, 1}, {{C, 4}, 1}, {{D, 4}, 5}, {{C, 4}, 2}}), true, {C, 4}, 0, 15},
        {"no run of three: rejected", false, window({{a4, 2}, {silent, 1}, {a4, 2}, {silent, 1}, {a4, 2}, {silent, 1}, {a4, 2}, {silent, 1}, {a4, 2}, {silent, 2}}), false, {}, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.window.size(), 16u) << c.what;
        // Each case re-expects and builds a new heuristic, so no votes or history carry over
        // between cases.
        expect(c.expectA4 ? std::vector<N>{a4} : std::vector<N>{});
        AveragingHeuristic h(&detector, 16, 8);
        const WindowResult r = feedWindow(h, c.window);
        EXPECT_EQ(r.accepted, c.accepted) << c.what;
        // A mismatch in acceptance has already been reported, so the note checks only run where
        // both sides accepted.
        if (!c.accepted || !r.accepted)
            continue;
        EXPECT_EQ(r.output.note, c.result.note) << c.what;
        EXPECT_EQ(r.output.octave, c.result.octave) << c.what;
        EXPECT_NEAR(r.output.frequency, noteToFrequency(c.result.note, c.result.octave), 1e-9) << c.what;
        EXPECT_NEAR(r.output.time, 0.023 * c.first, 1e-9) << c.what;
        EXPECT_NEAR(r.output.duration, 0.023 * (c.last - c.first), 1e-9) << c.what;
    }
}

TEST_F(Heuristics, AveragingMinimumVotesDefault)
{
    // minVotes 0 means 40 % of the window: 6 of 16 A4 then win over 10 spread notes.
    AveragingHeuristic h(&detector, 16, 0);
    // Runs of 2 + 2 + 6 + 3 + 3 fill the 16 slots, and A4's 6 votes are the most any note has.
    const WindowResult r = feedWindow(h, window({{{C, 4}, 2}, {{D, 4}, 2}, {{A, 4}, 6}, {{E, 4}, 3}, {{F, 4}, 3}}));
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.output.note, A);
}

TEST_F(Heuristics, AveragingHeldNoteKeepsItsStartAndGrows)
{
    AveragingHeuristic h(&detector, 16, 8);
    WindowResult r = feedWindow(h, window({{{A, 4}, 16}}), 1.0);
    ASSERT_TRUE(r.accepted);
    EXPECT_NEAR(r.output.time, 1.0, 1e-9);
    // The detector's last note must be this output for the next candidate to extend it.
    detector.detectedNotes().push_back(r.output); // as if the chain had accepted it

    // The candidate right after the window, at 1.0 + 16 × 0.023 = 1.368 s.
    PitchEvent next = candidate(A, 4, 1.0 + 0.023 * 16);
    ASSERT_TRUE(h.process(&next));
    EXPECT_NEAR(next.time, 1.0, 1e-9) << "a held note keeps its start";
    EXPECT_NEAR(next.duration, 0.023 * 16, 1e-9);
    // The held note's duration is updated in place on the detector's list as well as on the event
    // returned.
    EXPECT_NEAR(detector.detectedNotes().back().duration, 0.023 * 16, 1e-9) << "the reported note grows";
    ASSERT_EQ(h.history().size(), 1u);
    EXPECT_NEAR(h.history()[0].duration, 0.023 * 16, 1e-9);

    // Silence wins: the last output is forgotten, so the next A4 starts afresh.
    feedWindow(h, window({{{NONE, 0}, 16}}), 2.0);
    // A16 silent candidates at 2.0 s come first, so this window no longer continues the A4 from
    // 1.0 s.
    r = feedWindow(h, window({{{A, 4}, 16}}), 3.0);
    ASSERT_TRUE(r.accepted);
    EXPECT_GE(r.output.time, 3.0);
    EXPECT_EQ(h.history().size(), 1u) << "same note name: the history entry is reused";

    h.reset();
    EXPECT_TRUE(h.history().empty());
    PitchEvent e = candidate(A, 4, 5.0);
    // A single candidate cannot fill a window emptied by reset().
    EXPECT_FALSE(h.process(&e)) << "the window restarts after reset";
}

TEST_F(Heuristics, AveragingRepeatedMelodyNoteStartsANewNote)
{
    // Two expected A4s with the first already attained at 1.0 s, so the next A4 is due as its own
    // note.
    expect({{A, 4}, {A, 4}});
    attain({{A, 4}}, {1.0});
    AveragingHeuristic h(&detector, 16, 8);
    ASSERT_TRUE(feedWindow(h, window({{{A, 4}, 16}}), 1.0).accepted);
    PitchEvent next = candidate(A, 4, 1.5);
    ASSERT_TRUE(h.process(&next));
    EXPECT_GT(next.time, 1.0) << "the melody repeats A4 here, so this is a new note, not the held one";
}

// --- SilenceFilter, ClosestOctave, Quantization ---

TEST_F(Heuristics, SilenceFilter)
{
    SilenceFilterHeuristic h(&detector);
    PitchEvent silent = candidate(NONE, 0), a4 = candidate(A, 4);
    // The silent candidate is rejected and a pitched one passes unchanged.
    EXPECT_FALSE(h.process(&silent));
    EXPECT_TRUE(h.process(&a4));
    EXPECT_EQ(h.name(), "SilenceFilterHeuristic");
}

TEST_F(Heuristics, ClosestOctavePlacesTheNoteNearTheExpectedOne)
{
    struct Case {
        N in;
        N out;
    };
    // With C4 expected, each note moves to the octave nearest C4 (MIDI 60). C5 (72) goes to C4, G6
    // goes to G3 (55, five below) rather than G4 (seven above), and F3 goes to F4 (65, five
    // above). F#4 and F#3 lie six semitones either way and keep the octave they came with.
    const Case cases[] = {
        {{C, 5}, {C, 4}},
        {{Fs, 4}, {Fs, 4}},
        {{Fs, 3}, {Fs, 3}},
        {{G, 3}, {G, 3}},
        {{F, 3}, {F, 4}},
        {{C, 2}, {C, 4}},
        {{G, 6}, {G, 3}},
        {{As, 3}, {As, 3}},
    };
    ClosestOctaveHeuristic h(&detector);
    // C6 with no expected notes passes with its octave untouched.
    PitchEvent unchanged = candidate(C, 6);
    EXPECT_TRUE(h.process(&unchanged));
    EXPECT_EQ(unchanged.octave, 6) << "no expected notes: unchanged";
    expect({{C, 4}});
    for (const Case& c : cases) {
        PitchEvent e = candidate(c.in.note, c.in.octave);
        const double f = e.frequency;
        EXPECT_TRUE(h.process(&e));
        EXPECT_EQ(e.note, c.out.note);
        EXPECT_EQ(e.octave, c.out.octave) << noteName(c.in.note) << c.in.octave;
        // Only note and octave change, so after a move the frequency can lie an octave or more
        // from them.
        EXPECT_EQ(e.frequency, f) << "the frequency is kept";
    }
}

TEST_F(Heuristics, QuantizationSnapsNearMisses)
{
    struct Case {
        const char* what;
        N in;
        double frequency;
        N out;
    };
    // With A4 expected at 440 Hz and 0.8 as the limit: 450 Hz is 0.39 semitones above A4 and 430
    // Hz 0.40 below, so both snap to A4. 462 Hz (0.85 above) and 418 Hz (0.89 below) keep their
    // notes. G4 at 438 Hz is within reach by frequency but two semitones away by name, and stays
    // G4.
    const Case cases[] = {
        {"A#4 measured at 450 Hz", {As, 4}, 450.0, {A, 4}},
        {"A#4 measured at 462 Hz", {As, 4}, 462.0, {As, 4}},
        {"G#4 measured at 430 Hz", {8, 4}, 430.0, {A, 4}},
        {"G#4 measured at 418 Hz", {8, 4}, 418.0, {8, 4}},
        {"two semitones off is left alone", {G, 4}, 438.0, {G, 4}},
        {"A5 is not a semitone away", {A, 5}, 880.0, {A, 5}},
    };
    PitchQuantizationHeuristic h(&detector, 0.8);
    expect({{A, 4}});
    for (const Case& c : cases) {
        PitchEvent e = candidate(c.in.note, c.in.octave, 0, c.frequency);
        EXPECT_TRUE(h.process(&e));
        EXPECT_EQ(e.note, c.out.note) << c.what;
        EXPECT_EQ(e.octave, c.out.octave) << c.what;
    }
}

// --- UniqueFilter and PitchDistance ---

TEST_F(Heuristics, UniqueFilterRejectsRepeatsUnlessTheMelodyRepeats)
{
    twtest::LogCapture log;
    // With no expected notes the filter bypasses (the "bypassing (1)" line) and accepts C5.
    UniqueFilterHeuristic h(&detector, true, true, true);
    PitchEvent e = candidate(C, 5);
    EXPECT_TRUE(h.process(&e));
    EXPECT_EQ(log.count("bypassing (1)"), 1);

    expect({{C, 4}, {D, 4}});
    attain({{C, 4}});
    // C5 against the detected C4 is rejected: equal note names are enough.
    e = candidate(C, 5);
    EXPECT_FALSE(h.process(&e)) << "equal note names are enough";
    e = candidate(D, 4);
    EXPECT_TRUE(h.process(&e));

    // Where the melody itself repeats C4, the repeat is let through ("bypassing (2)").
    expect({{C, 4}, {C, 4}});
    attain({{C, 4}});
    e = candidate(C, 5);
    EXPECT_TRUE(h.process(&e));
    EXPECT_EQ(log.count("bypassing (2)"), 1);

    expect({{C, 4}, {D, 4}});
    // C4 against no detected note is accepted.
    e = candidate(C, 4);
    EXPECT_TRUE(h.process(&e)) << "nothing detected yet";

    // Comparing with its own last candidate and the octave.
    UniqueFilterHeuristic own(&detector, false, false, true);
    PitchEvent c4 = candidate(C, 4), c5 = candidate(C, 5), c4again = candidate(C, 4);
    EXPECT_TRUE(own.process(&c4));
    EXPECT_FALSE(own.process(&c4again));
    EXPECT_TRUE(own.process(&c5)) << "the octave counts when it is not ignored";
}

TEST_F(Heuristics, PitchDistanceFollowsTheMelodySteps)
{
    // The "empty" message is logged at debug level, so capture starts there.
    twtest::LogCapture log(LOG_DEBUG_LEVEL);
    PitchDistanceHeuristic h(&detector);
    h.prepare();
    EXPECT_EQ(log.count("pdh - expected note list is empty"), 1);
    EXPECT_TRUE(h.allowedDistances().empty());

    expect({{C, 4}, {C, 4}, {Cs, 4}, {E, 4}, {C, 5}});
    h.prepare();
    // For C4, C4, C#4, E4, C5, the first note gets 0, and the steps of 0, 1, 3 and 8 semitones
    // give 0, 1, 2 and 2.
    EXPECT_EQ(h.allowedDistances(), (std::vector<int>{0, 0, 1, 2, 2}));

    PitchEvent e = candidate(G, 2);
    EXPECT_TRUE(h.process(&e)) << "A = 0 accepts anything";
    attain({{C, 4}, {C, 4}, {Cs, 4}}); // A = 3: previous expected C#4, allowed 2
    struct Case {
        N in;
        bool accepted;
    };
    // Against the previous expected C#4 with 2 allowed: D4 and C4 (one semitone off) and C#4
    // itself are rejected, while D#4 (note 3) and B3 (note 11, octave 3), two semitones either
    // side, are accepted.
    const Case cases[] = {{{D, 4}, false}, {{C, 4}, false}, {{Cs, 4}, false}, {{3, 4}, true}, {{11, 3}, true}};
    for (const Case& c : cases) {
        PitchEvent x = candidate(c.in.note, c.in.octave);
        EXPECT_EQ(h.process(&x), c.accepted) << noteName(c.in.note) << c.in.octave;
    }
}

// --- OnsetCoordinatorHeuristic ---

TEST_F(Heuristics, OnsetCoordinatorWindowAroundTheNote)
{
    struct Case {
        double onset;
        bool accepted;
    };
    // For a note at 1.00 s with 0.1 and 0.8, onsets at 0.25, 1.00 and 1.08 s are taken, and those
    // at 0.15 s (0.85 before) and 1.20 s (0.20 after) are not. This is consistent with a window
    // from 0.8 s before to 0.1 s after the note.
    const Case cases[] = {{0.25, true}, {1.08, true}, {1.00, true}, {0.15, false}, {1.20, false}};
    for (const Case& c : cases) {
        expect({{A, 4}, {C, 5}});
        OnsetCoordinatorHeuristic h(&detector, 0.1, 0.8, true);
        h.prepare();
        onsetsAt({c.onset});
        PitchEvent e = candidate(A, 4, 1.00);
        EXPECT_EQ(h.process(&e), c.accepted) << "onset at " << c.onset;
        if (c.accepted) {
            EXPECT_EQ(h.lastAssociatedOnset(), 0);
            // The onset now carries the note it was associated with.
            EXPECT_EQ(detector.onsets()[0].pitchEvent.note, A) << "the onset now carries the note";
        }
    }
}

TEST_F(Heuristics, OnsetCoordinatorPicksTheLatestFreeOnsetInRange)
{
    twtest::LogCapture log;
    expect({{A, 4}, {C, 5}, {D, 5}}, {0.5, 1.0, 1.5});
    OnsetCoordinatorHeuristic h(&detector, 0.1, 0.8, true);
    h.prepare();
    PitchEvent e = candidate(A, 4, 0.52);
    EXPECT_FALSE(h.process(&e)) << "no onsets at all";
    // The onsets get indices 0, 1 and 2. The one at 0.7 s lies 0.18 s after the candidate, beyond
    // the 0.1 s allowed.
    onsetsAt({0.3, 0.5, 0.7});
    EXPECT_TRUE(h.process(&e));
    EXPECT_EQ(h.lastAssociatedOnset(), 1) << "0.7 is too late, 0.5 is the closest from the end";
    EXPECT_EQ(log.count("closest onset is 1 (0.50)"), 1);
    EXPECT_EQ(log.count("associated onset 1 (0.50)"), 1);

    // Onsets at or before the associated one are never taken again.
    attain({{A, 4}}, {0.52});
    // At 0.65 s the onset at 0.7 s lies only 0.05 s after. It is also the only one past index 1.
    PitchEvent again = candidate(C, 5, 0.65);
    EXPECT_TRUE(h.process(&again)) << "0.7 is free and in range";
    EXPECT_EQ(h.lastAssociatedOnset(), 2);

    h.reset();
    // After reset() no onset is associated, shown as -1.
    EXPECT_EQ(h.lastAssociatedOnset(), -1);
}

TEST_F(Heuristics, OnsetCoordinatorRejectsOnsetsTooCloseToTheLastOne)
{
    twtest::LogCapture log;
    expect({{C, 4}, {E, 4}}, {2.0, 2.5}); // minDelta (2.5 - 2.0) / 5 = 0.1 s
    OnsetCoordinatorHeuristic h(&detector, 0.1, 0.8, true);
    h.prepare();
    onsetsAt({2.0});
    PitchEvent first = candidate(C, 4, 2.0);
    ASSERT_TRUE(h.process(&first));
    attain({{C, 4}}, {2.0});

    // 2.08 s is 0.08 s after the onset at 2.0 s, under the 0.1 s minimum.
    onsetsAt({2.08});
    PitchEvent soon = candidate(E, 4, 2.1);
    EXPECT_FALSE(h.process(&soon));
    EXPECT_EQ(log.count("not enough time elapsed since last onset; rejecting note"), 1);

    onsetsAt({2.5});
    PitchEvent later = candidate(E, 4, 2.5);
    EXPECT_TRUE(h.process(&later));
    // Index 2 is the onset at 2.5 s, after those at 2.0 s and 2.08 s.
    EXPECT_EQ(h.lastAssociatedOnset(), 2);
}

TEST_F(Heuristics, OnsetCoordinatorFallsBackOnTheDistanceHeuristic)
{
    struct Case {
        const char* what;
        N previous, next;
        double candidateTime;
        N in;
        bool accepted;
        const char* log;
    };
    // Last detected note at 1.0 s; E[A-1] at 1.0 s, E[A] at 1.5 s: minTimeDelta 0.25 s.
    const Case cases[] = {
        {"a step of a third, C#4 is too close to C4", {C, 4}, {E, 4}, 1.3, {Cs, 4}, false, "attempting fallback"},
        {"a step of a third, D4 is far enough", {C, 4}, {E, 4}, 1.3, {D, 4}, true, "attempting fallback"},
        {"too soon after the last note", {C, 4}, {E, 4}, 1.2, {E, 4}, false, "fallback rejected due to time interval"},
        {"a semitone step never falls back", {C, 4}, {Cs, 4}, 1.3, {Cs, 4}, false, "fallback rejected due to pitch distance"},
    };
    // Each case captures its own log so the counts start at zero. With C4 then E4 expected, C#4
    // (one semitone from C4) fails the fallback while D4 (two) passes. The candidate at 1.2 s is
    // only 0.2 s after the last note, under the 0.25 s minimum.
    for (const Case& c : cases) {
        twtest::LogCapture log;
        expect({c.previous, c.next}, {1.0, 1.5});
        OnsetCoordinatorHeuristic h(&detector, 0.1, 0.8, true);
        h.prepare();
        onsetsAt({0.1}); // an onset exists, but far out of range
        attain({c.previous}, {1.0});
        PitchEvent e = candidate(c.in.note, c.in.octave, c.candidateTime);
        EXPECT_EQ(h.process(&e), c.accepted) << c.what;
        EXPECT_EQ(log.count("no onset within range"), 1) << c.what;
        EXPECT_EQ(log.count(c.log), 1) << c.what;
    }
    // The first note has no fallback.
    expect({{C, 4}, {E, 4}});
    // With nothing detected there is no last note to fall back on, and the onset at 5.0 s is out
    // of range of a note at 1.0 s.
    OnsetCoordinatorHeuristic h(&detector, 0.1, 0.8, true);
    h.prepare();
    onsetsAt({5.0});
    PitchEvent e = candidate(C, 4, 1.0);
    EXPECT_FALSE(h.process(&e));
}

TEST_F(Heuristics, OnsetCoordinatorDropsOnsetsInsideHeldNotes)
{
    twtest::LogCapture log;
    expect({{A, 4}, {C, 5}, {D, 5}}, {1.0, 2.0, 3.0});
    detector.addHeuristic(std::make_unique<AveragingHeuristic>(&detector, 16, 8));
    auto* averaging = static_cast<AveragingHeuristic*>(detector.heuristics().back().get());
    OnsetCoordinatorHeuristic h(&detector, 0.1, 0.8, true);
    h.prepare();
    // The averaging heuristic's history: A4 held from 1.0 s for 0.8 s, then C5 from 2.0 s.
    ASSERT_TRUE(feedWindow(*averaging, window({{{A, 4}, 16}}), 1.0).accepted);
    // Nineteen more A4 candidates run up to index 34, at 1.782 s. This stretches the held A4 to
    // about 0.78 s.
    for (int i = 16; i < 35; ++i) {
        PitchEvent e = candidate(A, 4, 1.0 + 0.023 * i);
        averaging->process(&e);
    }
    ASSERT_TRUE(feedWindow(*averaging, window({{{C, 5}, 16}}), 2.0).accepted);
    ASSERT_EQ(averaging->history().size(), 2u);
    onsetsAt({1.0, 1.3, 1.7, 2.0});                            // 1.3 lies inside A4; 1.7 within its last 0.2 s
    // Onset 0 carries A4's history entry, marking it as that note's own onset rather than one
    // inside it.
    detector.onsets()[0].pitchEvent = averaging->history()[0]; // A4's own onset
    PitchEvent e = candidate(C, 5, 2.0);
    EXPECT_TRUE(h.process(&e));
    // Of the four onsets only the one at 1.3 s is dropped, and the one at 1.7 s moves to index 1.
    ASSERT_EQ(detector.onsets().size(), 3u);
    // The tolerance covers the rounding to sample positions in onsetsAt().
    EXPECT_NEAR(detector.onsets()[1].time, 1.7, 1e-4);
    EXPECT_EQ(log.count("removing onset 1 (1.30)"), 1);
    // A bypass without expected notes.
    expect({});
    OnsetCoordinatorHeuristic bypass(&detector, 0.1, 0.8, true);
    bypass.prepare();
    PitchEvent x = candidate(C, 5, 9.0);
    EXPECT_TRUE(bypass.process(&x));
    EXPECT_EQ(log.count("bypassing"), 1);
}

} // namespace
