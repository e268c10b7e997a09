// Plays an audio file for a page (a spoken instruction, a recorded example) through the shared
// audio player, holding the interaction lock while it plays. Every page that declares one gets
// its own proxy; all of them share the one player, so a new playback stops the one before.
#pragma once

#include <QObject>
#include <QString>

class MediaProxy : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(int duration READ duration NOTIFY durationChanged)
public:
    explicit MediaProxy(QObject* parent = nullptr);
    ~MediaProxy() override;

    bool playing() const { return m_playing; }
    int duration() const { return m_duration; }

public slots:
    void playFile(const QString& path, double offset = 0.0, double duration = 0.0);
    void stop();
    void finished();

signals:
    void playingChanged();
    void durationChanged();

private slots:
    // The player's end of playback. Stopping a stream reports its end from the audio side, so
    // it can arrive after the next playback has started; such a late end is not this one's.
    void onPlayFinished();

private:
    bool m_playing = false;
    int m_duration = 0;
    bool m_holdsLock = false;
};
