// Lets a page reach the application settings as an item of its own: `SettingsProxy { id: s }`
// and then `s.settings.<setting>`.
#pragma once

#include <QObject>

class SettingsProxy : public QObject {
    Q_OBJECT
    // [settings] join point: the property's type becomes Settings* once the settings subsystem
    // is linked (the pages read the object's own properties either way).
    Q_PROPERTY(QObject* settings READ settings NOTIFY dummy)
public:
    explicit SettingsProxy(QObject* parent = nullptr) : QObject(parent) {}

    // The settings singleton, created on first read if needed; null while the settings
    // subsystem is not part of the program.
    QObject* settings() const;

signals:
    void dummy();
};
