// The process-wide owner of the note sources and of one NoteInput per kind of exercise:
// "clapping" (microphone and keyboard), "playing" and "singing" (microphone).
#pragma once

#include <QObject>
#include <QString>

class KeyboardNoteInputSource;
class MicNoteInputSource;
class NoteInput;
class NoteInputSource;

class NoteInputManager : public QObject {
    Q_OBJECT
public:
    // Source type flags.
    enum { SourceMic = 2,
           SourceKeyboard = 4,
           SourceMidi = 16 };

    static NoteInputManager* instance();

    // Registers the sources with the inputs; once, at start-up after the audio layer.
    void initialize();
    bool isInitialized() const { return m_initialized; }

    NoteInput* clappingInput() const { return mp_clapping; }
    NoteInput* playingInput() const { return mp_playing; }
    NoteInput* singingInput() const { return mp_singing; }
    // "clapping", "playing" or "singing"; null for any other name.
    NoteInput* input(const QString& name) const;

    MicNoteInputSource* micSource() const { return mp_mic; }
    KeyboardNoteInputSource* keyboardSource() const { return mp_keyboard; }
    // "mic" or "keyboard"; null for "midi" (there is no such source) and any other name.
    NoteInputSource* source(const QString& name) const;
    // SourceMic or SourceKeyboard; null otherwise.
    NoteInputSource* sourceByType(int type) const;

    // Makes source `sourceName` the active one of input `inputName`. An unknown input or source
    // (or "midi") leaves everything as it was, with a warning; false then.
    bool selectSource(const QString& inputName, const QString& sourceName);

private:
    NoteInputManager();
    ~NoteInputManager() override = default; // lives until the process ends

    bool m_initialized = false;
    MicNoteInputSource* mp_mic = nullptr;
    KeyboardNoteInputSource* mp_keyboard = nullptr;
    NoteInput* mp_clapping = nullptr;
    NoteInput* mp_playing = nullptr;
    NoteInput* mp_singing = nullptr;
};
