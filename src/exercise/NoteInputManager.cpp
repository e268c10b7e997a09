/*
 * Builds the note sources and the three exercise inputs as children of a singleton that is created
 * on first use and never deleted. initialize wires them together: the microphone feeds all three
 * inputs and the keyboard feeds only clapping. The name and type lookups return these fixed
 * members or null. selectSource combines both name lookups with NoteInput::setActiveSource.
 */
#include "exercise/NoteInputManager.h"

#include "debug/Debugging.h"
#include "exercise/KeyboardNoteInputSource.h"
#include "exercise/MicNoteInputSource.h"
#include "exercise/NoteInput.h"
#include "pitch/MicrophonePipeline.h"

TW_LOG_CHANNEL("tw-notein");

NoteInputManager* NoteInputManager::instance()
{
    // A function-local static, so it is built on the first call with initialization the language
    // makes thread-safe, and it is never deleted.
    static NoteInputManager* manager = new NoteInputManager;
    return manager;
}

NoteInputManager::NoteInputManager()
{
    // The microphone source gets its own pitch detector; every source and input is parented to the
    // manager.
    mp_mic = new MicNoteInputSource(createMicrophonePitchDetector(), this);
    mp_keyboard = new KeyboardNoteInputSource(this);
    mp_clapping = new NoteInput(this);
    mp_playing = new NoteInput(this);
    mp_singing = new NoteInput(this);
}

void NoteInputManager::initialize()
{
    logEntry();
    // Later calls return at once, so each source is registered with each input only once.
    if (m_initialized)
        return;
    m_initialized = true;
    // The microphone registers first with every input, so it becomes each input's initial active
    // source.
    mp_clapping->registerSource(mp_mic);
    mp_clapping->registerSource(mp_keyboard);
    mp_playing->registerSource(mp_mic);
    mp_singing->registerSource(mp_mic);
}

NoteInput* NoteInputManager::input(const QString& name) const
{
    if (name == QLatin1String("clapping"))
        return mp_clapping;
    if (name == QLatin1String("playing"))
        return mp_playing;
    if (name == QLatin1String("singing"))
        return mp_singing;
    return nullptr;
}

NoteInputSource* NoteInputManager::source(const QString& name) const
{
    if (name == QLatin1String("mic"))
        return mp_mic;
    if (name == QLatin1String("keyboard"))
        return mp_keyboard;
    return nullptr;
}

NoteInputSource* NoteInputManager::sourceByType(int type) const
{
    // SourceMidi, a combination of flags, and any other value all give null.
    switch (type) {
    case SourceMic: return mp_mic;
    case SourceKeyboard: return mp_keyboard;
    default: return nullptr;
    }
}

bool NoteInputManager::selectSource(const QString& inputName, const QString& sourceName)
{
    NoteInput* in = input(inputName);
    if (!in) {
        logWarn("no input named \"%s\"", qPrintable(inputName));
        return false;
    }
    NoteInputSource* src = source(sourceName);
    if (!src) {
        logWarn("no input source named \"%s\" for \"%s\"; keeping %s", qPrintable(sourceName), qPrintable(inputName),
                in->activeSource() ? qPrintable(in->activeSource()->name()) : "none");
        return false;
    }
    // Even with both names known, setActiveSource still refuses a source that is not registered
    // with that input, such as keyboard for singing.
    return in->setActiveSource(src);
}
