/*
 * Turns a ScoreModel into sound on an AudioSequencer. sequenceScore places, in order, the
 * metronome (sequenceMetronome), the notes rendered through a temporary MIDI file and MidiSynth
 * (renderNotes, or a copy from a NoteRenderCache), the syllable overlays (sequenceOverlays) and
 * one marker per note, and returns the offset where the notes begin. ScorePlayer owns a sequencer
 * and a marker listener, prepares and plays a model on them, and keeps the current note from the
 * marker positions. Playback raises the calling thread's priority, and finish restores it; finish
 * runs on stop(), on the sequencer's finished signal and when the sequencer fails to start.
 */
#include "score/ScorePlayer.h"

#include "audio/AudioBuffer.h"
#include "audio/AudioSequencer.h"
#include "debug/Debugging.h"
#include "notation/GmnParser.h"
#include "notation/MidiExport.h"
#include "score/Metronome.h"
#include "score/MidiSynth.h"
#include "score/PlaybackInstrument.h"
#include "score/ScoreSounds.h"

#include <QDir>
#include <QTemporaryFile>

TW_LOG_CHANNEL("score");

namespace {

// `offset` is taken by reference: a count-in moves it past the first measure, and sequenceScore
// then starts the notes there.
void sequenceMetronome(AudioSequencer& sequencer, double& offset, const ScoreModel& model,
                       const ScorePlaybackOptions& options, const Metronome& metronome, const ScoreLogContext& log)
{
    if (!options.metronomeCountIn && !options.metronomeScore)
        return;
    if (model.measures.isEmpty()) {
        // The text asks for a metronome but its measures could not be analysed (a bad meter):
        // the notes play without it.
        logError("[%lu] no measures to place the metronome on; playing without it", log.id);
        return;
    }
    // A tempo of 0 or below puts every beat at one time; beat.length counts whole notes, hence the
    // factor 4.
    const double secondsPerQuarter = model.tempo > 0 ? 60.0 / model.tempo : 0.0;
    logTrace("[%lu] sequencing metronome count-in", log.id);
    if (options.metronomeCountIn) {
        for (const BeatInfo& beat : model.measures.first().beatList) {
            metronome.sequenceBeat(&sequencer, beat.index, offset);
            offset += secondsPerQuarter * beat.length * 4;
        }
    }
    logTrace("[%lu] sequencing metronome overlay", log.id);
    if (options.metronomeScore) {
        // The overlay runs on its own clock from the post-count-in offset and leaves `offset`
        // unchanged.
        double t = offset;
        for (const MeasureInfo& measure : model.measures) {
            for (const BeatInfo& beat : measure.beatList) {
                metronome.sequenceBeat(&sequencer, beat.index, t);
                t += secondsPerQuarter * beat.length * 4;
            }
        }
    }
}

// Writes the score as a MIDI file and renders it; nullptr (with an error line) when any step fails.
std::unique_ptr<AudioBuffer> renderNotes(const ScoreModel& model, const ScorePlaybackOptions& options, int program,
                                         MidiSynth& renderer, const ScoreLogContext& log)
{
    // The file is deleted with midiFile on return only when autoRemoveMidi is set; otherwise it
    // stays in the temp directory.
    QTemporaryFile midiFile(QDir::tempPath() + QStringLiteral("/kelvora_tw_score.XXXXXX.midi"));
    midiFile.setAutoRemove(options.autoRemoveMidi);
    if (!midiFile.open()) {
        logError("[%lu] could not create a temporary midi file in %s", log.id, qPrintable(QDir::tempPath()));
        // No file means nothing to render: both error lines appear, and the caller plays the score
        // without notes.
        logError("[%lu] failed to render midi file %s", log.id, qPrintable(midiFile.fileName()));
        return nullptr;
    }
    gmn::ArScorePtr ar = model.score;
    if (options.percussive) {
        // Percussive notes become key 39 (hand clap) on the percussion channel.
        QString text = model.gmn;
        // The percussive score is parsed again from the replaced text and does not use
        // model.score; a parse failure leaves `ar` null and the rendering fails below.
        text.replace(QStringLiteral("a1"), QStringLiteral("d#-1"));
        const gmn::ParseResult parsed = gmn::parseGmn(text);
        ar = parsed.score;
        if (!ar)
            logError("[%lu] percussive text does not parse (%s)", log.id, qPrintable(parsed.error.toString()));
    }
    bool written = false;
    if (ar) {
        gmn::MidiParams params;
        params.tempo = model.tempo;
        params.ticks = 960;
        params.channel = options.percussive ? 9 : 0;
        // Percussive scores pass -1 in place of a program, matching the -1 sequenceScore puts in
        // the cache key.
        params.program = options.percussive ? -1 : program;
        QString error;
        const QString name = midiFile.fileName();
        // Closing keeps the temporary file on disk, so writeMidiFile can open it by name.
        midiFile.close();
        written = gmn::writeMidiFile(*ar, name, params, &error);
        if (!written)
            logError("[%lu] could not write midi file %s (%s)", log.id, qPrintable(name), qPrintable(error));
        else
            logTrace("[%lu] wrote midi file %s", log.id, qPrintable(name));
    }
    logTrace("[%lu] sequencing score", log.id);
    auto buffer = std::make_unique<AudioBuffer>(2, AudioBuffer::SampleFormatInt16, 44100);
    // Any failure to write maps to RC_FAILED, so the single check below handles every failure
    // path.
    const int rc = written ? renderer.renderToAudioBuffer(midiFile.fileName(), buffer.get())
                           : static_cast<int>(MidiSynth::RC_FAILED);
    if (rc != 0) {
        logError("[%lu] failed to render midi file %s", log.id, qPrintable(midiFile.fileName()));
        return nullptr;
    }
    return buffer;
}

// The program the notes are rendered with: the options' own, else the playback instrument.
int programOf(const ScorePlaybackOptions& options)
{
    // An invalid program in the options falls back to the playback instrument's current program.
    if (playbackinstrument::isProgram(options.program))
        return options.program;
    return playbackinstrument::program();
}

void sequenceOverlays(AudioSequencer& sequencer, double offset, const ScoreModel& model,
                      const ScorePlaybackOptions& options, const ScoreLogContext& log)
{
    const QList<NoteInfo>& notes = model.notes;
    // The counting overlay needs exactly one syllable per note, or it is dropped whole; rests and
    // empty or "?" syllables are skipped.
    if (options.countingOverlay && model.countingSyllables.size() == notes.size()) {
        logTrace("[%lu] sequencing counting overlay", log.id);
        for (int i = 0; i < notes.size(); ++i) {
            const QString& syllable = model.countingSyllables[i];
            if (notes[i].note == Pitch::NONE || syllable.isEmpty() || syllable.contains(QLatin1Char('?')))
                continue;
            const AudioBuffer* sound = countingSyllableSound(syllable);
            if (!sound) {
                logDebug("[%lu] no sound for counting syllable \"%s\"; skipped", log.id, qPrintable(syllable));
                continue;
            }
            // The same shared sound buffer is added once for each note that uses it, at that
            // note's start.
            sequencer.addOutput(const_cast<AudioBuffer*>(sound), offset + notes[i].timeSegment.start, true, false);
        }
    }
    if (options.solfegeOverlay) {
        logTrace("[%lu] sequencing solfege overlay", log.id);
        for (int i = 0; i < notes.size(); ++i) {
            const NoteInfo& note = notes[i];
            // The solfege overlay tolerates a shorter syllable list and skips only the notes past
            // its end.
            if (note.note == Pitch::NONE || i >= model.solfegeSyllables.size())
                continue;
            QString syllable = model.solfegeSyllables[i];
            // A C in octave 2 sounds as "Do2" whatever syllable the key gave it.
            if (note.note == Pitch::C && note.octave == 2)
                syllable = QStringLiteral("Do2");
            if (syllable.isEmpty() || syllable.contains(QLatin1Char('?')))
                continue;
            const AudioBuffer* sound = solfegeSyllableSound(syllable);
            if (!sound) {
                logDebug("[%lu] no sound for solfege syllable \"%s\"; skipped", log.id, qPrintable(syllable));
                continue;
            }
            sequencer.addOutput(const_cast<AudioBuffer*>(sound), offset + note.timeSegment.start, true, false);
        }
    }
}

} // namespace

