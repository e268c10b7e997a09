// Turns a stream of analysis frames into notes, following the melody the learner was asked for.
//
// Two kinds of frame arrive in time order: level frames every 2.9 ms (the loudness of the signal
// and of its first difference, which stresses attacks and consonants) and pitch frames every
// 5.8 ms (a YIN estimate with its aperiodicity: a frame is voiced where that is low or, where noise
// raises it, the pitch holds from frame to frame); spectral flux frames come alongside. A note
// starts at a rise in level (an attack), at the start of voicing, or where the pitch leaves the
// held note for another key and stays there (legato; placed at the flux peak that announced
// it, or, once its key is known, where its partials began to grow against the held note's: a
// slow voice swells in under the note it leaves long before the pitch estimate follows it); it
// is reported once enough frames agree on its key, with its start time. The tuning of the voice
// or instrument is followed from note to note.
//
// The expected melody is a prior, not a template: it places estimates in the octave the melody
// is in (a wrong octave from the estimator is the most common error), it lowers the attack
// threshold where the melody repeats a key, so repeated notes split, and it refuses a second
// note of the same key on a weak attack where the melody does not repeat. A wrong note stays
// wrong and an extra note stays extra: keys are never pulled towards the expected ones.
#pragma once

#include "pitch/HarmonicSalience.h"
#include "pitch/PitchEvent.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

