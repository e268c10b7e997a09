/*
 * Keeps every setting in a member of one QObject. Each setter limits or checks the value, writes
 * it as text to the store, emits its change signal and hands it to the audio layer or
 * settingtargets. load walks the meta-object's properties in declaration order and reads each row
 * through fromText. A value that does not convert or fails acceptable is replaced by its default
 * text. load then writes through the property's setter, so loading takes the same store-and-apply
 * path as a change from a page. m_loadingText is shared by load and store so that the text being
 * loaded goes back unchanged.
 */
#include "Settings.h"

#include "SettingText.h"
#include "SettingsTargets.h"
#include "audio/Audio.h"
#include "debug/Debugging.h"
#include "exercise/calibration/CalibrationSettings.h"
#include "framework/Database.h"
#include "framework/FrameworkManager.h"

#include <QMetaProperty>

#include <algorithm>

TW_LOG_CHANNEL("tw-settings");

namespace {

// An inclusive span for one setting, matched by name.
struct Range {
    const char* name;
    double low;
    double high;
};

// Levels are fractions of full scale; latencies are milliseconds. A tap may come early on
// average, a round trip never.
const Range kRanges[] = {
    {"output_volume", 0.0, 1.0},
    {"input_sensitivity", 0.0, 1.0},
    {"input_mic_noise_floor", 0.0, 1.0},
    {"input_mic_peak_amplitude", 0.001, 1.0},
    {"input_latency_ms", 0.0, 2000.0},
    {"tap_latency_ms", -1000.0, 1000.0},
    {"playback_instrument", 0.0, 127.0}, // the General MIDI programs
    {"voice_range_low", 0.0, 127.0},
    {"voice_range_high", 0.0, 127.0},
};

// Both the load check (acceptable) and set_input_detector use this, so a stored name and a set
// name are held to the same two choices.
bool knownDetector(const QString& name)
{
    return name == QLatin1String("tracker") || name == QLatin1String("classic");
}

} // namespace

Settings* Settings::instance()
{
    // The lambda runs once, on the first call. The calibration writer reaches the settings by
    // property name. setProperty returns false when no declared property has that name, and Qt
    // then adds a dynamic property instead.
    static Settings* const settings = [] {
        auto* s = new Settings;
        // The calibration pages store their results here (they sit below the settings).
        calibrationsettings::setWriter([s](const QString& name, const QVariant& value) {
            if (!s->setProperty(qPrintable(name), value))
                logError("no setting named %s", qPrintable(name));
        });
        return s;
    }();
    return settings;
}

// Defaults are texts, parsed by fromText exactly as a stored row would be. Each declared property
// has one here. During load, "0.00" and "1.00" are written back as they stand.
Settings::Settings(edufrmwk::Database* database, QObject* parent) : QObject(parent), mp_database(database)
{
    m_defaults.insert(QStringLiteral("output_device"), QStringLiteral("<defaultOutputDevice>"));
    m_defaults.insert(QStringLiteral("output_volume"), QStringLiteral("0.9"));
    m_defaults.insert(QStringLiteral("input_device"), QStringLiteral("<defaultInputDevice>"));
    m_defaults.insert(QStringLiteral("input_sensitivity"), QStringLiteral("0.9"));
    m_defaults.insert(QStringLiteral("input_mic_noise_floor"), QStringLiteral("0.00"));
    m_defaults.insert(QStringLiteral("input_mic_peak_amplitude"), QStringLiteral("1.00"));
    m_defaults.insert(QStringLiteral("input_mic_calibrated"), QStringLiteral("false"));
    m_defaults.insert(QStringLiteral("input_default_clapping"), QStringLiteral("keyboard"));
    m_defaults.insert(QStringLiteral("input_default_playing"), QStringLiteral("mic"));
    m_defaults.insert(QStringLiteral("input_default_singing"), QStringLiteral("mic"));
    m_defaults.insert(QStringLiteral("input_detector"), QStringLiteral("tracker"));
    m_defaults.insert(QStringLiteral("input_latency_ms"), QStringLiteral("0"));
    m_defaults.insert(QStringLiteral("tap_latency_ms"), QStringLiteral("0"));
    m_defaults.insert(QStringLiteral("playback_instrument"), QStringLiteral("0"));
    m_defaults.insert(QStringLiteral("voice_range_low"), QStringLiteral("0"));
    m_defaults.insert(QStringLiteral("voice_range_high"), QStringLiteral("0"));
}

