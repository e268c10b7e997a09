/*
 * A client of the class service built on Qt's network access manager. login posts the credentials
 * and keeps the learner id, and the manager's cookie jar keeps the session. httpRequest performs
 * each request synchronously in a local event loop, with a timeout and same-origin redirects. The
 * sync methods upload the local journal one entry at a time and fetch the learner's record. A
 * QTimer calls syncToCloud; after each failed run its interval grows by half up to a ceiling, and
 * after a success it goes back to the normal interval. m_syncing allows one run at a time, because
 * timer ticks still arrive while a request waits. A run that finds the client unauthenticated logs
 * in again with the stored e-mail and password.
 */
#include "Web.h"

#include "debug/Debugging.h"
#include "framework/Database.h"
#include "framework/FrameworkManager.h"
#include "framework/UserSession.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>

#include <algorithm>

TW_LOG_CHANNEL("tw-web");

using edufrmwk::Database;
using edufrmwk::FrameworkManager;
using edufrmwk::JournalEntry;

const char* const Web::kClassId = "2b2f01e7f3d34c7d95c4f4e0";

namespace {

// URLs in log lines never carry user information.
QByteArray loggable(const QUrl& url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo).toUtf8();
}

int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80
                                                                                             : -1);
}

} // namespace

void ReplyLaterDeleter::operator()(QNetworkReply* reply) const
{
    // Deletion is deferred to the event loop, so a reply can be released from within a slot
    // connected to its own signals.
    if (reply)
        reply->deleteLater();
}

Web::Web(QObject* parent) : QObject(parent)
{
    m_timeout = kDefaultTimeoutMs;
    // Each tick of the timer is one syncToCloud run; the timer runs only after startPeriodicSync.
    connect(&m_syncTimer, &QTimer::timeout, this, &Web::syncToCloud);
#ifndef QT_NO_SSL
    connect(&m_networkAccessManager, &QNetworkAccessManager::sslErrors, this, &Web::sslErrors);
#endif
}

Web::~Web() = default;

FrameworkManager* Web::framework() const
{
    // A framework set on this client takes precedence over the process-wide instance.
    return mp_framework ? mp_framework : FrameworkManager::instance();
}

int Web::setBaseUrl(const QString& text)
{
    // StrictMode makes malformed text an invalid URL instead of letting the parser repair it.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // An invalid URL, or one that is not http or https with a host, leaves m_baseUrl empty.
    if (!url.isValid()) {
        logError("invalid cloud URL: %s\n", qPrintable(url.errorString().isEmpty() ? QStringLiteral("empty URL")
                                                                                   : url.errorString()));
        m_baseUrl = QUrl();
    } else if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        logError("invalid cloud URL: %s\n", "expected an http or https URL with a host name");
        m_baseUrl = QUrl();
    } else {
        m_baseUrl = url;
        logInfo("cloud service: %s", loggable(m_baseUrl).constData());
    }
    return 1;
}

QUrl Web::endpoint(const QString& path) const
{
    QUrl url = m_baseUrl;
    url.setPath(path);
    return url;
}

QString Web::uploadPath(int journalType)
{
    // An unknown journal type maps to an empty path, which uploadJournal takes as an entry it
    // cannot send.
    switch (journalType) {
    case edufrmwk::JOURNAL_ANSWER: return QStringLiteral("/api/answers/");
    case edufrmwk::JOURNAL_MARK: return QStringLiteral("/api/marks/");
    case edufrmwk::JOURNAL_RATING: return QStringLiteral("/api/ratings/");
    case edufrmwk::JOURNAL_ELEMENT_STATE: return QStringLiteral("/api/elements/");
    case edufrmwk::JOURNAL_CONTEXT: return QStringLiteral("/api/studentcontext/");
    default: return QString();
    }
}

bool Web::isRedirectAllowed(const QUrl& from, const QUrl& to)
{
    // A relative target is refused here; httpRequest resolves the Location against the request URL
    // before asking.
    if (!from.isValid() || !to.isValid() || to.isRelative())
        return false;
    return from.scheme().compare(to.scheme(), Qt::CaseInsensitive) == 0 && from.host().compare(to.host(), Qt::CaseInsensitive) == 0 && effectivePort(from) == effectivePort(to) && effectivePort(to) > 0;
}

QString Web::withoutPassword(QString text) const
{
    // Hides the stored password wherever it appears in text headed for the log, such as an echoed
    // login body.
    if (!m_password.isEmpty())
        text.replace(m_password, QStringLiteral("********"));
    return text;
}

