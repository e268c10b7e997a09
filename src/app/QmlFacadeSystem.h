// What the pages see of the program itself: the edition constants, the login state, the cloud
// synchronisation state, the audio devices, the about box, the help and the fatal-error path.
// Published as runtime.system.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QmlFacadeSystem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString sku READ sku CONSTANT)
    Q_PROPERTY(QString appFamilyName READ appFamilyName CONSTANT)
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString appNameShort READ appNameShort CONSTANT)
    Q_PROPERTY(bool debugMode READ debugMode CONSTANT)
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(QString loginErrorMessage READ loginErrorMessage NOTIFY loginErrorMessageChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(QString syncStatusMessage READ syncStatusMessage NOTIFY syncStatusMessageChanged)
    Q_PROPERTY(QString platform READ platform CONSTANT)
    Q_PROPERTY(QString qmlPath READ qmlPath CONSTANT)
    Q_PROPERTY(QString inputDeviceName READ inputDeviceName NOTIFY inputDeviceChanged)
    Q_PROPERTY(QStringList inputDeviceList READ inputDeviceList NOTIFY inputDeviceListChanged)
    Q_PROPERTY(QString outputDeviceName READ outputDeviceName NOTIFY outputDeviceChanged)
    Q_PROPERTY(QStringList outputDeviceList READ outputDeviceList NOTIFY outputDeviceListChanged)
public:
    explicit QmlFacadeSystem(QObject* parent = nullptr);

    QString sku() const;
    QString appFamilyName() const;
    QString appName() const;
    QString appNameShort() const;
    bool debugMode() const;
    bool isLoggedIn() const;
    QString loginErrorMessage() const { return m_loginErrorMessage; }
    bool isSyncing() const;
    QString syncStatusMessage() const;
    // The platform the program runs on: "win", "mac" or "linux" (the kernel's name elsewhere).
    static QString platform();
    QString qmlPath() const;
    QString inputDeviceName() const;
    QStringList inputDeviceList() const;
    QString outputDeviceName() const;
    QStringList outputDeviceList() const;

    Q_INVOKABLE void update();
    Q_INVOKABLE bool tryLogin(const QString& userName, const QString& passPhrase);
    Q_INVOKABLE void displayAbout();
    Q_INVOKABLE void displayHelp();
    Q_INVOKABLE void die(const QString& message);

public slots:
    void refreshSyncStatus();

signals:
    void isLoggedInChanged();
    void loginErrorMessageChanged();
    void isSyncingChanged();
    void syncStatusMessageChanged();
    void inputDeviceChanged();
    void inputDeviceListChanged();
    void outputDeviceChanged();
    void outputDeviceListChanged();

private:
    // The application's cloud sign-in; fills `error` when it fails.
    static bool cloudLogin(const QString& userName, const QString& passPhrase, QString& error);

    QString m_loginErrorMessage;
};
