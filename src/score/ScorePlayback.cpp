// Sequencing a score into audio and playing it.
#include "score/Score.h"

#include "audio/AudioBuffer.h"
#include "audio/AudioSequencer.h"
#include "debug/Debugging.h"
#include "notation/GmnParser.h"
#include "notation/MidiExport.h"
#include "score/MidiSynth.h"
#include "score/QmlGlobals.h"
#include "score/ScoreMarkerListener.h"

#include <QDir>
#include <QTemporaryFile>

TW_LOG_CHANNEL("score");

#define logScoreEntry() logTrace("[%lu] %s entered...", id(), __func__)

// Lays the score out on the sequencer from `offset` seconds: the metronome count-in (which moves
// `offset` forward), the metronome overlay, then either silence or the rendered notes with their
// syllable overlays, and finally the note markers. m_startOffset keeps where the notes begin, so
// updateCurrentNote can turn sequencer positions back into note times.
void Score::sequence(AudioSequencer* sequencer, double offset)
{
    logScoreEntry();
    // An empty note list adds nothing to the sequencer and leaves m_startOffset as it was.
    if (m_noteInfoList.isEmpty()) {
        logTrace("[%lu] score is empty; bailing out", m_id);
        return;
    }
    if (!sequencer)
        return;
    // A tempo of 0 or below gives 0 seconds per quarter, so every metronome beat falls on the same
    // time. The factor 4 below reads beat.length in whole notes: at tempo 120 a quarter beat
    // (0.25) lasts 0.5 * 0.25 * 4 = 0.5 s.
    const double secondsPerQuarter = m_tempo > 0 ? 60.0 / m_tempo : 0.0;
    if (m_metronomeCountIn || m_metronomeScore) {
        if (m_measuresList.isEmpty()) {
            // The text asks for a metronome but its measures could not be analysed (a bad meter):
            // the notes play without it.
            logError("[%lu] no measures to place the metronome on; playing without it", m_id);
        } else {
            logTrace("[%lu] sequencing metronome count-in", m_id);
            if (m_metronomeCountIn) {
                // The count-in plays the first measure's beats once and pushes `offset` past them,
                // so the notes, overlays and markers below all start after it. For example, four
                // quarter beats at tempo 100 add 4 * 0.6 = 2.4 s.
                for (const BeatInfo& beat : m_measuresList.first().beatList) {
                    mp_metronome->sequenceBeat(sequencer, beat.index, offset);
                    offset += secondsPerQuarter * beat.length * 4;
                }
            }
            logTrace("[%lu] sequencing metronome overlay", m_id);
            if (m_metronomeScore) {
                // The overlay keeps its own clock from `offset` and leaves `offset` alone, so its
                // first beat sounds with the first note.
                double t = offset;
                for (const MeasureInfo& measure : m_measuresList) {
                    for (const BeatInfo& beat : measure.beatList) {
                        mp_metronome->sequenceBeat(sequencer, beat.index, t);
                        t += secondsPerQuarter * beat.length * 4;
                    }
                }
            }
        }
    }

    // With playback off, the score still takes its duration as silence, but no markers are added,
    // so the current note never moves.
    if (!m_playbackEnabled) {
        sequencer->addSilence(m_duration, offset, true);
        m_startOffset = offset;
        return;
    }

    // Stereo, 16-bit, 44100 Hz; filled either from the cached rendering or by the synthesizer
    // below.
    auto buffer = std::make_unique<AudioBuffer>(2, AudioBuffer::SampleFormatInt16, 44100);
    // The same music again (a question played, then played under the learner's answer) is a copy
    // of the last rendering.
    const QString renderKey = QStringLiteral("%1|%2|%3").arg(m_tempo).arg(m_playbackPercussive).arg(m_gmnCode);
    int rc = 0;
    QString midiName;
    // The cache is used only while MIDI files are removed; with kept files every call writes a new
    // file.
    if (m_autoRemoveMidi && mp_renderCache && m_renderKey == renderKey) {
        logTrace("[%lu] sequencing score (the last rendering)", m_id);
        *buffer = *mp_renderCache;
    } else {
        QTemporaryFile midiFile(QDir::tempPath() + QStringLiteral("/kelvora_tw_score.XXXXXX.midi"));
        midiFile.setAutoRemove(m_autoRemoveMidi);
        bool written = false;
        if (!midiFile.open()) {
            logError("[%lu] could not create a temporary midi file in %s", m_id, qPrintable(QDir::tempPath()));
        } else {
            gmn::ArScorePtr ar = arScore();
            if (m_playbackPercussive) {
                // Percussive notes become key 39 (hand clap) on the percussion channel.
                QString text = m_gmnCode;
                text.replace(QStringLiteral("a1"), QStringLiteral("d#-1"));
                const gmn::ParseResult parsed = gmn::parseGmn(text);
                ar = parsed.score;
                // When the replaced text does not parse, no MIDI file is written, rc becomes
                // RC_FAILED, and the notes stay silent while the markers are still added.
                if (!ar)
                    logError("[%lu] percussive text does not parse (%s)", m_id, qPrintable(parsed.error.toString()));
            }
            if (ar) {
                gmn::MidiParams params;
                params.tempo = m_tempo;
                // 960 ticks per quarter; channel 9 is the General MIDI percussion channel (channel
                // 10 counted from one).
                params.ticks = 960;
                params.channel = m_playbackPercussive ? 9 : 0;
                QString error;
                const QString name = midiFile.fileName();
                // Closing does not delete a QTemporaryFile, so the name stays valid for
                // writeMidiFile to open.
                midiFile.close();
                written = gmn::writeMidiFile(*ar, name, params, &error);
                if (!written)
                    logError("[%lu] could not write midi file %s (%s)", m_id, qPrintable(name), qPrintable(error));
                else
                    logTrace("[%lu] wrote midi file %s", m_id, qPrintable(name));
            }
        }

        logTrace("[%lu] sequencing score", m_id);
        // Every earlier failure maps to RC_FAILED, so one check below covers them all; 0 means a
        // rendering.
        rc = written ? MidiSynth::instance()->renderToAudioBuffer(midiFile.fileName(), buffer.get())
                     : static_cast<int>(MidiSynth::RC_FAILED);
        midiName = midiFile.fileName();
        // Only a successful rendering is cached, and as a copy, so the cache keeps its own buffer
        // after `buffer` is given to the sequencer.
        if (rc == 0 && m_autoRemoveMidi) {
            mp_renderCache = std::make_unique<AudioBuffer>(*buffer);
            m_renderKey = renderKey;
        }
    }
    if (rc != 0) {
        logError("[%lu] failed to render midi file %s", m_id, qPrintable(midiName));
    } else {
        // release() stops this function from deleting the buffer once it is passed to the
        // sequencer.
        sequencer->addOutput(buffer.release(), offset, true, true);

        // The counting overlay plays only with one syllable per note; a shorter list (the
        // syllables stop at the first note outside the measures) drops the whole overlay. Rests
        // and empty or "?" syllables stay silent.
        if (m_playbackRhythmSyllables && m_countingSyllables.size() == m_noteInfoList.size()) {
            logTrace("[%lu] sequencing counting overlay", m_id);
            for (int i = 0; i < m_noteInfoList.size(); ++i) {
                const QString& syllable = m_countingSyllables[i];
                if (m_noteInfoList[i].note == Pitch::NONE || syllable.isEmpty() || syllable.contains(QLatin1Char('?')))
                    continue;
                const AudioBuffer* sound = countingSound(syllable);
                if (!sound) {
                    logDebug("[%lu] no sound for counting syllable \"%s\"; skipped", m_id, qPrintable(syllable));
                    continue;
                }
                sequencer->addOutput(const_cast<AudioBuffer*>(sound), offset + m_noteInfoList[i].timeSegment.start,
                                     true, false);
            }
        }
        // Unlike the counting overlay, this runs with a shorter syllable list and skips only the
        // notes past its end.
        if (m_playbackSolfegeSyllables) {
            logTrace("[%lu] sequencing solfege overlay", m_id);
            for (int i = 0; i < m_noteInfoList.size(); ++i) {
                const NoteInfo& note = m_noteInfoList[i];
                if (note.note == Pitch::NONE || i >= m_solfegeSyllables.size())
                    continue;
                QString syllable = m_solfegeSyllables[i];
                // A C in octave 2 sounds as "Do2" whatever syllable the key gave it.
                if (note.note == Pitch::C && note.octave == 2)
                    syllable = QStringLiteral("Do2");
                if (syllable.isEmpty() || syllable.contains(QLatin1Char('?')))
                    continue;
                const AudioBuffer* sound = solfegeSound(syllable);
                if (!sound) {
                    logDebug("[%lu] no sound for solfege syllable \"%s\"; skipped", m_id, qPrintable(syllable));
                    continue;
                }
                sequencer->addOutput(const_cast<AudioBuffer*>(sound), offset + note.timeSegment.start, true, false);
            }
        }
    }

    // Marker i sits at the start of note i and marker -1 at the end of the score; they are added
    // even when rendering failed.
    for (int i = 0; i < m_noteInfoList.size(); ++i)
        sequencer->addMarker(mp_markerListener.get(), i, offset + m_noteInfoList[i].timeSegment.start, true);
    sequencer->addMarker(mp_markerListener.get(), -1, offset + m_duration, true);
    m_startOffset = offset;
}

