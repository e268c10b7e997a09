// The process-wide holder of the settings page's input level meter, microphone calibrator and
// latency measurements, published to the pages as runtime.calibration.
#pragma once

#include "InputLevelMeter.h"
#include "LatencyCalibrator.h"
#include "PitchCalibrator.h"
#include "VoiceRangeCalibrator.h"

#include <QObject>

class InputCalibrator : public QObject {
    Q_OBJECT
    Q_PROPERTY(InputLevelMeter* inputLevelMeter READ inputLevelMeter CONSTANT)
    Q_PROPERTY(PitchCalibrator* calibrator READ calibrator CONSTANT)
    Q_PROPERTY(LatencyCalibrator* latency READ latency CONSTANT)
    Q_PROPERTY(VoiceRangeCalibrator* voiceRange READ voiceRange CONSTANT)
public:
    // Created on first use (after the note input manager, whose microphone detector the
    // calibrator's pitch test copies), never destroyed.
    static InputCalibrator* instance();

    InputLevelMeter* inputLevelMeter() const { return mp_meter; }
    PitchCalibrator* calibrator() const { return mp_calibrator; }
    LatencyCalibrator* latency() const { return mp_latency; }
    VoiceRangeCalibrator* voiceRange() const { return mp_voiceRange; }

private:
    InputCalibrator();
    ~InputCalibrator() override = default;

    InputLevelMeter* mp_meter;
    PitchCalibrator* mp_calibrator;
    LatencyCalibrator* mp_latency;
    VoiceRangeCalibrator* mp_voiceRange;
};