// Returns the offset where the notes begin: the given one, or that one plus a count-in. An empty
// model adds nothing and returns the offset unchanged.
double sequenceScore(AudioSequencer& sequencer, double offset, const ScoreModel& model,
                     const ScorePlaybackOptions& options, const Metronome& metronome, MidiSynth& renderer,
                     AudioSequencerMarkerEventListener* markers, const ScoreLogContext& log,
                     NoteRenderCache* cache)
{
    logTrace("[%lu] %s entered...", log.id, __func__);
    if (model.notes.isEmpty()) {
        logTrace("[%lu] score is empty; bailing out", log.id);
        return offset;
    }
    sequenceMetronome(sequencer, offset, model, options, metronome, log);
    // With playback off, only the metronome and the silence are added; there are no notes,
    // overlays or markers.
    if (!options.enabled) {
        sequencer.addSilence(model.duration, offset, true);
        return offset;
    }
    std::unique_ptr<AudioBuffer> notes;
    // A kept MIDI file is written again on purpose: only a removed one may come from the cache.
    const bool cacheable = cache && options.autoRemoveMidi;
    // Percussive notes sound the same under every program.
    const int program = options.percussive ? -1 : programOf(options);
    // Because the program is part of the key, a change of instrument renders again, while
    // percussive scores (-1) reuse their rendering under any instrument.
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(model.tempo).arg(options.percussive).arg(program).arg(model.gmn);
    if (cacheable && cache->notes && cache->key == key) {
        logTrace("[%lu] sequencing score (the last rendering)", log.id);
        // The cached buffer is copied, so the cache keeps its own after this copy is released to
        // the sequencer.
        notes = std::make_unique<AudioBuffer>(*cache->notes);
    } else {
        notes = renderNotes(model, options, program, renderer, log);
        if (notes && cacheable) {
            cache->notes = std::make_unique<AudioBuffer>(*notes);
            cache->key = key;
        }
    }
    // A failed rendering drops the notes and both overlays, but the markers are still added.
    if (notes) {
        sequencer.addOutput(notes.release(), offset, true, true);
        sequenceOverlays(sequencer, offset, model, options, log);
    }
    // A null listener means no markers; the -1 marker sits at the end of the score.
    if (markers) {
        for (int i = 0; i < model.notes.size(); ++i)
            sequencer.addMarker(markers, i, offset + model.notes[i].timeSegment.start, true);
        sequencer.addMarker(markers, -1, offset + model.duration, true);
    }
    return offset;
}

