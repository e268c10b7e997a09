#include "facades/MediaProxy.h"

#include "audio/AudioPlayer.h"
#include "debug/Debugging.h"
#include "score/QmlGlobals.h"

TW_LOG_CHANNEL("tw-mproxy");

MediaProxy::MediaProxy(QObject* parent) : QObject(parent) {}

MediaProxy::~MediaProxy()
{
    // A page that goes away while its file plays must not leave the program locked.
    if (m_playing)
        finished();
}

void MediaProxy::playFile(const QString& path, double offset, double duration)
{
    logDebug("playing %s (offset=%lf, duration=%lf)", qPrintable(path), offset, duration);
    AudioPlayer* player = AudioPlayer::instance();
    if (player->sequencer().isPlaying())
        player->stop();

    m_playing = true;
    emit playingChanged();

    connect(player, &AudioPlayer::playFinished, this, &MediaProxy::finished, Qt::UniqueConnection);
    if (player->prepare(path, offset, duration) == AudioPlayer::ResultOk) {
        QmlGlobals::instance()->pushLock();
        m_holdsLock = true;
        if (player->playFile(path, offset, duration) == AudioPlayer::ResultOk)
            return; // finished() follows the end of playback
    }
    finished();
}

void MediaProxy::stop()
{
    logEntry();
    AudioPlayer::instance()->stop();
}

void MediaProxy::finished()
{
    if (!m_playing)
        return;
    m_playing = false;
    logTrace("emitting signal (playing=false)");
    emit playingChanged();
    if (m_holdsLock) {
        m_holdsLock = false;
        QmlGlobals::instance()->popLock();
    }
    disconnect(AudioPlayer::instance(), &AudioPlayer::playFinished, this, &MediaProxy::finished);
}
