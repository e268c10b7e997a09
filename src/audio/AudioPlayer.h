// Plays one audio file (Ogg Vorbis, from the course content or the resources) from an optional
// offset for an optional duration, over its own sequencer, and announces the end of playback.
#pragma once

#include "audio/AudioSequencer.h"

#include <QObject>
#include <QString>

class AudioPlayer : public QObject {
    Q_OBJECT
public:
    enum { ResultOk = 0,
           ResultFailed = 4 };

    // The process-wide player, created on first use and never destroyed.
    static AudioPlayer* instance();

    explicit AudioPlayer(QObject* parent = nullptr);

    // Reads the file and lays it out as the only output region; 4 when it cannot be read.
    [[nodiscard]] int prepare(const QString& url, double offset = 0.0, double duration = 0.0);
    // Plays what is prepared, preparing first when nothing is.
    [[nodiscard]] int playFile(const QString& url, double offset = 0.0, double duration = 0.0);
    void stop();

    AudioSequencer& sequencer() { return m_sequencer; }

public slots:
    void finished();

signals:
    void playFinished();

private:
    AudioSequencer m_sequencer;
};
