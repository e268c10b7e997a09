// Where calibration results are stored. The settings object sits above the exercises, so it
// installs a writer here when it is created; until then results are only logged.
#pragma once

#include <QString>
#include <QVariant>

#include <functional>

namespace calibrationsettings {

// Writes one setting by its property name ("input_mic_peak_amplitude", "input_latency_ms", ...),
// storing and applying it.
using Writer = std::function<void(const QString& name, const QVariant& value)>;

void setWriter(Writer writer);
// True when a writer took the value.
bool write(const QString& name, const QVariant& value);

} // namespace calibrationsettings