struct NoteSegmenterSettings {
    double voicingThreshold = 0.30; // highest YIN aperiodicity of a voiced frame
    double steadyVoicing = 0.70;    // ... or of one whose pitch held over the frames before it (a note in a
                                    // noisy room, a choir's beating voices: noise does not hold a pitch):
    int steadyFrames = 3;           // ... this many frames, none more aperiodic than that,
    double steadyDistance = 0.3;    // ... all within this many semitones of it,
    double steadyBelowDb = 15;      // ... it no further than this below the loudest frame so far (the
                                    // hiss of a consonant can hold a resonance)
    double silenceDb = -80;         // level below which nothing is voiced (dB full scale: a quiet
                                    // microphone still gets heard, 16-bit silence does not)
    double relativeGateDb = 38;     // ... nor anything this far below the loudest frame so far
    double attackRiseDb = 10;       // rise in level over attackSpan that starts a note
    double repeatRiseDb = 3.5;      // the same where the melody repeats the key
    double strongRiseDb = 13;       // a rise that splits a held key the melody does not repeat
    double attackSpan = 0.035;      // seconds the rise is measured over
    double repeatSpan = 0.10;
    double repeatWindow = 0.10;      // ... from this long before the repeated note is due (a swell or
                                     // the beating of the held note sooner is no new note)
    double repeatDipLookBack = 0.15; // ... and the dip before it is measured from the level this far back
    double repeatFallBefore = 0.06;  // a repeat that rose weakly out of a dip the held note fell into this
                                     // long before began at the fall,
    double repeatFallWindow = 0.05;  // ... when that was no sooner than this before the repeat was due
    double minNoteGap = 0.07;        // shortest time between two attacks
    double attackLookBack = 0.15;    // how far back a slow rise is followed to its start
    double attackPoint = 0.35;       // fraction of the rise at which the attack is placed
    double settleTime = 0.02;        // pitch frames this soon after a start still hear the last note
    int commitFrames = 20;           // voiced frames that must agree before a note is reported
    int shortFrames = 12;            // a note that ends before commitFrames needs this many
    int unexpectedFrames = 36;       // ... and a key the melody does not expect next this many
    int splitFrames = 4;             // frames on another key before a legato change is accepted
    double splitDistance = 0.55;     // semitones from the held key that count as another key
    double tailDb = 12;              // a pitch change this far below the note's loudest frame is its tail
    double fadeDb = 1.0;             // ... and still falling by this much since it left the key
    double rejoinGap = 0.15;         // voicing back on the last key this soon without an attack is that note
    double minRepeat = 0.15;         // a same-key attack sooner than this after a note's start joins it
    double vowelTime = 0.35;         // a same-key attack this soon after a note's start, where the melody
    double vowelAboveDb = 3;         // ... does not repeat the key, that rises this far above anything the
                                     // note reached, is its vowel after a quiet consonant
    double endGap = 0.06;            // unvoiced time that ends a note
    double dropoutMargin = 0.015;    // how long after lost samples the level frames still hold them (half a level window)
    double orphanTime = 0.20;        // an attack without voicing within this is dropped
    double voicingLead = 0.012;      // a start found from voicing lies this much before its frame
    double pitchChangeLead = 0.0;    // a start found from a pitch change, likewise
    double legatoLookBack = 0.25;    // a legato change is placed at a clear flux peak this far back
    double fluxRatio = 2.0;          // ... when it stands this far above the usual flux
    double strayDistance = 24;       // semitones from the melody and the last note beyond which a reading is stray
    double lateStart = 3.0;          // a first note on the melody's first key this late is the learner starting late
    double mixtureLead = 0.2;        // a key read between two notes this soon before the next is due is that note
    double midwayKey = 0.1;          // a reading this close to midway between the expected key and a neighbour is the expected key
    double tuningRate = 0.3;         // how fast the tuning estimate follows each note
    double maxTuning = 0.35;         // semitones the tuning may lie off A 440
    double fluxLead = 0.01;          // a start found from flux lies this much before its frame
    double weakVoicing = 0.70;       // highest aperiodicity of a frame that may lead into a note
    double leadInTime = 0.20;        // how far back such frames may move a note's start
    int leadInGaps = 4;              // frames on another key the lead-in may step over
    double consonantTime = 0.15;     // an attack this soon after a quiet start belongs to its note
    double declineLookBack = 0.35;   // a legato change is placed where the held note began to fall,
    double declineDipTime = 0.25;    // ... when its level fell this soon before the change
    double declineDb = 4;            // ... by this much below its usual level
    double bodyTime = 0.6;           // the usual level is measured over this much of the note
    double bodyOffset = 0.1;         // ... leaving out this much after its start and before the fall
    double declineFromDb = 2.5;      // ... and the fall is counted from this far below that level
    double dipRiseDb = 5;            // a rise out of the fall this large places the change at the dip
    double trustDipDb = 16;          // ... and where the fall went this deep, that is the new note's own
                                     // attack, not to be moved back to where its partials grew (a fading
                                     // note's partials give way to any other key's)
    double swellLookBack = 0.4;      // a legato change is placed where the new key's partials began
    double swellTop = 0.15;          // ... looking for their peak this long after the pitch moved
    double swellRiseDb = 8;          // ... to grow, when they grew by this much
    double swellGap = 0.06;          // ... also for a soft start this soon after the last note
    double heldGap = 0.35;           // ... or this soon, when the level held through the gap
    double heldGapDb = 16;           // ... within this of the last note's loudest frame
    int heldGapMisses = 2;           // ... but for this many frames (noise or silence)
    double gapNoise = 0.8;           // ... a frame more aperiodic than this being noise
    double swellWeakAttackDb = 1;    // ... or an attack this little over attackRiseDb under it
    double swellMarginDb = 3;        // ... where they rose this far above their level before
    double swellBendWeight = 0.35;   // ... moved this fraction of the way back to where they bent up
    double overtoneDb = 12;          // a key octaves above the last note whose own partials lie this close
                                     // to the key's is the last note heard an octave up
    double swellDelay = 0.02;        // ... plus this much: a long frame shows new partials before its centre
    double attackLineRiseDb = 30;    // partials that rose this far out of their floor (a clean attack) are
                                     // placed later, where a line through their rise in amplitude meets it
    double attackLineFrom = 0.2;     // ... the line drawn through this part of the rise
    double attackLineTo = 0.8;       // ... up to this part
    double maskedRiseDb = 18;        // a swell whose own partials rose less than this out of their floor (the
                                     // held note's leakage masks them), not begun where the held note's level
                                     // fell, is placed where the new note's share of the mix of the two notes'
                                     // spectra began to rise:
    double mixHeldBefore = 0.03;     // ... the held note heard alone up to this long before the bend
    double mixPeakShare = 0.4;       // ... the rise that passed this share of the new note's peak
    double mixLookBack = 0.2;        // ... fitted over this long before it passed that
    double mixPresent = 0.05;        // ... when the new note already made this share of its peak
    double mixPresentBefore = 0.05;  // ... this long before the start found in its partials
    double mixEarlier = 0.04;        // ... and its rise began this much earlier than that
    double mixDelay = 0.02;          // ... plus this much
    double mixLeadInShare = 0.05;    // a swell whose share of the mix already made this share of its peak at
                                     // the start found, having risen out of less,
    double mixLeadInNoisy = 0.15;    // ... through frames this aperiodic on average (a consonant; two
                                     // notes beating), began where that share rose,
    double mixLeadInFrom = 0.04;     // ... when that lies this much
    double mixLeadInTo = 0.25;       // ... up to this much before the start found
    double humTime = 0.25;           // a pitch held from the capture's first frame this long,
    double humSteady = 0.3;          // ... its readings within this many semitones of their median
    double humHeldShare = 0.8;       // ... in this share of the frames (none clearly elsewhere),
    double humSteadyDb = 3;          // ... its level within this many dB,
    double humDrift = 0.05;          // ... the median pitch of its last third this close to its first's
    double humDriftDb = 1;           // ... and their levels this close,
    double humHarmonic = 0.1;        // ... the median this close to a harmonic of 50 or 60 Hz, is the mains' hum:
    double humNear = 0.3;            // ... frames this close to one of its harmonics
    double humAboveDb = 6;           // ... and no more than this above its level are not voiced
    double earlyStart = 0.3;         // before the first note, what is gone this long before the melody's
                                     // first note is due is not the learner's (the count-in's clicks)
};

