// The cloud client of the classroom edition: signs the learner in to the class service, uploads
// the local change journal entry by entry, and keeps retrying in the background with a growing
// interval while the service cannot be reached.
//
// All traffic is HTTP with JSON bodies through one network access manager, one request at a time,
// on the GUI thread. A request waits in a local event loop, so timers and UI events go on while it
// waits. The service keeps the session in cookies, which the manager's cookie jar holds.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

class QNetworkReply;

namespace edufrmwk {
class FrameworkManager;
}

// Schedules deletion of a reply; replies must not be deleted from inside their own signals.
struct ReplyLaterDeleter {
    void operator()(QNetworkReply* reply) const;
};

// The result of one request; the caller owns it, and the reply goes away with it.
struct HttpResponse {
    // The transport's reply; null after a refused redirect.
    std::unique_ptr<QNetworkReply, ReplyLaterDeleter> reply;
    // A QNetworkReply::NetworkError value; 0 for none.
    int error = 0;
    QString errorText;
    // The body parsed as a JSON object; empty when the body is not one.
    QJsonObject json;
};

class Web : public QObject {
    Q_OBJECT
public:
    enum Status {
        StatusOk = 0,         // success, or nothing to do
        StatusFailed = 1,     // the service was unreachable or refused for another reason
        StatusAuthFailed = 2, // the service rejected the e-mail and password
    };
    enum RequestType { RequestGet = 0,
                       RequestPost = 1 };

    static constexpr int kDefaultTimeoutMs = 10000;
    static constexpr int kSyncIntervalMs = 2000;
    static constexpr int kMaxSyncIntervalMs = 20000;
    static constexpr int kMaxRedirects = 3;
    // The class every upload names ("theClass").
    static const char* const kClassId;

    explicit Web(QObject* parent = nullptr);
    ~Web() override;

    // Takes the service's base URL; every request replaces its path. Anything but an http or
    // https URL with a host logs "invalid cloud URL" and leaves no usable URL. Returns 1.
    int setBaseUrl(const QString& text);
    QUrl baseUrl() const { return m_baseUrl; }

    // Starts the periodic upload at the base interval; it runs until the process ends.
    void startPeriodicSync();
    void stopPeriodicSync();
    bool isPeriodicSyncRunning() const { return m_syncTimer.isActive(); }
    // The interval the periodic upload waits now, in milliseconds (2000, growing to 20000 while
    // uploads fail).
    int syncInterval() const { return m_syncInterval; }

    // One request, waiting at most the timeout. Same-origin redirects are followed (at most
    // three); any other redirect is refused. Never null.
    std::unique_ptr<HttpResponse> httpRequest(int type, const QUrl& url, const QByteArray& body, int depth = 0);

    // Signs in to the service. The e-mail and password are kept for later re-logins; a failure
    // text goes to *errorText when given.
    [[nodiscard]] Status login(const QString& email, const QString& password, QString* errorText);

    bool isAuthenticated() const { return m_authenticated; }
    QString userId() const { return m_userId; }
    QString classId() const { return m_classId; }
    QString email() const { return m_email; }
    // Read by the system facade as `isSyncing` and `syncStatusMessage`.
    bool isSyncing() const { return m_syncing; }
    QString syncStatusMessage() const { return m_syncStatusMessage; }

    // A redirect may be followed only within the origin (scheme, host, port) of the request.
    static bool isRedirectAllowed(const QUrl& from, const QUrl& to);
    // The upload path of a journal entry type ("/api/answers/" ...); empty for an unknown type.
    static QString uploadPath(int journalType);

    // Time limit of one request (10000 ms unless a test shortens it).
    void setTimeout(int ms) { m_timeout = ms; }
    int timeout() const { return m_timeout; }
    // Tests only: the periodic timer really waits interval / divisor milliseconds, while the
    // intervals it reports and logs stay the real ones.
    void setTimeScale(int divisor) { m_timeScale = divisor > 0 ? divisor : 1; }
    // Tests only: the framework whose store and session are synced (default: the process-wide one).
    void setFramework(edufrmwk::FrameworkManager* framework) { mp_framework = framework; }
    QNetworkAccessManager* networkAccessManager() { return &m_networkAccessManager; }

signals:
    // `isSyncing` or `syncStatusMessage` changed.
    void syncStatusChanged();

public slots:
    Status syncToCloud();
    Status syncFromCloud();
    void sslErrors(QNetworkReply* reply, const QList<QSslError>& errors);

private:
    edufrmwk::FrameworkManager* framework() const;
    QUrl endpoint(const QString& path) const;
    QString withoutPassword(QString text) const;
    void beginSync();
    void endSync();
    Status uploadJournal(int localUserId);
    void adjustSyncTimer(Status result);
    void restartSyncTimer(int interval);

    QUrl m_baseUrl;
    int m_timeout = kDefaultTimeoutMs;
    QString m_email;
    QString m_password;
    QString m_userId;
    QString m_classId;
    bool m_authenticated = false;
    bool m_syncing = false;
    QString m_syncStatusMessage;
    QNetworkAccessManager m_networkAccessManager;
    QTimer m_syncTimer;
    int m_syncInterval = kSyncIntervalMs;
    int m_timeScale = 1;
    edufrmwk::FrameworkManager* mp_framework = nullptr;
};
