// How a setting travels to and from its stored text, as pure functions the settings object and
// its tests share.
#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace settingtext {

// The stored form: strings unchanged, doubles in their shortest exact decimal form ("0.5",
// "0.9", "120"), bools "true" or "false".
QString toText(const QVariant& value);

// The value of `text` for a property of `type` (QMetaType::QString, Double, Bool or Int);
// nothing when the text does not convert: an empty, partly numeric or non-finite number
// ("loud", "0.5x", "nan", "inf"), a truth value other than true/false/1/0 (any case).
std::optional<QVariant> fromText(int type, const QString& text);

} // namespace settingtext