// Rebuilds the sequence from offset 0 in the score's own sequencer. The result is false for an
// empty score, while playing, when the sequencer cannot prepare, or when the prepared sequence has
// zero duration.
bool Score::prepare()
{
    logScoreEntry();
    if (m_noteInfoList.isEmpty()) {
        logTrace("[%lu] score is empty; bailing out", m_id);
        return false;
    }
    if (m_playing)
        return false;
    mp_sequencer->clear();
    sequence(mp_sequencer.get(), 0);
    if (mp_sequencer->prepare() != AudioSequencer::ResultOk)
        return false;
    return mp_sequencer->getDuration() != 0;
}

bool Score::play()
{
    logScoreEntry();
    // An empty score only logs here; with nothing prepared, prepare() returns false below.
    if (m_noteInfoList.isEmpty())
        logTrace("[%lu] score is empty; bailing out", m_id);
    if (m_playing)
        return false;
    // A sequence that is already prepared, shown by a non-zero duration, is played as it is.
    if (mp_sequencer->getDuration() == 0 && !prepare())
        return false;
    logTrace("[%lu] beginning playback", m_id);
    QThread* thread = QThread::currentThread();
    // The priority is saved only on the first raise, so repeated raises still restore the thread's
    // original one.
    if (!m_priorityRaised) {
        m_savedPriority = thread->priority();
        m_priorityRaised = true;
    }
    thread->setPriority(QThread::TimeCriticalPriority);
    m_playing = true;
    emit playingChanged();
    if (mp_sequencer->play() != AudioSequencer::ResultOk) {
        logError("[%lu] the sequencer did not start", m_id);
        // Undoes m_playing, the priority and the sequence, and runs onStopped.
        onPlaybackFinished();
        return false;
    }
    return true;
}