void Web::startPeriodicSync()
{
    logEntry();
    m_syncInterval = kSyncIntervalMs;
    // m_timeScale divides the interval, which is clamped to at least 1 ms.
    m_syncTimer.start(std::max(1, m_syncInterval / m_timeScale));
}

void Web::stopPeriodicSync()
{
    m_syncTimer.stop();
}

std::unique_ptr<HttpResponse> Web::httpRequest(int type, const QUrl& url, const QByteArray& body, int depth)
{
    logEntry();
    auto response = std::make_unique<HttpResponse>();

    // The request is waited for in a nested event loop that quits either on the reply's finished
    // signal or when the single-shot timer of m_timeout ms fires.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(m_timeout);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Redirects are this client's to judge (same origin only), never the transport's.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = nullptr;
    if (type == RequestGet) {
        reply = m_networkAccessManager.get(request);
    } else if (type == RequestPost) {
        reply = m_networkAccessManager.post(request, body);
    } else {
        logFatal("unsupported HTTP request type (%d)", type);
        TW_ASSERT(reply);
        response->error = QNetworkReply::ProtocolInvalidOperationError;
        response->errorText = QStringLiteral("Unsupported request type.");
        return response;
    }
    // From here on the response owns the reply, so every early return releases it through the
    // deferred deleter.
    response->reply.reset(reply);
    // Only this request's own end quits the wait.
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    // A reply that finished before the connection was made would never quit the loop, hence the
    // check.
    if (!reply->isFinished())
        loop.exec();

    // A reply still unfinished after the loop means the timer ended the wait: the request is
    // aborted and reported as a timeout.
    if (!reply->isFinished()) {
        reply->abort();
        response->errorText = QStringLiteral("Connection timed out.");
        logWarn("http request timed out");
        response->error = QNetworkReply::TimeoutError;
        return response;
    }
    if (reply->error() != QNetworkReply::NoError) {
        logWarn("http request error (%d) - \"%s\"", int(reply->error()), qPrintable(reply->errorString()));
        response->error = reply->error();
        response->errorText = reply->errorString();
        return response;
    }

    QByteArray raw = reply->readAll();
    // An answer that breaks off is no answer, even when the network layer reports no error for it
    // (the connection closed before the promised length): the request may or may not have been
    // processed, so it is sent again and the service recognises the duplicate.
    const QVariant promised = reply->header(QNetworkRequest::ContentLengthHeader);
    if (promised.isValid() && raw.size() < promised.toLongLong()) {
        logWarn("http answer broke off after %d of %lld bytes", int(raw.size()), promised.toLongLong());
        response->error = QNetworkReply::RemoteHostClosedError;
        response->errorText = QStringLiteral("The answer broke off.");
        return response;
    }
    // Everything from the first NUL byte on is cut off before logging and parsing.
    const int nul = raw.indexOf('\0');
    if (nul >= 0)
        raw.truncate(nul);
    logDebug("http response: %s\n", qPrintable(withoutPassword(QString::fromUtf8(raw))));

    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (target.isValid()) {
        const QUrl next = url.resolved(target.toUrl());
        // The redirect answer is released now; only the followed request's reply is kept.
        response->reply.reset();
        logDebug("http redirect requested to: %s", loggable(next).constData());
        if (!isRedirectAllowed(url, next)) {
            // The request carries the learner's credentials or journal: never to another site.
            logWarn("redirect from %s to %s refused: not the same origin", loggable(url).constData(),
                    loggable(next).constData());
            response->error = QNetworkReply::InsecureRedirectError;
            response->errorText = QStringLiteral("Redirect to another site refused.");
            return response;
        }
        // depth starts at 0, so with kMaxRedirects at N, a chain of N redirects is followed and
        // the next one fails.
        if (depth < kMaxRedirects)
            return httpRequest(type, next, body, depth + 1);
        logWarn("max redirect count reached. bailing out!");
        response->error = QNetworkReply::TooManyRedirectsError;
        response->errorText = QStringLiteral("Too many redirects.");
        return response;
    }

    response->error = QNetworkReply::NoError;
    // A body that is not a JSON object yields an empty object, and the error stays NoError.
    response->json = QJsonDocument::fromJson(raw).object();
    return response;
}

