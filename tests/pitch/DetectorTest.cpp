// PitchDetector: note helpers, sample normalisation, chunking, estimate times, the chain and the
// expected-note cut-off. Strategies here are small stand-ins driven by the test.
#include "support/LogCapture.h"
#include "pitch/PitchDetector.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>

namespace {

TEST(Notes, FrequencyToNoteAndBack)
{
    struct Case {
        double frequency;
        int note;
        int octave;
    };
    // Each row is a frequency with the note index (0 to 11, with 12 for none) and the octave it
    // must map to. 452 Hz and 453.5 Hz sit either side of the rounding point between A4 at 440 Hz
    // and A#4 at 466.16 Hz. Zero, negative and 8 Hz, which is below C0 at 16.35 Hz, all give note
    // 12 with octave 0.
    const Case cases[] = {
        {440.0, 9, 4},
        {261.63, 0, 4},
        {0.0, 12, 0},
        {-5.0, 12, 0},
        {16.35, 0, 0},
        {466.16, 10, 4},
        {452.0, 9, 4},
        {453.5, 10, 4},
        {4186.0, 0, 8},
        {27.5, 9, 0},
        {8.0, 12, 0},
    };
    for (const Case& c : cases) {
        const NoteAndOctave no = frequencyToNote(c.frequency);
        EXPECT_EQ(no.note, c.note) << c.frequency;
        EXPECT_EQ(no.octave, c.octave) << c.frequency;
    }
    EXPECT_NEAR(noteToFrequency(9, 4), 440.0, 1e-9);
    EXPECT_NEAR(noteToFrequency(0, 4), 261.6256, 1e-3);
    // Note 12 ignores the octave. Its frequency is 13.75·2^-0.75, which equals 440·2^((0−69)/12),
    // the frequency of the key that noteToMidi reports as 0 for note 12.
    EXPECT_NEAR(noteToFrequency(12, 4), 13.75 * std::pow(2.0, -0.75), 1e-12);
    EXPECT_NEAR(noteToFrequency(12, 0), noteToFrequency(12, 7), 1e-12);
    // Keys 12 to 119 cover octaves 1 to 9. Each key is split into note and octave, turned into a
    // frequency and back, and must give the same key.
    for (int key = 12; key < 120; ++key) { // round trip over the whole range
        const NoteAndOctave no = frequencyToNote(noteToFrequency(key % 12, key / 12));
        EXPECT_EQ(no.note, key % 12);
        EXPECT_EQ(no.octave, key / 12);
    }
    EXPECT_EQ(noteToMidi(9, 4), 69);
    EXPECT_EQ(noteToMidi(0, 4), 60);
    EXPECT_EQ(noteToMidi(12, 4), 0);
    EXPECT_STREQ(noteName(0), "C");
    EXPECT_STREQ(noteName(10), "A#");
    // Index 12 names the no-note value, and any index past it gives "?".
    EXPECT_STREQ(noteName(12), "NONE");
    EXPECT_STREQ(noteName(13), "?");
}

// Records every chunk it gets; optionally submits estimates or onsets.
class ScriptedStrategy : public PitchDetectionStrategy {
public:
    // Keeps a copy of every chunk in arrival order before running the optional hook, so tests can
    // check what the detector handed over.
    void process(const SampleChunk& chunk, PitchDetector& detector) override
    {
        chunks.push_back(chunk);
        if (onChunk)
            onChunk(detector);
    }
    void reset() override { ++resets; }
    std::vector<SampleChunk> chunks;
    std::function<void(PitchDetector&)> onChunk;
    int resets = 0;
};

class CountingOnsets : public OnsetDetectionStrategy {
public:
    void process(const SampleChunk&, PitchDetector&) override {}
    void reset() override { ++resets; }
    int resets = 0;
};

// A heuristic that records its calls in a shared journal and can rewrite or reject.
class JournalHeuristic : public PitchDetectionHeuristic {
public:
    // The journal is shared by all heuristics in a test, so the order of their calls can be
    // checked across the chain. Without a rule, process accepts every candidate.
    JournalHeuristic(PitchDetector* d, std::string name, std::vector<std::string>* journal,
                     std::function<bool(PitchEvent*)> rule = nullptr)
        : PitchDetectionHeuristic(d, std::move(name)), m_journal(journal), m_rule(std::move(rule))
    {
    }
    void prepare() override { m_journal->push_back("prepare " + m_name); }
    void reset() override { m_journal->push_back("reset " + m_name); }
    bool process(PitchEvent* e) override
    {
        m_journal->push_back("process " + m_name);
        return m_rule ? m_rule(e) : true;
    }

private:
    std::vector<std::string>* m_journal;
    std::function<bool(PitchEvent*)> m_rule;
};

class Collector : public PitchListener {
public:
    void newOnset(OnsetEvent* onset) override
    {
        // Lets the tests check that the detector stores the onset only after the listener has seen
        // and changed it.
        onset->pitchEvent.duration = 42; // the listener may change the record before it is stored
        onsets.push_back(*onset);
    }
    void newNote(PitchEvent* note) override { notes.push_back(*note); }
    std::vector<OnsetEvent> onsets;
    std::vector<PitchEvent> notes;
};

class Detector : public ::testing::Test {
protected:
    // The strategy pointer stays usable after ownership moves into the detector, for as long as
    // the detector keeps that strategy.
    Detector()
    {
        auto s = std::make_unique<ScriptedStrategy>();
        strategy = s.get();
        detector.setPitchDetectionStrategy(std::move(s));
        detector.setListener(&listener);
    }
    // Analysis runs off the calling thread, so feed waits for the detector to go idle before tests
    // read chunks or notes.
    void feed(double value, int count)
    {
        for (int i = 0; i < count; ++i)
            detector.addSample(value);
        detector.waitUntilIdle();
    }
    PitchDetector detector;
    ScriptedStrategy* strategy = nullptr;
    Collector listener;
};

TEST_F(Detector, NormalisesClipsAndGatesSamples)
{
    twtest::LogCapture log(LOG_WARN_LEVEL);
    detector.setChunkSize(1);
    detector.setPeakAmplitude(0.5);
    detector.setNoiseFloor(0.001);
    // With peak 0.5, 16384 becomes 16384/32768/0.5 = 1.0, which equals the peak and is not
    // clipped. 24576 gives 1.5 and is clipped to 1.0. 16 gives about 0.00049, under the 0.001
    // noise floor, so it is stored as 0.
    const short samples[] = {16384, 24576, -24576, 0, 16}; // 16/32768 is below the noise floor
    for (short s : samples)
        detector.addSample(s);
    // Double samples are scaled by the peak only: 0.25/0.5 = 0.5. NaN is stored as 0, and +inf is
    // clipped to 1.0 with a warning.
    detector.addSample(0.25);
    detector.addSample(std::nan(""));
    detector.addSample(-HUGE_VAL);
    detector.addSample(HUGE_VAL);
    detector.waitUntilIdle();
    ASSERT_EQ(strategy->chunks.size(), 9u);
    const double stored[] = {1.0, 1.0, -1.5, 0.0, 0.0, 0.5, 0.0, 0.0, 1.0};
    for (size_t i = 0; i < 9; ++i) {
        ASSERT_EQ(strategy->chunks[i].size(), 1u);
        EXPECT_DOUBLE_EQ(strategy->chunks[i][0], stored[i]) << i;
    }
    EXPECT_EQ(log.count("sample 0.75 is above peak amplitude 0.50; it will be clipped!"), 1);
    EXPECT_EQ(log.count("sample inf is above peak amplitude 0.50; it will be clipped!"), 1);
    // Exactly two clip warnings are expected, for 0.75 and inf. Half scale is not among them.
    EXPECT_EQ(log.count("clipped"), 2) << "half scale equals the peak and must not warn";
}

TEST_F(Detector, ClippingIsReportedOncePerChunkWithItsLargestSample)
{
    twtest::LogCapture log(LOG_WARN_LEVEL);
    detector.setChunkSize(4);
    detector.setPeakAmplitude(0.5);
    // Chunk one {0.6, 0.9, 0.7, 0.1} scales to 1.2, 1.8, 1.4 and 0.2. The first three are clipped,
    // but only one warning is logged, naming 0.90. In chunk two the largest value, 0.5, equals the
    // peak and is not reported.
    for (double x : {0.6, 0.9, 0.7, 0.1, 0.2, 0.3, 0.4, 0.5})
        detector.addSample(x);
    detector.waitUntilIdle();
    EXPECT_EQ(log.count("clipped"), 1) << log.lines().join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(log.count("sample 0.90 is above peak amplitude 0.50; it will be clipped!"), 1);
    ASSERT_EQ(strategy->chunks.size(), 2u);
    EXPECT_EQ(strategy->chunks[0], (SampleChunk{1.0, 1.0, 1.0, 0.2}));
}

TEST_F(Detector, GathersChunksInOrderAndKeepsTheRemainder)
{
    detector.setChunkSize(4);
    for (int i = 1; i <= 10; ++i)
        detector.addSample(i / 100.0);
    detector.waitUntilIdle();
    ASSERT_EQ(strategy->chunks.size(), 2u);
    EXPECT_EQ(strategy->chunks[0], (SampleChunk{0.01, 0.02, 0.03, 0.04}));
    EXPECT_EQ(strategy->chunks[1], (SampleChunk{0.05, 0.06, 0.07, 0.08}));
    // chunkIndex counts only full chunks handed to analysis. Samples 9 and 10 wait until two more
    // arrive.
    EXPECT_EQ(detector.chunkIndex(), 2u);
    feed(0.5, 2); // completes the third chunk with the two samples kept back
    ASSERT_EQ(strategy->chunks.size(), 3u);
    EXPECT_EQ(strategy->chunks[2], (SampleChunk{0.09, 0.10, 0.5, 0.5}));
}

TEST_F(Detector, EstimateTimesFollowChunkAndSubChunk)
{
    detector.setChunkSize(2048);
    detector.setSubChunkCount(2);
    // Each 2048-sample chunk is split into two sub-chunks, and each submitPitch call moves to the
    // next sub-chunk. Four chunks therefore yield 8 estimates.
    strategy->onChunk = [](PitchDetector& d) {
        d.submitPitch(440);
        d.submitPitch(0);
    };
    feed(0.1, 2048 * 4);
    ASSERT_EQ(listener.notes.size(), 8u);
    // Estimate 6 is chunk 3, sub-chunk 0: 3·2048 = 6144 samples, and 6144/44100 ≈ 0.1393 s.
    // Estimate 7 adds half a chunk: 7168/44100 ≈ 0.1625 s. The 44100 rate also matches the onset
    // test, where 22050 gives 0.5 s.
    EXPECT_NEAR(listener.notes[6].time, 0.1393, 5e-5);
    EXPECT_NEAR(listener.notes[7].time, 0.1625, 5e-5);
    EXPECT_EQ(listener.notes[6].note, 9);
    EXPECT_EQ(listener.notes[6].octave, 4);
    EXPECT_EQ(listener.notes[7].note, 12); // no chain: even silence gets through
    EXPECT_EQ(detector.detectedNotes().size(), 8u);
    // After the last sub-chunk of a chunk, the sub-chunk index wraps back to 0.
    EXPECT_EQ(detector.subChunkIndex(), 0u);
}

TEST_F(Detector, OnsetsAreAnnouncedThenStored)
{
    twtest::LogCapture log(LOG_DEBUG_LEVEL);
    // The onset is given as a sample offset: 22050 samples give 0.5 s. Its pitch record has no
    // note (12).
    strategy->onChunk = [](PitchDetector& d) { d.submitOnset(22050); };
    detector.setChunkSize(8);
    feed(0.1, 8);
    ASSERT_EQ(listener.onsets.size(), 1u);
    ASSERT_EQ(detector.onsets().size(), 1u);
    EXPECT_DOUBLE_EQ(detector.onsets()[0].time, 0.5);
    EXPECT_EQ(detector.onsets()[0].pitchEvent.note, 12);
    EXPECT_EQ(detector.onsets()[0].pitchEvent.duration, 42) << "the listener's change is kept";
    EXPECT_EQ(log.count("PitchTracking - Chunk:000 Result:1 Offset:0.50s << ONSET >>"), 1);
}

TEST_F(Detector, ChainRunsInOrderAndStopsAtFirstRejection)
{
    twtest::LogCapture log(LOG_DEBUG_LEVEL);
    std::vector<std::string> journal;
    // Heuristics run in the order they were added, and the candidate changed by one heuristic is
    // what the next one sees.
    detector.addHeuristic(std::make_unique<JournalHeuristic>(&detector, "First", &journal, [](PitchEvent* e) {
        e->note = 4; // rewritten candidates travel down the chain
        return true;
    }));
    detector.addHeuristic(std::make_unique<JournalHeuristic>(&detector, "Second", &journal,
                                                             [](PitchEvent* e) { return e->frequency < 500; }));
    detector.addHeuristic(std::make_unique<JournalHeuristic>(&detector, "Third", &journal));
    detector.setDiagnosticFlags(PitchDetector::LogHeuristicSteps);
    detector.setChunkSize(1);
    // Chunk 0 submits 440 Hz, which passes all three heuristics and arrives as note 4 after
    // First's rewrite. Chunk 1 submits 880 Hz, which Second rejects, so Third is never called for
    // it.
    strategy->onChunk = [](PitchDetector& d) { d.submitPitch(d.chunkIndex() == 0 ? 440 : 880); };
    detector.start();
    // start() itself writes reset and prepare entries to the journal, so the journal is cleared to
    // keep only the process calls.
    journal.clear();
    feed(0.1, 2);
    EXPECT_EQ(journal, (std::vector<std::string>{"process First", "process Second", "process Third", "process First",
                                                 "process Second"}));
    ASSERT_EQ(listener.notes.size(), 1u);
    EXPECT_EQ(listener.notes[0].note, 4);
    EXPECT_EQ(log.count("- rejected -"), 1);
    EXPECT_EQ(log.count("** Submitted **"), 1);
}

TEST_F(Detector, ResetAndStartClearStateAndCallEveryPart)
{
    std::vector<std::string> journal;
    auto onsets = std::make_unique<CountingOnsets>();
    CountingOnsets* onsetStrategy = onsets.get();
    detector.setOnsetDetectionStrategy(std::move(onsets));
    detector.addHeuristic(std::make_unique<JournalHeuristic>(&detector, "A", &journal));
    detector.addHeuristic(std::make_unique<JournalHeuristic>(&detector, "B", &journal));
    // The expected notes are A4 and C5. The single 440 Hz estimate attains the first one, which
    // gives the count of 1 checked below.
    detector.setExpectedNotes({PitchEvent{-1, 9, 4, 0, 0}, PitchEvent{-1, 0, 5, 1, 0}});
    detector.setChunkSize(2);
    strategy->onChunk = [](PitchDetector& d) {
        d.submitOnset(10);
        d.submitPitch(440);
    };
    feed(0.2, 3); // one chunk analysed, one sample pending
    ASSERT_EQ(detector.attainedCount(), 1);
    journal.clear();
    const int strategyResets = strategy->resets;

    detector.start();
    // start() resets every heuristic in insertion order before preparing any of them.
    EXPECT_EQ(journal, (std::vector<std::string>{"reset A", "reset B", "prepare A", "prepare B"}));
    EXPECT_EQ(strategy->resets, strategyResets + 1);
    EXPECT_EQ(onsetStrategy->resets, 1);
    EXPECT_TRUE(detector.detectedNotes().empty());
    EXPECT_TRUE(detector.onsets().empty());
    EXPECT_EQ(detector.attainedCount(), 0);
    EXPECT_EQ(detector.chunkIndex(), 0u);
    // start() resets the strategies, the notes, the onsets, the attained count and the chunk
    // counter, but keeps the expected-note list.
    EXPECT_EQ(detector.expectedNotes().size(), 2u) << "reset keeps the expected notes";

    strategy->chunks.clear();
    feed(0.3, 2);
    ASSERT_EQ(strategy->chunks.size(), 1u);
    // The sample left over from before start() does not lead the next chunk, so the chunk holds
    // only the two new samples.
    EXPECT_EQ(strategy->chunks[0], (SampleChunk{0.3, 0.3})) << "the pending sample was dropped";
}

TEST_F(Detector, StopsAcceptingOnceEveryExpectedNoteIsAttained)
{
    twtest::LogCapture log(LOG_DEBUG_LEVEL);
    detector.setDiagnosticFlags(PitchDetector::LogRawEstimates);
    detector.setChunkSize(1);
    strategy->onChunk = [](PitchDetector& d) { d.submitPitch(440); };
    // Two expected A4 notes and five 440 Hz estimates: the first two are delivered and attain both
    // notes, and the last three are each discarded with the logged reason.
    detector.setExpectedNotes({PitchEvent{-1, 9, 4, 0, 0}, PitchEvent{-1, 9, 4, 0.5, 0}});
    detector.start();
    feed(0.1, 5);
    EXPECT_EQ(listener.notes.size(), 2u);
    EXPECT_EQ(detector.attainedCount(), 2);
    EXPECT_EQ(log.count("Discarding because all expected notes already attained."), 3);

    // Without expected notes nothing is discarded for that reason.
    detector.setExpectedNotes({});
    detector.start();
    listener.notes.clear();
    feed(0.1, 5);
    EXPECT_EQ(listener.notes.size(), 5u);
    EXPECT_EQ(detector.attainedCount(), 0);
}

// A silence takes none of the expected notes' places: the notes after it still get through.
TEST_F(Detector, SilenceDoesNotCountAsAnAttainedNote)
{
    detector.setChunkSize(1);
    // Four chunks give silence and then three A4 estimates. The silence is delivered as note 12
    // but not counted, the next two A4 estimates attain both expected notes, and the fourth
    // estimate is discarded.
    strategy->onChunk = [](PitchDetector& d) { d.submitPitch(d.chunkIndex() == 0 ? 0 : 440); };
    detector.setExpectedNotes({PitchEvent{-1, 9, 4, 0, 0}, PitchEvent{-1, 9, 4, 0.5, 0}});
    detector.start();
    feed(0.1, 4);
    ASSERT_EQ(listener.notes.size(), 3u);
    EXPECT_EQ(listener.notes[0].note, 12);
    EXPECT_EQ(listener.notes[1].note, 9);
    EXPECT_EQ(listener.notes[2].note, 9);
    EXPECT_EQ(detector.attainedCount(), 2);
}

TEST(DetectorInvariant, ChunkWithoutAnyStrategyIsReportedNotCrashed)
{
    std::vector<std::string> failures;
    // The handler records each failed assertion instead of stopping, so a chunk with no strategy
    // can be observed.
    AssertHandler previous = debugSetAssertHandler(
        [&failures](const char* expression, const char*, int, const char*, const QString&) { failures.push_back(expression); });
    {
        PitchDetector detector;
        detector.setChunkSize(2);
        for (int i = 0; i < 4; ++i)
            detector.addSample(0.5);
        detector.waitUntilIdle();
        // Chunks still count as handed over even when no strategy analyses them.
        EXPECT_EQ(detector.chunkIndex(), 2u);
    }
    // The previous handler is restored before the checks, so a failing check runs with the usual
    // handler.
    debugSetAssertHandler(previous);
    // One assertion failure is expected per chunk, and both chunks report the same expression.
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0], "mp_onsetDetectionStrategy || mp_pitchDetectionStrategy");
}

} // namespace