// ---------------------------------------------------------------------------------------------

// Hands every marker of a playing sequence to its player, on the player's thread.
class ScorePlayer::MarkerListener : public AudioSequencerMarkerEventListener {
public:
    explicit MarkerListener(ScorePlayer* player) : mp_player(player) {}
    void newMarker(int id, double position) override
    {
        logTrace("[%lu] %s(id=%d, position=%.02lf)", mp_player->m_scoreId, __func__, id, position);
        // Nudges the position 0.01 s forward, so a marker reported up to 10 ms before a note's
        // start still selects that note. The -1 end marker lands past the last note, and the index
        // stays as it was.
        mp_player->updateCurrentNote(position + 0.01);
    }

private:
    ScorePlayer* mp_player;
};

#define logPlayerEntry() logTrace("[%lu] %s entered...", m_scoreId, __func__)

// The sequencer runs at 44100 Hz in stereo; its finished signal runs the same cleanup as stop().
ScorePlayer::ScorePlayer(unsigned long scoreId, QObject* parent)
    : QObject(parent), m_scoreId(scoreId), mp_sequencer(std::make_unique<AudioSequencer>(44100, 2)),
      mp_markerListener(std::make_unique<MarkerListener>(this))
{
    connect(mp_sequencer.get(), &AudioSequencer::finished, this, &ScorePlayer::finish);
}

ScorePlayer::~ScorePlayer()
{
    // The sequencer is stopped directly, without finish(), so no signals are emitted during
    // destruction.
    if (m_playing)
        mp_sequencer->stop();
    restoreThreadPriority();
}