Web::Status Web::login(const QString& email, const QString& password, QString* errorText)
{
    logEntry();
    // State is cleared first, so a failed attempt leaves the client unauthenticated. The e-mail
    // and password are kept for the automatic re-login in sync runs.
    m_authenticated = false;
    m_userId.clear();
    m_classId.clear();
    m_email = email;
    m_password = password;

    QJsonObject credentials;
    credentials.insert(QStringLiteral("email"), email);
    credentials.insert(QStringLiteral("password"), password);
    std::unique_ptr<HttpResponse> response =
        httpRequest(RequestPost, endpoint(QStringLiteral("/login")), QJsonDocument(credentials).toJson(QJsonDocument::Indented));
    TW_ASSERT(response);
    if (!response)
        return StatusFailed;

    Status result = StatusFailed;
    QString message;
    // Rejected credentials arrive as AuthenticationRequiredError, and that is the only path to
    // StatusAuthFailed. Every other transport error is StatusFailed, which loginCloud answers with
    // a local sign-on.
    if (response->error == QNetworkReply::AuthenticationRequiredError) {
        logWarn("could not authenticate %s", qPrintable(email));
        message = QStringLiteral("Could not login; wrong email or password.");
        result = StatusAuthFailed;
    } else if (response->error != QNetworkReply::NoError) {
        message = QStringLiteral("Failed to login (") + QString::number(response->error) + QLatin1Char(')');
        logWarn("could not login %s", qPrintable(email));
        result = StatusFailed;
    } else {
        // The manager's cookie jar keeps the session cookies; here they are only logged.
        const QList<QNetworkCookie> cookies =
            response->reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
        for (const QNetworkCookie& cookie : cookies)
            logDebug("cookie: %s", cookie.toRawForm().constData());
        if (cookies.isEmpty())
            logWarn("did not get any cookies on login");
        TW_ASSERT(m_networkAccessManager.cookieJar());

        const QString role = response->json.value(QStringLiteral("role")).toVariant().toString();
        const QString id = response->json.value(QStringLiteral("id")).toVariant().toString().trimmed();
        if (id.isEmpty()) {
            // Without the learner's id nothing can be uploaded, nor a local account named.
            logWarn("login answer for %s carries no learner id", qPrintable(email));
            message = QStringLiteral("Failed to login (unexpected answer from the service)");
            result = StatusFailed;
        } else {
            logInfo("%s logged in; role=%s id=%s", qPrintable(email), qPrintable(role), qPrintable(id));
            m_userId = id;
            // The class id is the fixed kClassId, not taken from the answer.
            m_classId = QString::fromLatin1(kClassId);
            result = StatusOk;
        }
    }
    if (errorText && result != StatusOk)
        *errorText = message;
    m_authenticated = result == StatusOk;
    return result;
}

void Web::beginSync()
{
    m_syncing = true;
    // The status message is cleared when a run starts, so it only ever describes the latest run.
    m_syncStatusMessage.clear();
    emit syncStatusChanged();
}

void Web::endSync()
{
    m_syncing = false;
    emit syncStatusChanged();
}

Web::Status Web::syncToCloud()
{
    logEntry();
    edufrmwk::UserSession* session = framework()->getUserSession();
    // With no signed-in session there is nothing to upload; the method returns before the timer is
    // adjusted.
    if (!session || !session->getUserInfo()) {
        logDebug("no user session set yet");
        return StatusOk;
    }
    // A request waits in a local event loop, where timer ticks still arrive: one run at a time.
    if (m_syncing) {
        logDebug("sync run in progress; tick ignored");
        return StatusOk;
    }
    beginSync();

    Status result = StatusOk;
    if (!m_authenticated) {
        QString loginError;
        // A run after a lost session re-authenticates with the credentials kept from the last
        // login.
        result = login(m_email, m_password, &loginError);
        if (result != StatusOk) {
            m_syncStatusMessage = QStringLiteral("Failed to login.");
            logError("sync login failed (%s)", qPrintable(loginError));
        }
    }
    if (result == StatusOk)
        result = uploadJournal(session->getUserInfo()->id);

    adjustSyncTimer(result);
    endSync();
    return result;
}

