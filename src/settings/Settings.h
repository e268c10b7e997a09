// The application settings: audio devices and levels, the microphone calibration, the measured
// latencies, and the input source each kind of exercise starts with.
//
// Every setting is a Qt property the pages bind to (through SettingsProxy or runtime.settings).
// A change is stored at once as one row of the store's settings table and applied to the part
// of the program it concerns. Settings are global, not per learner.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

namespace edufrmwk {
class Database;
}

class Settings : public QObject {
    Q_OBJECT
    // Declaration order is the loading order.
    Q_PROPERTY(QString output_device READ output_device WRITE set_output_device NOTIFY changed_output_device)
    Q_PROPERTY(double output_volume READ output_volume WRITE set_output_volume NOTIFY changed_output_volume)
    Q_PROPERTY(QString input_device READ input_device WRITE set_input_device NOTIFY changed_input_device)
    Q_PROPERTY(double input_sensitivity READ input_sensitivity WRITE set_input_sensitivity NOTIFY changed_input_sensitivity)
    Q_PROPERTY(double input_mic_noise_floor READ input_mic_noise_floor WRITE set_input_mic_noise_floor NOTIFY changed_input_mic_noise_floor)
    Q_PROPERTY(double input_mic_peak_amplitude READ input_mic_peak_amplitude WRITE set_input_mic_peak_amplitude NOTIFY changed_input_mic_peak_amplitude)
    Q_PROPERTY(bool input_mic_calibrated READ input_mic_calibrated WRITE set_input_mic_calibrated NOTIFY changed_input_mic_calibrated)
    Q_PROPERTY(QString input_default_clapping READ input_default_clapping WRITE set_input_default_clapping NOTIFY changed_input_default_clapping)
    Q_PROPERTY(QString input_default_playing READ input_default_playing WRITE set_input_default_playing NOTIFY changed_input_default_playing)
    Q_PROPERTY(QString input_default_singing READ input_default_singing WRITE set_input_default_singing NOTIFY changed_input_default_singing)
    // "tracker" or "classic": the microphone's pitch detector.
    Q_PROPERTY(QString input_detector READ input_detector WRITE set_input_detector NOTIFY changed_input_detector)
    // The measured round trip from the output to the microphone (ms); 0 until measured.
    Q_PROPERTY(double input_latency_ms READ input_latency_ms WRITE set_input_latency_ms NOTIFY changed_input_latency_ms)
    // How late the learner's key taps come after the sound they answer (ms); 0 until measured.
    Q_PROPERTY(double tap_latency_ms READ tap_latency_ms WRITE set_tap_latency_ms NOTIFY changed_tap_latency_ms)
    // The General MIDI program (0-127) that plays the questions' music; 0 is the piano.
    Q_PROPERTY(int playback_instrument READ playback_instrument WRITE set_playback_instrument NOTIFY changed_playback_instrument)
    // The learner's comfortable singing range as MIDI keys (middle C = 60); 0 until measured.
    Q_PROPERTY(int voice_range_low READ voice_range_low WRITE set_voice_range_low NOTIFY changed_voice_range_low)
    Q_PROPERTY(int voice_range_high READ voice_range_high WRITE set_voice_range_high NOTIFY changed_voice_range_high)

public:
    // The process-wide instance, created on first use and never destroyed; it uses the
    // framework's store.
    static Settings* instance();

    // A settings object over `database` (tests use a store of their own); null means the
    // framework manager's store at the time of each access.
    explicit Settings(edufrmwk::Database* database = nullptr, QObject* parent = nullptr);

    // Reads every setting from the store in declaration order and sets it through its setter,
    // so that it is applied and written back. A setting without a row, or whose stored text does
    // not convert, takes its default text (the latter with a WARN).
    void load();

    // The default text of a setting; empty when it has none.
    QString defaultText(const QString& name) const { return m_defaults.value(name); }
    const QMap<QString, QString>& defaults() const { return m_defaults; }

    // Writes one row. A store that refuses the write is logged as an ERROR and reported by
    // false; the caller keeps the value for this run.
    bool saveProperty(const QString& name, const QString& value);

