// A source of note events for a NoteInput: the microphone or the computer keyboard.
#pragma once

#include "audio/Audio.h"

#include <QObject>
#include <QString>
#include <atomic>

class NoteInput;

class NoteInputSource : public QObject {
    Q_OBJECT
public:
    explicit NoteInputSource(const QString& name, QObject* parent = nullptr) : QObject(parent), m_name(name) {}

    QString name() const { return m_name; }
    // The input this source reports to; null while it is not started.
    NoteInput* input() const { return mp_input.load(); }
    void setInput(NoteInput* input) { mp_input.store(input); }

    // How late this source's events come (s); the input takes it off every event time. With
    // `lessReported` it is a measured round trip, which includes the latencies PortAudio reports
    // for the stream; the sequencer's timeline allows for those already, so only the rest is
    // taken off. Without, it is a latency of the source itself (0 unless set by hand).
    void setLatency(double seconds, bool lessReported = false)
    {
        m_latency.store(seconds);
        m_lessReported.store(lessReported);
    }
    // How much later than the reported latencies say the current stream's input lies on its
    // timeline (s): the stream's own round trip less the reported latencies. It is taken off
    // every event time, measured round trip or not (a measured one had its own stream's taken
    // off): it changes from one stream to the next, by up to half a second at a stream's start.
    void setStreamExcess(double seconds) { m_streamExcess.store(seconds); }
    double latency() const
    {
        if (!m_lessReported.load())
            return m_latency.load() + m_streamExcess.load();
        return m_latency.load() - Audio::lastReportedLatency() + m_streamExcess.load();
    }

public slots:
    virtual void start() = 0;
    virtual void stop() = 0;

private:
    const QString m_name;
    std::atomic<NoteInput*> mp_input{nullptr};
    std::atomic<double> m_latency{0.0};
    std::atomic<bool> m_lessReported{false};
    std::atomic<double> m_streamExcess{0.0};
};