class NoteSegmenter {
public:
    explicit NoteSegmenter(const NoteSegmenterSettings& settings = NoteSegmenterSettings());

    // A note to report: key, time; frequency is the median of its frames. Duration 0.
    std::function<void(const PitchEvent&)> onNote;
    // The end of the last reported note, with its duration.
    std::function<void(double start, double duration)> onNoteEnd;
    // An attack (seconds).
    std::function<void(double)> onAttack;
    // Optional: how far a key's partials (fractional key, tuning included) stand out against
    // another key's over a stretch of the signal, a third key's left out of both (< 0: none;
    // HarmonicSalience::contrast).
    std::function<std::vector<SaliencePoint>(double from, double to, double key, double other, double third)> keyContrast;
    // Optional: the salience of a key's partials, leaving out those it shares with another key
    // (< 0: none; HarmonicSalience::series).
    std::function<std::vector<SaliencePoint>(double from, double to, double key, double other)> keySalience;
    // Optional: each frame's share of the sound heard alone over [newFrom, newTo], against the
    // one heard over [heldFrom, heldTo] (HarmonicSalience::mixWeight).
    std::function<std::vector<MixPoint>(double from, double to, double heldFrom, double heldTo, double newFrom, double newTo)> mixWeight;

    void setExpectedNotes(const std::vector<PitchEvent>& notes);
    void reset();

    void addLevel(double time, double levelDb, double differenceDb);
    void addPitch(double time, double frequency, double aperiodicity, double levelDb);
    // Spectral flux of a frame centred at time (any time order against the other frames).
    void addFlux(double time, double flux);
    // Samples the capture lost (digital silence for a moment amid sound), from and to in seconds:
    // the dip they leave in the level is no attack when the sound comes back. Given before the
    // level frames that follow them.
    void addDropout(double from, double to);
    // Ends a note still sounding (end of the capture).
    void flush(double time);