// The store is looked up on each call, so the framework's database may come into being after this
// object.
edufrmwk::Database* Settings::database() const
{
    if (mp_database)
        return mp_database;
    return edufrmwk::FrameworkManager::instance()->getDatabase();
}

// A linear search over kRanges. On false, *low and *high are left untouched.
bool Settings::range(const QString& name, double* low, double* high)
{
    for (const Range& r : kRanges) {
        if (name == QLatin1String(r.name)) {
            *low = r.low;
            *high = r.high;
            return true;
        }
    }
    return false;
}

double Settings::limited(const char* name, double value) const
{
    double low = 0.0;
    double high = 0.0;
    if (!range(QLatin1String(name), &low, &high))
        return value;
    // Written as a negated >= so that NaN also fails and falls to low. Example: output_volume 1.5
    // becomes 1.0 with a WARN, and NaN becomes 0.0.
    if (!(value >= low)) { // also NaN
        logWarn("%s = %g is below its range; using %g", name, value, low);
        return low;
    }
    if (value > high) {
        logWarn("%s = %g is above its range; using %g", name, value, high);
        return high;
    }
    return value;
}

bool Settings::acceptable(const QString& name, const QVariant& value) const
{
    if (name == QLatin1String("input_detector"))
        return knownDetector(value.toString());
    double low = 0.0;
    double high = 0.0;
    if (range(name, &low, &high)) {
        const double v = value.toDouble();
        return v >= low && v <= high;
    }
    return true;
}

// With no store, or a refused write, the result is false and the member keeps its value.
bool Settings::saveProperty(const QString& name, const QString& value)
{
    logDebug("saved property %s = %s\n", qPrintable(name), qPrintable(value));
    edufrmwk::Database* db = database();
    TW_ASSERT_MSG(db, "unable to access database instance.");
    if (!db)
        return false;
    if (db->saveSetting(name, value) != edufrmwk::RC_OK) {
        // A read-only or full disk must not end the program: the value holds for this run.
        logError("unable to save setting %s to database; it holds until the program ends", qPrintable(name));
        return false;
    }
    return true;
}

void Settings::store(const char* name, const QVariant& value)
{
    // While load applies a text, that text is stored verbatim, so "1.00" stays "1.00" instead of
    // toText's "1". Outside load, m_loadingText is null and toText gives the form.
    const QString text = m_loadingText.isNull() ? settingtext::toText(value) : m_loadingText;
    (void)saveProperty(QLatin1String(name), text); // a refused write is logged; the value stays
}