// Does nothing when not playing; the cleanup is onPlaybackFinished's.
void Score::stop()
{
    logScoreEntry();
    if (!m_playing)
        return;
    logTrace("[%lu] stopping playback", m_id);
    mp_sequencer->stop();
    onPlaybackFinished();
}

void Score::restoreThreadPriority()
{
    if (!m_priorityRaised)
        return;
    m_priorityRaised = false;
    // A thread started outside Qt reports InheritPriority, which cannot be set back.
    QThread::currentThread()->setPriority(m_savedPriority == QThread::InheritPriority ? QThread::NormalPriority
                                                                                      : m_savedPriority);
}

// The m_playing check makes repeated calls harmless. The order matters: the current note is reset
// and onStopped runs before the sequencer is cleared, and playingChanged reports false only after
// every other step.
void Score::onPlaybackFinished()
{
    logScoreEntry();
    if (!m_playing)
        return;
    logTrace("[%lu] cleaning up after playback completion", m_id);
    m_currentNoteIndex = -1;
    emit currentNoteIndexChanged();
    onStopped();
    mp_sequencer->clear();
    restoreThreadPriority();
    m_playing = false;
    emit playingChanged();
}

void Score::updateCurrentNote(double position)
{
    if (!m_playing)
        return;
    // Converts a sequencer position to score time: with a 2.4 s count-in, position 3.0 gives t =
    // 0.6. A t in a gap or past the last note keeps the previous index.
    const double t = position - m_startOffset;
    for (int i = 0; i < m_noteInfoList.size(); ++i) {
        const NoteInfo& n = m_noteInfoList[i];
        if (n.timeSegment.start <= t && t < n.timeSegment.end) {
            if (i != m_currentNoteIndex) {
                m_currentNoteIndex = i;
                emit currentNoteIndexChanged();
            }
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------

namespace {
// Log channel for the proxy's own lines, apart from the score's "score" channel.
const char* const kProxyChannel = "tw-sproxy";
}
#define logProxy(level, ...) debugLog((level), kProxyChannel, __func__, __FILE__, __LINE__, __VA_ARGS__)

ScoreProxy::~ScoreProxy()
{
    // A proxy destroyed in the middle of its playback must not leave the interface locked.
    if (m_holdsLock) {
        m_holdsLock = false;
        QmlGlobals::instance()->popLock();
    }
}

// The interface lock is taken before the attempt. When Score::play fails after starting,
// onPlaybackFinished has already called onStopped and released it, so m_holdsLock guards against
// popping it twice.
bool ScoreProxy::play()
{
    if (playing())
        return false;
    logProxy(LOG_DEBUG_LEVEL, "attempting to begin playback");
    QmlGlobals::instance()->pushLock();
    m_holdsLock = true;
    if (!Score::play()) {
        logProxy(LOG_DEBUG_LEVEL, "failed to play score");
        if (m_holdsLock) {
            m_holdsLock = false;
            QmlGlobals::instance()->popLock();
        }
        return false;
    }
    return true;
}

void ScoreProxy::stop()
{
    if (!playing())
        return;
    logProxy(LOG_DEBUG_LEVEL, "attempting to stop playback");
    Score::stop();
}

// Called from onPlaybackFinished, whether playback ended, was stopped or failed to start; the lock
// is released at most once.
void ScoreProxy::onStopped()
{
    logProxy(LOG_DEBUG_LEVEL, "playback stopped");
    if (m_holdsLock) {
        m_holdsLock = false;
        QmlGlobals::instance()->popLock();
    }
}
