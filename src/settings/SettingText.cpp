/*
 * Converts a setting value to the text kept in the store and back. toText picks the form by the
 * value's runtime type. fromText picks the form by the property's declared type id and reports a
 * refusal as an empty optional rather than a fallback value.
 */
#include "SettingText.h"

#include <QLocale>
#include <QMetaType>

#include <cmath>

namespace settingtext {

QString toText(const QVariant& value)
{
    // The QVariant type is compared as an int against QMetaType ids. A double gets the shortest
    // form that reads back exactly, so 0.9 is written "0.9" and not "0.90000000000000002".
    switch (int(value.type())) {
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return value.toString();
    }
}

std::optional<QVariant> fromText(int type, const QString& text)
{
    const QString t = text.trimmed();
    switch (type) {
    case QMetaType::QString:
        // A string keeps its surrounding spaces; only the parsed types use the trimmed copy.
        return QVariant(text);
    case QMetaType::Double: {
        bool ok = false;
        const double v = t.toDouble(&ok); // C locale: "0.5", never "0,5"
        if (!ok || !std::isfinite(v))
            return std::nullopt;
        return QVariant(v);
    }
    case QMetaType::Int: {
        bool ok = false;
        const int v = t.toInt(&ok);
        if (!ok)
            return std::nullopt;
        return QVariant(v);
    }
    case QMetaType::Bool:
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1"))
            return QVariant(true);
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0"))
            return QVariant(false);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace settingtext