void Settings::load()
{
    logEntry();
    const QMetaObject* meta = metaObject();
    // The index starts at 0, which covers QObject's own objectName property; it is skipped because
    // it is not a setting.
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QString name = QLatin1String(property.name());
        if (name == QLatin1String("objectName"))
            continue;
        edufrmwk::Database* db = database();
        TW_ASSERT_MSG(db, "unable to access database instance.");
        QString text;
        // A missing row and a store error are treated alike: no conversion is tried and no WARN is
        // written.
        const bool stored = db && db->getSetting(name, text) == edufrmwk::RC_OK;
        std::optional<QVariant> value;
        if (stored) {
            value = settingtext::fromText(property.userType(), text);
            // An out-of-range or unknown value is treated like text that does not convert.
            if (value && !acceptable(name, *value))
                value.reset();
            if (!value)
                logWarn("stored text of %s does not convert: \"%s\"; using its default", qPrintable(name),
                        qPrintable(text));
        }
        if (!value) {
            text = m_defaults.value(name);
            // With neither a usable row nor a default, the property keeps its member's initial
            // value.
            if (text.isNull()) {
                logWarn("failed to load property %s\n", qPrintable(name));
                continue;
            }
            logDebug("resetting property to default %s = %s\n", qPrintable(name), qPrintable(text));
            value = settingtext::fromText(property.userType(), text);
            // Defaults are expected to convert; the assert catches a bad entry in the constructor.
            TW_ASSERT(value);
            if (!value)
                continue;
        }

        // Setting m_loadingText before the setter runs is what lets store write the loaded text.
        // Clearing it afterwards returns later changes to toText.
        m_loadingText = text;
        property.write(this, *value);
        m_loadingText = QString();

        // This reads back after the setter has run, so the logged value is the one in force after
        // limiting. Any type other than these four trips the assert.
        switch (property.userType()) {
        case QMetaType::QString:
            logDebug("loaded property %s = %s\n", qPrintable(name), qPrintable(property.read(this).toString()));
            break;
        case QMetaType::Int:
            logDebug("loaded property %s = %d\n", qPrintable(name), property.read(this).toInt());
            break;
        case QMetaType::Double:
            logDebug("loaded property %s = %f\n", qPrintable(name), property.read(this).toDouble());
            break;
        case QMetaType::Bool:
            logDebug("loaded property %s = %d\n", qPrintable(name), int(property.read(this).toBool()));
            break;
        default:
            TW_ASSERT(0);
        }
    }
}

// ---- the audio layer -------------------------------------------------------------------------

void Settings::setOutputDevice(const QString& name)
{
    logEntry();
    Audio::setOutputDevice(name);
    // The default text is exempt from the check. For any other name, a WARN is written when the
    // audio layer reports a different device afterwards.
    if (name != m_defaults.value(QStringLiteral("output_device")) && Audio::getOutputDeviceName() != name)
        logWarn("output device \"%s\" not found; keeping \"%s\"", qPrintable(name),
                qPrintable(Audio::getOutputDeviceName()));
}

void Settings::setOutputVolume(double value)
{
    logEntry();
    Audio::setOutputVolume(value);
}

void Settings::setInputDevice(const QString& name)
{
    logEntry();
    Audio::setInputDevice(name);
    if (name != m_defaults.value(QStringLiteral("input_device")) && Audio::getInputDeviceName() != name)
        logWarn("input device \"%s\" not found; keeping \"%s\"", qPrintable(name),
                qPrintable(Audio::getInputDeviceName()));
}

void Settings::setInputSensitivity(double value)
{
    logEntry();
    Audio::setInputSensitivity(value);
}

bool Settings::selectInputDefault(const QString& mode, const QString& source)
{
    // The result of settingtargets is passed through unchanged.
    return settingtargets::selectInputSource(mode, source);
}

// ---- setters: store, save, notify, apply -----------------------------------------------------

void Settings::set_output_device(const QString& value)
{
    // The member is set before the signal, so a listener that reads the property sees the new
    // value. The value is applied last.
    m_output_device = value;
    store("output_device", value);
    emit changed_output_device();
    setOutputDevice(value);
}

void Settings::set_output_volume(double value)
{
    // The limited value, not the argument, is kept, stored and applied. Example: 1.5 is stored as
    // "1".
    m_output_volume = limited("output_volume", value);
    store("output_volume", m_output_volume);
    emit changed_output_volume();
    setOutputVolume(m_output_volume);
}

void Settings::set_input_device(const QString& value)
{
    m_input_device = value;
    store("input_device", value);
    emit changed_input_device();
    setInputDevice(value);
}

void Settings::set_input_sensitivity(double value)
{
    m_input_sensitivity = limited("input_sensitivity", value);
    store("input_sensitivity", m_input_sensitivity);
    emit changed_input_sensitivity();
    setInputSensitivity(m_input_sensitivity);
}

void Settings::set_input_mic_noise_floor(double value)
{
    m_input_mic_noise_floor = limited("input_mic_noise_floor", value);
    store("input_mic_noise_floor", m_input_mic_noise_floor);
    emit changed_input_mic_noise_floor();
    settingtargets::applyMicNoiseFloor(m_input_mic_noise_floor);
}

