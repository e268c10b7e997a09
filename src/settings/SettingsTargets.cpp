#include "SettingsTargets.h"

#include "debug/Debugging.h"

TW_LOG_CHANNEL("tw-settings");

namespace settingtargets {

void applyMicNoiseFloor(double value) { logDebug("microphone noise floor %f", value); }
void applyMicPeakAmplitude(double value) { logDebug("microphone peak amplitude %f", value); }

bool selectInputSource(const QString& mode, const QString& source)
{
    logDebug("input %s starts with %s", qPrintable(mode), qPrintable(source));
    return true;
}

void applyDetector(const QString& name) { logDebug("microphone detector %s", qPrintable(name)); }
void applyInputLatency(double ms) { logDebug("input round trip %f ms", ms); }
void applyTapLatency(double ms) { logDebug("tap latency %f ms", ms); }

} // namespace settingtargets
