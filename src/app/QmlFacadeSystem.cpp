/*
 * Forwards the program's state to the pages. Most getters read the application singleton, its web
 * client or the audio layer on every call, so the only cached value is the last login error.
 * Changes reach the pages only through the notify signals: refreshSyncStatus emits them when the
 * web client reports a sync change, update emits them for the device lists, and tryLogin emits
 * them after a login attempt.
 */
#include "QmlFacadeSystem.h"

#include "Tonwick.h"
#include "audio/Audio.h"
#include "cloud/Web.h"
#include "debug/Debugging.h"

#include <QSysInfo>

TW_LOG_CHANNEL("qml-system");

QmlFacadeSystem::QmlFacadeSystem(QObject* parent) : QObject(parent)
{
    connect(Tonwick::instance()->web(), &Web::syncStatusChanged, this, &QmlFacadeSystem::refreshSyncStatus);
}

QString QmlFacadeSystem::sku() const
{
    return Tonwick::instance()->sku();
}

QString QmlFacadeSystem::appFamilyName() const
{
    return Tonwick::instance()->appFamilyName();
}

QString QmlFacadeSystem::appName() const
{
    return Tonwick::instance()->appName();
}

QString QmlFacadeSystem::appNameShort() const
{
    return Tonwick::instance()->appNameShort();
}

bool QmlFacadeSystem::debugMode() const
{
    return Tonwick::instance()->debugMode();
}

bool QmlFacadeSystem::isLoggedIn() const
{
    return Tonwick::instance()->isLoggedIn();
}

bool QmlFacadeSystem::isSyncing() const
{
    return Tonwick::instance()->web()->isSyncing();
}

QString QmlFacadeSystem::syncStatusMessage() const
{
    return Tonwick::instance()->web()->syncStatusMessage();
}

// Chosen at compile time; other systems report QSysInfo's kernel type.
QString QmlFacadeSystem::platform()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("win");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("mac");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QSysInfo::kernelType();
#endif
}

QString QmlFacadeSystem::qmlPath() const
{
    return Tonwick::instance()->qmlPath();
}

QString QmlFacadeSystem::inputDeviceName() const
{
    return Audio::getInputDeviceName();
}

QStringList QmlFacadeSystem::inputDeviceList() const
{
    return Audio::inputDeviceList();
}

QString QmlFacadeSystem::outputDeviceName() const
{
    return Audio::getOutputDeviceName();
}

QStringList QmlFacadeSystem::outputDeviceList() const
{
    return Audio::outputDeviceList();
}

void QmlFacadeSystem::refreshSyncStatus()
{
    emit isSyncingChanged();
    emit syncStatusMessageChanged();
}

void QmlFacadeSystem::update()
{
    // Only the list signals fire here; pages re-read both lists after calling update.
    emit inputDeviceListChanged();
    emit outputDeviceListChanged();
}

bool QmlFacadeSystem::cloudLogin(const QString& userName, const QString& passPhrase, QString& error)
{
    return Tonwick::instance()->loginCloud(userName, passPhrase, &error);
}

bool QmlFacadeSystem::tryLogin(const QString& userName, const QString& passPhrase)
{
    logEntry();
    // The error is cleared first so that a success leaves no stale text; both signals fire
    // whatever the outcome.
    m_loginErrorMessage.clear();
    const bool ok = cloudLogin(userName, passPhrase, m_loginErrorMessage);
    emit isLoggedInChanged();
    emit loginErrorMessageChanged();
    return ok;
}

void QmlFacadeSystem::displayAbout()
{
    Tonwick::instance()->displaySplash();
}

void QmlFacadeSystem::displayHelp()
{
    Tonwick::instance()->displayHelp();
}

void QmlFacadeSystem::die(const QString& message)
{
    if (message.isEmpty())
        return;
    const QByteArray text = message.toUtf8();
    // Raises the fatal assertion with the expression "0" and this class's name as the file; the
    // local UTF-8 array keeps the text's bytes alive for the call.
    debugAssertFailed("0", "QmlFacadeSystem", __LINE__, text.constData());
}
