#include "QtSingleApplication.h"

#include "debug/Debugging.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <unistd.h>

TW_LOG_CHANNEL("tw-main");

namespace {

// A client has this long to deliver its message once connected.
constexpr int ClientReadTimeoutMs = 5000;
constexpr char Ack = '\x06';

} // namespace

QtSingleApplication::QtSingleApplication(const QString& id, int& argc, char** argv)
    : QApplication(argc, argv), m_id(id), m_serverName(serverNameFor(id))
{
    becomePrimaryIfFree();
}

QtSingleApplication::~QtSingleApplication()
{
    releaseInstance();
}

QString QtSingleApplication::serverNameFor(const QString& id)
{
    QString safe;
    for (const QChar c : id)
        safe += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') ? c : QLatin1Char('_');
    const QByteArray utf8 = id.toUtf8();
    const quint16 sum = qChecksum(utf8.constData(), uint(utf8.size()));
    return QStringLiteral("qtsingleapp-%1-%2-%3").arg(safe.left(40)).arg(sum, 4, 16, QLatin1Char('0')).arg(uint(::getuid()));
}

void QtSingleApplication::becomePrimaryIfFree()
{
    const QString lockPath = QDir::tempPath() + QLatin1Char('/') + m_serverName + QStringLiteral(".lock");
    m_lock = std::make_unique<QLockFile>(lockPath);
    // Only a dead owner makes the lock stale, never its age: an instance may run for days.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            m_primary = false;
            m_lock.reset();
            return;
        }
        // The temporary directory is unusable: run on without single-instance protection
        // rather than refuse to start.
        logWarn("cannot create the instance lock %s; single-instance check disabled",
                qPrintable(lockPath));
        m_lock.reset();
    }
    m_primary = true;
    // Holding the lock, any socket file with our name was left behind by a crashed instance.
    // Without the lock it may belong to a live one: leave it alone.
    if (m_lock)
        QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        logWarn("cannot listen for other instances on %s: %s", qPrintable(m_serverName),
                qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &QtSingleApplication::acceptConnections);
}

void QtSingleApplication::releaseInstance()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}

void QtSingleApplication::acceptConnections()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { readFromClient(socket); });
        // A client that connects and never finishes its message is dropped.
        QTimer::singleShot(ClientReadTimeoutMs, socket, [socket]() { socket->abort(); });
        readFromClient(socket);
    }
}

void QtSingleApplication::readFromClient(QLocalSocket* socket)
{
    if (socket->property("tw_done").toBool())
        return;
    if (socket->bytesAvailable() < 4)
        return;
    char header[4];
    socket->peek(header, 4);
    const quint32 length = qFromBigEndian<quint32>(header);
    if (length > quint32(MaxMessageBytes)) {
        logWarn("refused an instance message of %u bytes", length);
        socket->setProperty("tw_done", true);
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + length))
        return;
    socket->read(header, 4);
    const QString message = QString::fromUtf8(socket->read(length));
    socket->setProperty("tw_done", true);
    socket->write(&Ack, 1);
    socket->flush();
    socket->disconnectFromServer();
    emit messageReceived(message);
}

bool QtSingleApplication::sendMessage(const QString& message, int timeout)
{
    if (m_primary)
        return false;
    const QByteArray body = message.toUtf8();
    if (body.size() > MaxMessageBytes)
        return false;
    QDeadlineTimer deadline(qMax(0, timeout));
    QLocalSocket socket;
    // The primary may hold the lock but not listen yet: retry until the deadline.
    for (;;) {
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(int(qBound<qint64>(1, deadline.remainingTime(), 1000))))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
        if (deadline.hasExpired())
            return false;
    }
    char header[4];
    qToBigEndian<quint32>(quint32(body.size()), header);
    socket.write(header, 4);
    socket.write(body);
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    char answer = 0;
    socket.read(&answer, 1);
    return answer == Ack;
}

void QtSingleApplication::setActivationWindow(QWindow* window, bool activateOnMessage)
{
    m_activationWindow = window;
    if (activateOnMessage)
        connect(this, &QtSingleApplication::messageReceived, this, &QtSingleApplication::activateWindow,
                Qt::UniqueConnection);
    else
        disconnect(this, &QtSingleApplication::messageReceived, this, &QtSingleApplication::activateWindow);
}

void QtSingleApplication::activateWindow()
{
    QWindow* window = m_activationWindow;
    if (!window)
        return;
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    // A window not shown yet (a message during start-up) is left for start-up to show.
    if (!window->isVisible())
        return;
    window->raise();
    window->requestActivate();
}