Web::Status Web::uploadJournal(int localUserId)
{
    Database* db = framework()->getDatabase();
    if (!db) {
        m_syncStatusMessage = QStringLiteral("Failed to read the journal.");
        logError("no store to sync from");
        return StatusFailed;
    }
    QList<JournalEntry> entries;
    if (db->getJournalEntries(localUserId, entries) != edufrmwk::RC_OK) {
        m_syncStatusMessage = QStringLiteral("Failed to read the journal.");
        logError("could not read the journal");
        return StatusFailed;
    }
    if (!entries.isEmpty())
        logDebug("%d entries to sync", int(entries.size()));

    for (const JournalEntry& entry : entries) {
        const QString path = uploadPath(entry.type);
        const QJsonDocument doc = QJsonDocument::fromJson(entry.json.toUtf8());
        if (path.isEmpty() || !doc.isObject()) {
            // Nothing the service could take; it leaves the journal with the next accepted entry.
            logWarn("journal entry %d cannot be sent (type %d); skipped", entry.id, int(entry.type));
            continue;
        }
        QJsonObject object = doc.object();
        // Each entry's own JSON gets the class id added as "theClass" before it is posted.
        object.insert(QStringLiteral("theClass"), m_classId);
        const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
        // The upload URL is the type's path followed by the learner id, for example /api/answers/
        // plus the id.
        const QUrl url = endpoint(path + m_userId);
        logDebug("syncing %s (%s)", loggable(url).constData(), body.constData());

        std::unique_ptr<HttpResponse> response = httpRequest(RequestPost, url, body);
        TW_ASSERT(response);
        if (response && response->error == QNetworkReply::NoError) {
            logDebug("entry sync success");
            // An entry leaves the journal only after the service has accepted it, so an
            // interrupted run resends from the first unaccepted entry.
            if (db->removeFromJournal(localUserId, entry.id) != edufrmwk::RC_OK) {
                // Going on would only send entries that stay in the journal and go again later.
                m_syncStatusMessage = QStringLiteral("Failed to update the journal.");
                logError("could not remove synced entries up to %d from the journal", entry.id);
                return StatusFailed;
            }
            continue;
        }
        // The first rejected entry ends the run; later entries wait for the next tick, in order.
        const int code = response ? response->error : int(QNetworkReply::UnknownNetworkError);
        m_syncStatusMessage = QStringLiteral("Failed to sync (") + QString::number(code) + QLatin1Char(')');
        // A lost session clears the login state, so the next run logs in again first.
        if (code == QNetworkReply::AuthenticationRequiredError) {
            m_authenticated = false;
            m_userId.clear();
            m_classId.clear();
            logWarn("sync failed (auth)");
        } else {
            logWarn("sync failed");
        }
        return StatusFailed;
    }
    return StatusOk;
}

void Web::adjustSyncTimer(Status result)
{
    // Only a running periodic timer is adjusted; a one-off sync leaves the interval alone.
    if (!m_syncTimer.isActive())
        return;
    if (result == StatusOk) {
        if (m_syncInterval != kSyncIntervalMs)
            restartSyncTimer(kSyncIntervalMs);
        return;
    }
    // Each failure stretches the interval by half, capped at kMaxSyncIntervalMs: 1000 ms becomes
    // 1500, then 2250. Once the cap is reached, the timer is not restarted.
    const int next = std::min(int(m_syncInterval * 1.5), kMaxSyncIntervalMs);
    if (next != m_syncInterval)
        restartSyncTimer(next);
}

void Web::restartSyncTimer(int interval)
{
    logDebug("restarting sync timer with interval=%d", interval);
    m_syncInterval = interval;
    // Restarting also resets the countdown, so the next run comes a whole interval from now.
    m_syncTimer.start(std::max(1, interval / m_timeScale));
}

Web::Status Web::syncFromCloud()
{
    logEntry();
    if (!framework()->getUserSession()) {
        logDebug("no user session set yet");
        return StatusOk;
    }
    if (m_syncing) {
        logDebug("sync run in progress; request ignored");
        return StatusOk;
    }
    beginSync();

    // A login failure is returned as it is; a failed fetch is only logged and still returns
    // StatusOk.
    if (!m_authenticated) {
        QString loginError;
        const Status result = login(m_email, m_password, &loginError);
        if (result != StatusOk) {
            logError("sync login failed (%s)", qPrintable(loginError));
            m_syncStatusMessage = QStringLiteral("Failed to login.");
            endSync();
            return result;
        }
    }

    const QUrl url = endpoint(QStringLiteral("/api/students/") + m_userId);
    logDebug("syncing from %s", loggable(url).constData());
    std::unique_ptr<HttpResponse> response = httpRequest(RequestGet, url, QByteArray());
    TW_ASSERT(response);
    if (!response || response->error != QNetworkReply::NoError) {
        logWarn("failed to sync from cloud");
    } else {
        // The record is only reported; fetching changes no local state.
        QByteArray summary = QJsonDocument(response->json).toJson(QJsonDocument::Compact);
        // Only the first 512 bytes of the record reach the log.
        if (summary.size() > 512)
            summary = summary.left(512) + "...";
        logInfo("synced from cloud: \n%s", summary.constData());
    }
    endSync();
    return StatusOk;
}

void Web::sslErrors(QNetworkReply*, const QList<QSslError>& errors)
{
    QStringList texts;
    for (const QSslError& e : errors)
        texts << e.errorString();
    // Not ignored: the request fails.
    logError("SSL error(s): %s", qPrintable(texts.join(QStringLiteral(", "))));
}
