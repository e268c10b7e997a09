// Key taps as note onsets without pitch, timed by the input's clock.
#pragma once

#include "exercise/NoteInputSource.h"

class QKeyEvent;

class KeyboardNoteInputSource : public NoteInputSource {
    Q_OBJECT
public:
    explicit KeyboardNoteInputSource(QObject* parent = nullptr);

public slots:
    void start() override {}
    void stop() override {}
    // The event is not looked at; callers may pass none.
    void onKeyPress(QKeyEvent* e = nullptr);
};
