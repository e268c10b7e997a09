/*
 * Adds up absolute sample values on the audio thread and emits the scaled sum every kReportEvery
 * samples. start stops the capture before resetting the counters, so no callback runs while the
 * sum starts over.
 */
#include "InputLevelMeter.h"

#include "debug/Debugging.h"

#include <cstdlib>

TW_LOG_CHANNEL("tw-calibrator");

InputLevelMeter::InputLevelMeter(QObject* parent) : QObject(parent), m_capture(this) {}

InputLevelMeter::~InputLevelMeter()
{
    m_capture.stop();
}

void InputLevelMeter::start()
{
    logTrace("start");
    m_capture.stop(); // no callback runs while the sum starts over
    m_count = 0;
    m_accumulator = 0.0;
    (void)m_capture.start();
}

void InputLevelMeter::stop()
{
    logTrace("stop");
    m_capture.stop();
}

void InputLevelMeter::newSample(double, short sample)
{
    const uint64_t n = m_count++;
    // Example: samples 1 to 249 are summed, and sample 250 emits sum/250 and clears the sum. The
    // reporting sample itself is not added, and the very first sample emits 0.
    if (n % kReportEvery != 0) {
        m_accumulator += double(std::abs(int(sample))) / 32767.0;
        return;
    }
    emit newInputLevel(m_accumulator / double(kReportEvery));
    m_accumulator = 0.0;
}