void ScorePlayer::sequence(AudioSequencer* sequencer, double offset, const ScoreModel& model,
                           const ScorePlaybackOptions& options, const Metronome& metronome)
{
    if (!sequencer)
        return;
    const ScoreLogContext log{m_scoreId, model.gmn};
    // The render cache is the player's own, so repeated plays of the same model reuse one
    // rendering.
    const double start =
        sequenceScore(*sequencer, offset, model, options, metronome, *MidiSynth::instance(), mp_markerListener.get(), log,
                      &m_renderCache);
    // An empty model leaves the start offset and the copied notes from the last sequence in place
    // for updateCurrentNote.
    if (!model.notes.isEmpty()) {
        m_startOffset = start;
        m_notes = model.notes;
    }
}

// Rebuilds the player's sequence from offset 0. The result is false for an empty model, while
// playing, when the sequencer cannot prepare, or when the prepared sequence has zero duration.
bool ScorePlayer::prepare(const ScoreModel& model, const ScorePlaybackOptions& options, const Metronome& metronome)
{
    logPlayerEntry();
    if (model.notes.isEmpty()) {
        logTrace("[%lu] score is empty; bailing out", m_scoreId);
        return false;
    }
    if (m_playing)
        return false;
    mp_sequencer->clear();
    sequence(mp_sequencer.get(), 0, model, options, metronome);
    if (mp_sequencer->prepare() != AudioSequencer::ResultOk)
        return false;
    return mp_sequencer->getDuration() != 0;
}

bool ScorePlayer::play(const ScoreModel& model, const ScorePlaybackOptions& options, const Metronome& metronome)
{
    logPlayerEntry();
    if (model.notes.isEmpty())
        logTrace("[%lu] score is empty; bailing out", m_scoreId);
    if (m_playing)
        return false;
    // A sequence that is already prepared is played as it is, even if `model` differs from the one
    // it was built from; only an empty sequencer prepares `model` here.
    if (mp_sequencer->getDuration() == 0 && !prepare(model, options, metronome))
        return false;
    logTrace("[%lu] beginning playback", m_scoreId);
    QThread* thread = QThread::currentThread();
    // The priority is saved only on the first raise, so restoreThreadPriority returns the thread
    // to its original priority.
    if (!m_priorityRaised) {
        m_savedPriority = thread->priority();
        m_priorityRaised = true;
    }
    thread->setPriority(QThread::TimeCriticalPriority);
    m_playing = true;
    emit playingChanged();
    if (mp_sequencer->play() != AudioSequencer::ResultOk) {
        logError("[%lu] the sequencer did not start", m_scoreId);
        // Resets the playing state, the priority and the sequence after a failed start.
        finish();
        return false;
    }
    return true;
}

void ScorePlayer::stop()
{
    logPlayerEntry();
    if (!m_playing)
        return;
    logTrace("[%lu] stopping playback", m_scoreId);
    mp_sequencer->stop();
    finish();
}

void ScorePlayer::restoreThreadPriority()
{
    if (!m_priorityRaised)
        return;
    m_priorityRaised = false;
    // A thread started outside Qt reports InheritPriority, which cannot be set back.
    QThread::currentThread()->setPriority(m_savedPriority == QThread::InheritPriority ? QThread::NormalPriority
                                                                                      : m_savedPriority);
}

// The m_playing check makes a second call (stop() followed by the finished signal) do nothing.
// stopped is emitted before the sequence is cleared, and playingChanged reports false last.
void ScorePlayer::finish()
{
    logPlayerEntry();
    if (!m_playing)
        return;
    logTrace("[%lu] cleaning up after playback completion", m_scoreId);
    m_currentNoteIndex = -1;
    emit currentNoteIndexChanged();
    emit stopped();
    mp_sequencer->clear();
    restoreThreadPriority();
    m_playing = false;
    emit playingChanged();
}

void ScorePlayer::updateCurrentNote(double position)
{
    if (!m_playing)
        return;
    // Works on m_notes, the copy taken in sequence(), so later changes to the model do not affect
    // it. Example: with a 2.4 s count-in, position 3.0 gives t = 0.6.
    const double t = position - m_startOffset;
    for (int i = 0; i < m_notes.size(); ++i) {
        const NoteInfo& n = m_notes[i];
        if (n.timeSegment.start <= t && t < n.timeSegment.end) {
            if (i != m_currentNoteIndex) {
                m_currentNoteIndex = i;
                emit currentNoteIndexChanged();
            }
            return;
        }
    }
}
