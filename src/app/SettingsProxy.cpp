/*
 * Hands a page the shared settings singleton through one property.
 */
#include "SettingsProxy.h"

#include "settings/Settings.h"

Settings* SettingsProxy::settings() const
{
    return Settings::instance();
}
