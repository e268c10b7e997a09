#include "InputCalibrator.h"

#include "debug/Debugging.h"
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
      mp_latency(new LatencyCalibrator(this))
{
    // The pitch test hears with the microphone source's detector configuration.
    (void)NoteInputManager::instance();
    mp_calibrator = new PitchCalibrator(createMicrophonePitchDetector(), this);
}
