// Shared by the cloud tests: the class service of tools/class-service run as a child process on a
// free port of 127.0.0.1 (log capture and the assertion recorder come from tests/support).
#pragma once

#include "debug/Debugging.h"
#include "support/AssertRecorder.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace cloudtest {

// The learner every test signs in as.
inline QString email() { return QStringLiteral("ana@school.test"); }
inline QString password() { return QStringLiteral("Sol-fa 42!"); }
inline QString studentId() { return QStringLiteral("stu-0001"); }
inline QString studentArg(const QString& pw = password())
{
    return email() + QLatin1Char(':') + pw + QLatin1Char(':') + studentId();
}

// Runs the event loop until `done` or `ms` have passed; true when `done`. Sleeps in the event
// loop between checks rather than spinning.
inline bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() >= ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

inline void spin(int ms)
{
    waitUntil([] { return false; }, ms);
}

// One bounded request of the test itself (not through the client under test).
inline QJsonObject plainRequest(const QUrl& url, const QByteArray& postBody = QByteArray(), bool post = false)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(post ? manager.post(request, postBody) : manager.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished()) {
        reply->abort();
        ADD_FAILURE() << "no answer from " << url.toString().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(reply->readAll()).object();
}

// tools/class-service, started on 127.0.0.1 and stopped again (also when the test fails). The
// service ends by itself when this process goes away (its standard input closes) and after a
// bounded lifetime, so nothing is ever left running.
class ClassService {
public:
    ClassService() = default;
    ~ClassService() { stop(); }
    ClassService(const ClassService&) = delete;
    ClassService& operator=(const ClassService&) = delete;

    // `port` 0 picks a free one. False (with a test failure) when it does not come up in 10 s.
    bool start(const QStringList& args, int port = 0)
    {
        stop();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        QStringList all{QStringLiteral(TONWICK_SOURCE_ROOT "/tools/class-service"), QStringLiteral("--port"),
                        QString::number(port), QStringLiteral("--exit-on-stdin-eof"), QStringLiteral("--max-seconds"),
                        QStringLiteral("600")};
        all << args;
        m_process->start(QStringLiteral("python3"), all);
        if (!m_process->waitForStarted(5000)) {
            ADD_FAILURE() << "class service did not start";
            m_process.reset();
            return false;
        }
        static const QRegularExpression ready(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            m_process->waitForReadyRead(100);
            out += m_process->readAllStandardOutput();
            const auto m = ready.match(QString::fromUtf8(out));
            if (m.hasMatch()) {
                m_port = m.captured(1).toInt();
                return true;
            }
            if (m_process->state() != QProcess::Running)
                break;
        }
        ADD_FAILURE() << "class service did not come up: " << out.constData()
                      << m_process->readAllStandardError().constData();
        stop();
        return false;
    }

    void stop()
    {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->closeWriteChannel();
            m_process->terminate();
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(2000);
            }
        }
        m_stderr += m_process->readAllStandardError();
        m_process.reset();
    }

    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    int port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QByteArray errors() const { return m_stderr; }

    QJsonObject stats() const { return plainRequest(QUrl(baseUrl() + QStringLiteral("/_stats"))); }
    // Changes the fault switches (names as in tools/class-service: "fault", "fault_on", ...).
    void control(const QJsonObject& settings) const
    {
        const QJsonObject answer = plainRequest(QUrl(baseUrl() + QStringLiteral("/_control")),
                                                QJsonDocument(settings).toJson(QJsonDocument::Compact), true);
        EXPECT_TRUE(answer.contains(QStringLiteral("fault"))) << QJsonDocument(answer).toJson().constData();
    }

private:
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QByteArray m_stderr;
};

} // namespace cloudtest
