/*
 * Creates the singleton on first use and builds its four parts as its children: the level meter,
 * the latency calibrator, the voice range calibrator, and a pitch calibrator with a new microphone
 * detector of its own.
 */
#include "InputCalibrator.h"

#include "debug/Debugging.h"
#include "exercise/MicNoteInputSource.h"
#include "exercise/NoteInputManager.h"
#include "pitch/MicrophonePipeline.h"

TW_LOG_CHANNEL("tw-calibrator");

InputCalibrator* InputCalibrator::instance()
{
    static InputCalibrator* const calibrator = new InputCalibrator;
    return calibrator;
}

InputCalibrator::InputCalibrator()
    : mp_meter(new InputLevelMeter(this)),
      mp_calibrator(nullptr),
      mp_latency(new LatencyCalibrator(this)),
      mp_voiceRange(nullptr)
{
    // The pitch test hears with the microphone source's detector configuration.
    MicNoteInputSource* mic = NoteInputManager::instance()->micSource();
    // The detector kind is copied from the manager's microphone source when that source has a
    // detector; otherwise Tracker is used.
    const InputDetector kind = mic && mic->detector() ? microphoneInputDetector(*mic->detector()) : InputDetector::Tracker;
    mp_calibrator = new PitchCalibrator(createMicrophonePitchDetector(nullptr, kind), this);
    mp_voiceRange = new VoiceRangeCalibrator(this);
}