    const NoteSegmenterSettings& settings() const { return m_settings; }
    // Index of the expected note the next note is taken for.
    int nextExpected() const { return m_next; }

private:
    struct Segment {
        double start = 0;
        double attackRise = 0;   // dB, 0 when the note did not start on an attack
        double loudnessRise = 0; // dB, the part of it in level alone (not in brightness)
        bool afterSound = false; // the note before it was still sounding at its start
        bool committed = false;
        int key = -1;
        int readAs = -1; // the key the estimate read, for a note heard only in its partials
        double lastVoiced = -1;
        std::map<int, int> votes;
        std::vector<double> frequencies;
        std::vector<std::pair<double, double>> history; // (time, key) of the frames that voted
        int voicedFrames = 0;
        // a run of frames on another key
        int runCount = 0;
        double departure = -1;    // first frame that left the held key
        double peakDb = -200;     // loudest pitch frame
        double runLevel = 0;      // level at the start of the run
        double change = -1;       // where the pitch left the last note, for a note begun by a legato change
        bool changeAtDip = false; // ... placed at its own attack out of a dip in the level
        double fall = -1;         // ... placed where the last note's level began to fall: that time
        // An attack just before this one that could not name its note (a voiced consonant whose
        // readings the last note's tail confused): where it began, and the keys it read.
        double consonant = -1;
        std::map<int, int> consonantVotes;
        bool roomTail = false; // begun before the learner and faded: it makes no note
    };
    struct PitchFrame {
        double time;
        double key; // as measured, tuning removed; < 0 without a period
        double aperiodicity;
        double level;
    };
    struct LevelFrame {
        double time;
        double level;
        double difference;
    };

    void startSegment(double time, double attackRise, bool afterSound, double loudnessRise = 0);
    void endSegment(double time);
    void commit(bool ending = false);
    bool beganAsLastNoteEnded() const;                   // the segment began where the last note ended
    double loudestBetween(double from, double to) const; // dB, of the pitch frames kept
    bool expectedSoon(int key) const;
    double foldedKey(double semitones) const;
    bool stray(double key) const;
    bool repeatExpected(double time) const;
    void matchExpected(int key, double time);
    double gateDb() const;
    double legatoStart(double departure, double noteStart) const;
    double leadIn(int key, double start) const;
    std::optional<double> usualLevel(size_t dip, double noteStart) const;
    double fallStart(size_t dip, double held, double from) const;
    double declineStart(double departure, double noteStart, bool* atDip) const;
    double repeatFall(size_t dip) const;
    double swellStart(int key, int heldKey, double departure, double noteStart, bool atFall) const;
    struct AttackLine {
        double origin = -1; // where the line meets the floor, -1 without a rise
        double riseDb = 0;  // how far the partials rose out of their floor
    };
    AttackLine attackLine(int key, int heldKey, double from, double peak) const;
    double mixedRiseStart(const std::vector<MixPoint>& mix, double placed) const;
    double mixLeadIn(const std::vector<MixPoint>& mix, double placed) const;
    bool soundThrough(double from, double to) const;
    bool heldPitch() const; // the last pitch frame held the pitch of the frames before it
    void watchForHum(double time);
    bool humFrame(double frequency, double levelDb) const;
    bool beforeTheLearner(double time) const;               // no note yet, and the first one not nearly due
    bool ringLeft(double time, double key, double levelDb); // a frame off the ring's key; true: taken
    bool settleOnRecent();
    bool mixtureOfNeighbours(int key) const;
    bool overtoneOfLast(int key) const;

    NoteSegmenterSettings m_settings;
    std::vector<PitchEvent> m_expected;
    std::vector<int> m_expectedKeys;
    int m_next = 0;        // expected index of the next note
    double m_lag = 0;      // how late the learner is, from matched notes
    double m_startLag = 0; // ... as found at the first note (followed within half a second of it)
    bool m_inStep = false; // the last note was the melody's note where it was due
    double m_tuning = 0;   // semitones the notes sit above equal temperament
    bool m_haveSegment = false;
    Segment m_seg;
    int m_lastKey = -1; // key of the last reported note
    double m_lastNoteStart = -1;
    double m_lastNoteEnd = -1; // last voiced frame of the last reported note
    double m_lastNotePeakDb = -200;
    double m_lastAttack = -1;
    double m_peakDb = -200;
    bool m_humWatch = true;   // the capture began on a steady pitch that may be the mains' hum
    double m_firstPitch = -1; // time of the first pitch frame
    double m_humBase = 0;     // the mains frequency heard (50 or 60 Hz), 0 for none
    double m_humDb = -200;    // ... its level
    std::deque<LevelFrame> m_levels;
    std::deque<PitchFrame> m_pitches;                 // the last half second of pitch frames, voiced or not
    std::deque<std::pair<double, double>> m_flux;     // (time, flux) of the last second and a half
    std::deque<std::pair<double, double>> m_dropouts; // (from, to) of lost samples not yet left behind
};
