// A source of note events for a NoteInput: the microphone or the computer keyboard.
#pragma once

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

public slots:
    virtual void start() = 0;
    virtual void stop() = 0;

private:
    const QString m_name;
    std::atomic<NoteInput*> mp_input{nullptr};
};
