// A QApplication that lets only one instance per user and id run at a time.
//
// The first process to start with a given id becomes the primary instance: it holds a lock file
// and listens on a local socket. A later start with the same id is a client: `sendMessage`
// delivers a text to the primary, which answers with an acknowledgement and emits
// `messageReceived`. The lock file and the socket live in the temporary directory (TMPDIR).
#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

class QtSingleApplication : public QApplication {
    Q_OBJECT
public:
    // Messages larger than this are refused by the primary instance.
    static constexpr int MaxMessageBytes = 64 * 1024;

    QtSingleApplication(const QString& id, int& argc, char** argv);
    ~QtSingleApplication() override;

    QString id() const { return m_id; }
    // True when another process holds this id (this process is a client).
    bool isRunning() const { return !m_primary; }

    // Delivers `message` to the primary instance and waits up to `timeout` ms for its
    // acknowledgement. False when this process is the primary, nobody answers in time or the
    // message is too large.
    bool sendMessage(const QString& message, int timeout = 5000);

    // The window raised by `activateWindow`; with `activateOnMessage` every received message
    // activates it.
    void setActivationWindow(QWindow* window, bool activateOnMessage = true);
    QWindow* activationWindow() const { return m_activationWindow; }

    // Gives up the primary role (closes the socket, releases the lock) so that a new process can
    // take it over, for example before a restart.
    void releaseInstance();

    // The local socket name derived from an id: the same for every process of this user.
    static QString serverNameFor(const QString& id);

public slots:
    // Restores the activation window from the minimised state, raises it and requests focus.
    void activateWindow();

signals:
    void messageReceived(const QString& message);

private:
    void becomePrimaryIfFree();
    void acceptConnections();
    void readFromClient(QLocalSocket* socket);

    QString m_id;
    QString m_serverName;
    bool m_primary = false;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr; // child of this
    QPointer<QWindow> m_activationWindow;
};
