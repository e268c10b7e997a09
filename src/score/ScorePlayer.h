// Sequencing a score into audio, and the player that runs it.
//
// sequenceScore lays an analysed score into any sequencer: the metronome's count-in and track,
// the notes rendered by the MIDI synthesiser, the counting and solfege overlays, and one marker
// per note for following the play position. ScorePlayer owns a sequencer and runs one score at a
// time on the sound device: its playing state, the note under the play position, and the end of
// every run (by itself, by stop(), or when the device fails) reported once.
#pragma once

#include "audio/AudioBuffer.h"
#include "audio/AudioSequencer.h"
#include "score/ScoreModel.h"

#include <QList>
#include <QObject>
#include <QThread>
#include <memory>

class Metronome;
class MidiSynth;

// How a score sounds, beside its analysis.
struct ScorePlaybackOptions {
    bool enabled = true;          // false: the notes are silence (the metronome still sounds)
    bool percussive = false;      // notes become hand claps on the percussion channel
    bool countingOverlay = false; // the spoken counting syllables over the notes
    bool solfegeOverlay = false;  // the sung solfege syllables over the notes
    bool metronomeCountIn = false;
    bool metronomeScore = false; // the metronome under the whole score
    bool autoRemoveMidi = true;  // the temporary MIDI file is removed after rendering
    // The General MIDI program of the notes (not of percussive ones); -1: the playback
    // instrument of the moment (PlaybackInstrument.h).
    int program = -1;
};

// The last rendering of a score's notes and what it was rendered from (tempo, percussion,
// program, text):
// the same music again (a question played, then played under the learner's answer) is a copy.
struct NoteRenderCache {
    QString key;
    std::unique_ptr<AudioBuffer> notes;
};

// Lays `model` into `sequencer` with its first note at `offset` seconds (after the count-in when
// there is one); returns that position (the start offset). Markers go to `markers` (may be null:
// none are placed). A rendering failure leaves the notes silent and logs an error; the metronome
// and the markers are placed all the same. An empty score adds nothing and returns `offset`.
double sequenceScore(AudioSequencer& sequencer, double offset, const ScoreModel& model,
                     const ScorePlaybackOptions& options, const Metronome& metronome, MidiSynth& renderer,
                     AudioSequencerMarkerEventListener* markers, const ScoreLogContext& log = {},
                     NoteRenderCache* cache = nullptr);

class ScorePlayer : public QObject {
    Q_OBJECT
public:
    explicit ScorePlayer(unsigned long scoreId = 0, QObject* parent = nullptr);
    ~ScorePlayer() override;

    AudioSequencer* sequencer() const { return mp_sequencer.get(); }
    bool playing() const { return m_playing; }
    // The note under the play position, -1 while there is none.
    int currentNoteIndex() const { return m_currentNoteIndex; }
    // Where the notes of the last sequenced score begin.
    double startOffset() const { return m_startOffset; }

    // Lays the score into `sequencer` (see sequenceScore) and remembers its notes and start
    // offset for following the play position.
    void sequence(AudioSequencer* sequencer, double offset, const ScoreModel& model,
                  const ScorePlaybackOptions& options, const Metronome& metronome);
    // Fills the player's own sequencer afresh; false for an empty score, while playing, or when
    // the sequence comes out empty.
    bool prepare(const ScoreModel& model, const ScorePlaybackOptions& options, const Metronome& metronome);
    // Plays what was prepared (prepares first when nothing is); false when nothing can play or
    // the device does not start. A started run always ends with finish().
    bool play(const ScoreModel& model, const ScorePlaybackOptions& options, const Metronome& metronome);
    // Ends a run at once; nothing happens while idle.
    void stop();
    // The end of a run: the play position is reset, stopped() is emitted, the sequencer is
    // cleared and `playing` turns false. Nothing happens while idle.
    void finish();

    // The note under `position` (seconds in the sequence) becomes the current note.
    void updateCurrentNote(double position);

signals:
    void playingChanged();
    void currentNoteIndexChanged();
    // At the end of every run, before `playing` turns false.
    void stopped();

private:
    class MarkerListener;
    void restoreThreadPriority();

    const unsigned long m_scoreId;
    bool m_playing = false;
    int m_currentNoteIndex = -1;
    double m_startOffset = 0;
    QList<NoteInfo> m_notes; // of the sequenced score, for the play position
    bool m_priorityRaised = false;
    QThread::Priority m_savedPriority = QThread::NormalPriority;
    std::unique_ptr<AudioSequencer> mp_sequencer;
    std::unique_ptr<MarkerListener> mp_markerListener;
    NoteRenderCache m_renderCache;
};
