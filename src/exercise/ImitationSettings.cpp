/*
 * Reads a question's attribute map into its settings record. Each of the six named attributes is
 * looked up and rejected if missing or null, then read by a lenient bool or int converter. The
 * first failure is logged and ends the load.
 */
#include "exercise/ImitationSettings.h"

#include "debug/Debugging.h"

TW_LOG_CHANNEL("tw-iqe");

namespace {

// Bools come as bools, numbers or the texts "true", "false", "1" and "0".
bool toBool(const QVariant& v, bool* ok)
{
    *ok = true;
    // Any numeric type counts as true when it is non-zero, so 2.5 gives true and 0 gives false.
    // Texts are trimmed and lower-cased, so " TRUE " is accepted, while "yes" falls through with
    // ok false.
    switch (static_cast<QMetaType::Type>(v.userType())) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("1"))
            return true;
        if (s == QLatin1String("false") || s == QLatin1String("0"))
            return false;
        break;
    }
    default:
        break;
    }
    *ok = false;
    return false;
}

int toInt(const QVariant& v, bool* ok)
{
    *ok = false;
    // A bool is refused rather than read as 0 or 1.
    if (v.userType() == QMetaType::Bool)
        return 0;
    if (v.userType() == QMetaType::QString) {
        // " 3 " gives 3, but "3.5" fails and yields 0.
        const int value = v.toString().trimmed().toInt(ok);
        return *ok ? value : 0;
    }
    // Other types go through QVariant's own conversion, which sets ok.
    if (!v.canConvert<int>())
        return 0;
    return v.toInt(ok);
}

} // namespace

bool ImitationSettings::load(const QVariantMap& map)
{
    // Exactly one of flag and number is set; it picks the converter and the type named in the
    // warning.
    struct Field {
        const char* name;
        bool* flag;
        int* number;
    };
    const Field fields[] = {
        {"playbackMetronomeCountIn", &playbackMetronomeCountIn, nullptr},
        {"playbackMetronome", &playbackMetronome, nullptr},
        {"captureMetronomeCountIn", &captureMetronomeCountIn, nullptr},
        {"captureMetronome", &captureMetronome, nullptr},
        {"capturePlayback", &capturePlayback, nullptr},
        {"captureType", nullptr, &captureType},
    };
    // Fields are written as they are read, so an early return keeps the values set before it.
    for (const Field& f : fields) {
        const auto it = map.constFind(QLatin1String(f.name));
        if (it == map.constEnd()) {
            logWarn("invalid attribute \"%s\"\n", f.name);
            return false;
        }
        const QVariant& v = it.value();
        if (v.isNull()) {
            logWarn("null attribute \"%s\"\n", f.name);
            return false;
        }
        bool ok = false;
        if (f.flag)
            *f.flag = toBool(v, &ok);
        else
            *f.number = toInt(v, &ok);
        if (!ok) {
            logWarn("cannot convert \"%s\" to %s\n", f.name, f.flag ? "bool" : "int");
            return false;
        }
    }
    logInfo("captureMetronome : %d", captureMetronome ? 1 : 0);
    return true;
}

const char* ImitationSettings::captureTypeName(int type)
{
    switch (type) {
    case CaptureNone: return "none";
    case CaptureRhythm: return "rhythm";
    case CapturePitch: return "pitch";
    case CaptureRhythmAndPitch: return "rhythm_and_pitch";
    default: return "unknown";
    }
}
