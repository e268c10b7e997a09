#include "SettingsProxy.h"

QObject* SettingsProxy::settings() const
{
    // [settings] join point: return Settings::instance();   (created on first use)
    return nullptr;
}