void Settings::set_input_mic_peak_amplitude(double value)
{
    m_input_mic_peak_amplitude = limited("input_mic_peak_amplitude", value);
    store("input_mic_peak_amplitude", m_input_mic_peak_amplitude);
    emit changed_input_mic_peak_amplitude();
    settingtargets::applyMicPeakAmplitude(m_input_mic_peak_amplitude);
}

void Settings::set_input_mic_calibrated(bool value)
{
    m_input_mic_calibrated = value;
    // Only stored and announced; there is no apply step for this setting.
    store("input_mic_calibrated", value);
    emit changed_input_mic_calibrated();
}

void Settings::set_input_default_clapping(const QString& value)
{
    m_input_default_clapping = value;
    store("input_default_clapping", value);
    emit changed_input_default_clapping();
    // The result is ignored: the name is stored even when the input does not hold that source.
    selectInputDefault(QStringLiteral("clapping"), value);
}

void Settings::set_input_default_playing(const QString& value)
{
    m_input_default_playing = value;
    store("input_default_playing", value);
    emit changed_input_default_playing();
    selectInputDefault(QStringLiteral("playing"), value);
}

void Settings::set_input_default_singing(const QString& value)
{
    m_input_default_singing = value;
    store("input_default_singing", value);
    emit changed_input_default_singing();
    selectInputDefault(QStringLiteral("singing"), value);
}

void Settings::set_input_detector(const QString& value)
{
    // An unknown name changes nothing and emits no signal, unlike the numeric settings, which are
    // limited.
    if (!knownDetector(value)) {
        logWarn("unknown input detector \"%s\"; keeping \"%s\"", qPrintable(value), qPrintable(m_input_detector));
        return;
    }
    m_input_detector = value;
    store("input_detector", value);
    emit changed_input_detector();
    settingtargets::applyDetector(value);
}

void Settings::set_input_latency_ms(double value)
{
    m_input_latency_ms = limited("input_latency_ms", value);
    store("input_latency_ms", m_input_latency_ms);
    emit changed_input_latency_ms();
    settingtargets::applyInputLatency(m_input_latency_ms);
}

void Settings::set_tap_latency_ms(double value)
{
    m_tap_latency_ms = limited("tap_latency_ms", value);
    store("tap_latency_ms", m_tap_latency_ms);
    emit changed_tap_latency_ms();
    settingtargets::applyTapLatency(m_tap_latency_ms);
}

void Settings::set_playback_instrument(int value)
{
    double low = 0.0;
    double high = 0.0;
    // The result is ignored because the name is in kRanges. The int is compared against the bounds
    // 0.0 and 127.0, and a value outside them is refused rather than limited.
    range(QStringLiteral("playback_instrument"), &low, &high);
    if (value < low || value > high) {
        logWarn("playback instrument %d is not a General MIDI program; keeping %d", value, m_playback_instrument);
        return;
    }
    m_playback_instrument = value;
    store("playback_instrument", value);
    emit changed_playback_instrument();
    settingtargets::applyPlaybackInstrument(value);
}

void Settings::set_voice_range_low(int value)
{
    // The int goes through limited as a double and back; the bounds are whole numbers, so the
    // result is exact. Both ends are applied together, using the other end's current member.
    // During load, low is set first, so stored 48..72 applies (48, 0) and then (48, 72).
    m_voice_range_low = int(limited("voice_range_low", value));
    store("voice_range_low", m_voice_range_low);
    emit changed_voice_range_low();
    settingtargets::applyVoiceRange(m_voice_range_low, m_voice_range_high);
}

void Settings::set_voice_range_high(int value)
{
    // This is the second of the two calls during load, and the first to apply the full stored
    // range.
    m_voice_range_high = int(limited("voice_range_high", value));
    store("voice_range_high", m_voice_range_high);
    emit changed_voice_range_high();
    settingtargets::applyVoiceRange(m_voice_range_low, m_voice_range_high);
}
