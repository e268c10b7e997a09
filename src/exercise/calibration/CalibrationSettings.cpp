/*
 * Keeps one process-wide writer in a function-local static. write forwards the name and value to
 * it when one is set; otherwise it only logs them and returns false.
 */
#include "CalibrationSettings.h"

#include "debug/Debugging.h"

TW_LOG_CHANNEL("tw-calibrator");

namespace calibrationsettings {

namespace {
Writer& writer()
{
    static Writer w;
    return w;
}
} // namespace

void setWriter(Writer w) { writer() = std::move(w); }

bool write(const QString& name, const QVariant& value)
{
    if (!writer()) {
        logWarn("no settings to store %s = %s in", qPrintable(name), qPrintable(value.toString()));
        return false;
    }
    writer()(name, value);
    return true;
}

} // namespace calibrationsettings