    // Forwarding to the audio layer (each also writes its entry trace).
    void setOutputDevice(const QString& name);
    void setOutputVolume(double value);
    void setInputDevice(const QString& name);
    void setInputSensitivity(double value);

    // Makes `source` ("keyboard", "mic", "midi") the active source of the input of exercise kind
    // `mode` ("clapping", "playing", "singing"). A source the input does not hold keeps the
    // input's active source, with a WARN; false then.
    bool selectInputDefault(const QString& mode, const QString& source);

    // The allowed range of a numeric setting; false for settings without one.
    static bool range(const QString& name, double* low, double* high);

    QString output_device() const { return m_output_device; }
    double output_volume() const { return m_output_volume; }
    QString input_device() const { return m_input_device; }
    double input_sensitivity() const { return m_input_sensitivity; }
    double input_mic_noise_floor() const { return m_input_mic_noise_floor; }
    double input_mic_peak_amplitude() const { return m_input_mic_peak_amplitude; }
    bool input_mic_calibrated() const { return m_input_mic_calibrated; }
    QString input_default_clapping() const { return m_input_default_clapping; }
    QString input_default_playing() const { return m_input_default_playing; }
    QString input_default_singing() const { return m_input_default_singing; }
    QString input_detector() const { return m_input_detector; }
    double input_latency_ms() const { return m_input_latency_ms; }
    double tap_latency_ms() const { return m_tap_latency_ms; }
    int playback_instrument() const { return m_playback_instrument; }
    int voice_range_low() const { return m_voice_range_low; }
    int voice_range_high() const { return m_voice_range_high; }

public slots:
    void set_output_device(const QString& value);
    void set_output_volume(double value);
    void set_input_device(const QString& value);
    void set_input_sensitivity(double value);
    void set_input_mic_noise_floor(double value);
    void set_input_mic_peak_amplitude(double value);
    void set_input_mic_calibrated(bool value);
    void set_input_default_clapping(const QString& value);
    void set_input_default_playing(const QString& value);
    void set_input_default_singing(const QString& value);
    void set_input_detector(const QString& value);
    void set_input_latency_ms(double value);
    void set_tap_latency_ms(double value);
    // A number outside 0-127 keeps the current instrument, with a WARN.
    void set_playback_instrument(int value);
    void set_voice_range_low(int value);
    void set_voice_range_high(int value);

signals:
    void changed_output_device();
    void changed_output_volume();
    void changed_input_device();
    void changed_input_sensitivity();
    void changed_input_mic_noise_floor();
    void changed_input_mic_peak_amplitude();
    void changed_input_mic_calibrated();
    void changed_input_default_clapping();
    void changed_input_default_playing();
    void changed_input_default_singing();
    void changed_input_detector();
    void changed_input_latency_ms();
    void changed_tap_latency_ms();
    void changed_playback_instrument();
    void changed_voice_range_low();
    void changed_voice_range_high();

private:
    edufrmwk::Database* database() const;
    // Stores `value` under `name`, as the default text while load applies a default.
    void store(const char* name, const QVariant& value);
    // `value` limited to the setting's range (WARN when it had to be limited).
    double limited(const char* name, double value) const;
    // Whether a converted stored value may be used (in range, a known detector name).
    bool acceptable(const QString& name, const QVariant& value) const;

    edufrmwk::Database* mp_database;
    QMap<QString, QString> m_defaults;
    QString m_loadingText; // the text load is applying, written as it stands

    QString m_output_device;
    double m_output_volume = 0.9;
    QString m_input_device;
    double m_input_sensitivity = 0.9;
    double m_input_mic_noise_floor = 0.0;
    double m_input_mic_peak_amplitude = 1.0;
    bool m_input_mic_calibrated = false;
    QString m_input_default_clapping;
    QString m_input_default_playing;
    QString m_input_default_singing;
    QString m_input_detector;
    double m_input_latency_ms = 0.0;
    double m_tap_latency_ms = 0.0;
    int m_playback_instrument = 0;
    int m_voice_range_low = 0;
    int m_voice_range_high = 0;
};
