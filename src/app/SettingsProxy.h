// Lets a page reach the application settings as an item of its own: `SettingsProxy { id: s }`
// and then `s.settings.<setting>`.
#pragma once

#include "settings/Settings.h"

#include <QObject>

class SettingsProxy : public QObject {
    Q_OBJECT
    Q_PROPERTY(Settings* settings READ settings NOTIFY dummy)
public:
    explicit SettingsProxy(QObject* parent = nullptr) : QObject(parent) {}

    // The settings singleton, created on first read if needed.
    Settings* settings() const;

signals:
    void dummy();
};
