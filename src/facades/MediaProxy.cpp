#include "facades/MediaProxy.h"

#include "audio/AudioPlayer.h"
#include "debug/Debugging.h"
#include "score/QmlGlobals.h"

#include <QPointer>

TW_LOG_CHANNEL("tw-mproxy");

namespace {

// The proxy whose file the shared player plays (or played last).
QPointer<MediaProxy>& owner()
{
    static QPointer<MediaProxy> s_owner;
    return s_owner;
}

} // namespace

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
    // The playback before this one is over now, whichever proxy started it, even if the player
    // reports its end only later.
    if (MediaProxy* previous = owner())
        previous->finished();
    owner() = this;

    m_playing = true;
    emit playingChanged();

    connect(player, &AudioPlayer::playFinished, this, &MediaProxy::onPlayFinished, Qt::UniqueConnection);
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
    disconnect(AudioPlayer::instance(), &AudioPlayer::playFinished, this, &MediaProxy::onPlayFinished);
}

void MediaProxy::onPlayFinished()
{
    if (AudioPlayer::instance()->sequencer().isPlaying()) {
        logDebug("end of an earlier playback; still playing");
        return;
    }
    finished();
}
