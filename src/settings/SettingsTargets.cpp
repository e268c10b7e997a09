/*
 * Carries input settings to the objects they tune. Each function looks up its target through the
 * note input manager singleton at the moment it is called, and forwards the value only when that
 * target exists. A setting applied while the microphone or keyboard source is absent is therefore
 * dropped rather than kept. Microphone values go to the pitch detector of the manager's microphone
 * source, and latencies arrive in milliseconds and are passed on in seconds.
 */
#include "SettingsTargets.h"

#include "debug/Debugging.h"
#include "exercise/ImitationQuestionEngine.h"
#include "exercise/KeyboardNoteInputSource.h"
#include "exercise/MicNoteInputSource.h"
#include "exercise/NoteInputManager.h"
#include "pitch/MicrophonePipeline.h"
#include "score/PlaybackInstrument.h"

TW_LOG_CHANNEL("tw-settings");

namespace settingtargets {

namespace {

// Goes from the manager to its microphone source and then to that source's detector. A missing
// link at either step yields null, and each caller here treats null as nothing to apply.
PitchDetector* micDetector()
{
    MicNoteInputSource* mic = NoteInputManager::instance()->micSource();
    return mic ? mic->detector() : nullptr;
}

} // namespace

void applyMicNoiseFloor(double value)
{
    if (PitchDetector* detector = micDetector())
        detector->setNoiseFloor(value);
}

void applyMicPeakAmplitude(double value)
{
    if (PitchDetector* detector = micDetector())
        detector->setPeakAmplitude(value);
}

bool selectInputSource(const QString& mode, const QString& source)
{
    // Only the three exercise kinds are accepted. Any other mode trips the debug assertion and,
    // where assertions do not stop the program, returns false without asking the manager.
    const bool known = mode == QLatin1String("clapping") || mode == QLatin1String("playing") || mode == QLatin1String("singing");
    TW_ASSERT(known);
    if (!known)
        return false;
    // An input default naming a source the input does not hold keeps the active source; the
    // manager warns.
    return NoteInputManager::instance()->selectSource(mode, source);
}

void applyDetector(const QString& name)
{
    // Tracker is only the starting value of the out parameter; an unknown name returns before it
    // is read.
    InputDetector kind = InputDetector::Tracker;
    if (!inputDetectorFromName(name.toStdString(), &kind)) {
        logWarn("unknown input detector \"%s\"", qPrintable(name));
        return;
    }
    PitchDetector* detector = micDetector();
    // A detector that already runs the requested kind is left as it is, so reapplying the same
    // setting neither logs nor reconfigures.
    if (!detector || microphoneInputDetector(*detector) == kind)
        return;
    logInfo("microphone detector: %s", inputDetectorName(kind));
    configureMicrophonePitchDetector(*detector, kind);
}

void applyInputLatency(double ms)
{
    // 0 is "not measured": no correction, rather than the stream's reported latency taken off.
    if (MicNoteInputSource* mic = NoteInputManager::instance()->micSource())
        mic->setLatency(ms / 1000.0, ms != 0.0);
}

void applyTapLatency(double ms)
{
    if (KeyboardNoteInputSource* keyboard = NoteInputManager::instance()->keyboardSource())
        keyboard->setLatency(ms / 1000.0);
}

void applyPlaybackInstrument(int program)
{
    (void)playbackinstrument::setProgram(program); // the setting has checked the range
}

void applyVoiceRange(int low, int high)
{
    ImitationQuestionEngine::setVoiceRange(music::VoiceRange{low, high});
}

} // namespace settingtargets
