/*
 * Reads a file into an owned buffer, lays it out at time 0 on its own sequencer, and starts or
 * stops playback. The sequencer's finished() is re-emitted as playFinished().
 */
#include "audio/AudioPlayer.h"

#include "audio/AudioFormats.h"
#include "debug/Debugging.h"

TW_LOG_CHANNEL("audio-ap");

AudioPlayer* AudioPlayer::instance()
{
    static AudioPlayer* player = new AudioPlayer;
    return player;
}

// The sequencer runs at 44100 Hz in stereo, the only channel count it accepts. With
// AutoConnection, a finished() emitted on the audio thread reaches this object through its event
// loop.
AudioPlayer::AudioPlayer(QObject* parent) : QObject(parent), m_sequencer(44100, 2)
{
    connect(&m_sequencer, &AudioSequencer::finished, this, &AudioPlayer::finished, Qt::AutoConnection);
}

int AudioPlayer::prepare(const QString& url, double offset, double duration)
{
    logEntry();
    AudioBuffer* buffer = nullptr;
    const int status = AudioFormats::read(&buffer, url, AudioFormats::FormatAuto, offset, duration);
    if (status != AudioFormats::StatusSuccess) {
        logError("failed to play %s (afStatus=%d)", qPrintable(url), status);
        return ResultFailed;
    }
    logDebug("playing %s", qPrintable(url));
    // Clearing first drops any previous file, so the new buffer, owned by its region, is the only
    // output.
    m_sequencer.clear();
    m_sequencer.addOutput(buffer, 0.0, true, true);
    if (m_sequencer.prepare() != AudioSequencer::ResultOk)
        return ResultFailed;
    return ResultOk;
}

int AudioPlayer::playFile(const QString& url, double offset, double duration)
{
    logEntry();
    // Only a sequencer holding nothing has a duration of 0: clear() leaves it so, and prepare()
    // adds 0.1 s. A timeline that is already prepared is therefore played as it is.
    if (m_sequencer.getDuration() == 0.0) {
        const int rc = prepare(url, offset, duration);
        if (rc != ResultOk)
            return rc;
    }
    // A stream that cannot be opened is logged by the sequencer, which ends the run at once:
    // the caller hears of the end through playFinished() as after any playback.
    if (m_sequencer.play() != AudioSequencer::ResultOk)
        logDebug("playback of %s ended at once", qPrintable(url));
    return ResultOk;
}

void AudioPlayer::stop()
{
    logEntry();
    // Passing false makes the sequencer take its own lock.
    if (m_sequencer.isPlaying())
        m_sequencer.stop(false);
}

void AudioPlayer::finished()
{
    logTrace("finished");
    emit playFinished();
}
