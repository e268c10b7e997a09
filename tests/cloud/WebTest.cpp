// The cloud client against a real class service (tools/class-service) with its fault switches.
#include "CloudTestSupport.h"
#include "cloud/Web.h"
#include "framework/Database.h"
#include "framework/FrameworkManager.h"
#include "framework/UserSession.h"

#include <QDir>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSslError>
#include <QTemporaryDir>

using namespace cloudtest;
using edufrmwk::Database;
using edufrmwk::FrameworkManager;
using edufrmwk::JournalEntry;
using edufrmwk::UserInfo;
using edufrmwk::VariantKey;

namespace {

// Each test gets a fresh framework in a temporary XDG_DATA_HOME and a client with a 3 s limit; a
// service runs only after startService.
class WebTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        savedCwd = QDir::currentPath();
        // XDG_DATA_HOME is set first, so the store is created in the temporary home.
        ASSERT_EQ(fm.initialize(QStringLiteral("TonwickCloudTest"), QStringLiteral("1.5.543")), edufrmwk::RC_OK);
        log = std::make_unique<twtest::LogCapture>(LOG_DEBUG_LEVEL);
        web.setFramework(&fm);
        web.setTimeout(3000);
    }
    void TearDown() override
    {
        // Order: periodic timer, then both services, then the log capture, and finally the working
        // directory restored.
        web.stopPeriodicSync();
        service.stop();
        foreign.stop();
        log.reset();
        QDir::setCurrent(savedCwd);
        EXPECT_TRUE(asserts.expressions().isEmpty()) << asserts.expressions().join(", ").toStdString();
    }

    // On success the client's base URL is pointed at the service; on failure it is left as it was.
    bool startService(QStringList args = {})
    {
        args << QStringLiteral("--student") << studentArg();
        if (!service.start(args))
            return false;
        web.setBaseUrl(service.baseUrl());
        return true;
    }
    // The local account of the learner, logged in, journaling on.
    int logInLocally()
    {
        UserInfo info;
        info.name = studentId();
        info.password = password();
        EXPECT_EQ(fm.createUser(info), edufrmwk::RC_OK);
        EXPECT_EQ(fm.login(studentId(), password()), edufrmwk::RC_OK);
        fm.getDatabase()->setJournaling(true);
        return fm.getUserSession()->getUserInfo()->id;
    }
    // Answers q<from> to q<from+count-1>, each stored under the path grade1/rhythm.
    void writeAnswers(int userId, int count, int from = 0)
    {
        for (int i = from; i < from + count; ++i)
            ASSERT_EQ(fm.getDatabase()->saveAnswer(userId, VariantKey{QStringLiteral("grade1/rhythm"), QStringLiteral("q%1").arg(i)}, 0.5),
                      edufrmwk::RC_OK);
    }
    // The checks below read the variant field in the path@variant form, e.g. "grade1/rhythm@q1".
    QStringList journalVariants(int userId)
    {
        QList<JournalEntry> entries;
        EXPECT_EQ(fm.getDatabase()->getJournalEntries(userId, entries), edufrmwk::RC_OK);
        QStringList out;
        for (const JournalEntry& e : entries)
            out << QJsonDocument::fromJson(e.json.toUtf8()).object().value(QStringLiteral("variant")).toString();
        return out;
    }
    // Signs in at the service through web.login only; the framework session is untouched.
    Web::Status signIn()
    {
        QString error;
        const Web::Status s = web.login(email(), password(), &error);
        EXPECT_EQ(s, Web::StatusOk) << error.toStdString();
        return s;
    }

    QTemporaryDir home;
    QString savedCwd;
    twtest::AssertRecorder asserts;
    FrameworkManager fm;
    Web web;
    ClassService service;
    // A second service, used as the other origin in the redirect test.
    ClassService foreign;
    std::unique_ptr<twtest::LogCapture> log;
};

TEST(WebRules, BaseUrlIsCheckedAndAlwaysAnswersOne)
{
    twtest::LogCapture log(LOG_DEBUG_LEVEL);
    struct Case {
        const char* text;
        bool usable;
    } cases[] = {
        {"http://127.0.0.1:8080", true},
        {"https://class.example.org/base", true},
        {"http://[::1", false},        // the parser refuses it
        {"", false},                   // nothing given
        {"file:///etc/passwd", false}, // not a web service
        {"localhost:8080", false},     // reads as scheme "localhost"
    };
    for (const Case& c : cases) {
        Web web;
        log.clear();
        // setBaseUrl returns 1 for every case, usable or not; usability is read from
        // baseUrl().isValid(), and each unusable one is logged.
        EXPECT_EQ(web.setBaseUrl(QString::fromUtf8(c.text)), 1) << c.text;
        EXPECT_EQ(web.baseUrl().isValid(), c.usable) << c.text;
        EXPECT_EQ(log.has(QStringLiteral("invalid cloud URL: ")), !c.usable) << c.text << "\n"
                                                                             << log.dump();
    }
}

TEST(WebRules, RedirectsStayWithinTheOrigin)
{
    const QUrl from(QStringLiteral("http://127.0.0.1:8080/login"));
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:8080/login", "http://127.0.0.1:8080/_hop/1/login", true},
        {"http://Class.Example.org/login", "http://class.example.org:80/next", true},
        {"https://class.example.org/login", "https://class.example.org:443/next", true},
        {"http://127.0.0.1:8080/login", "http://127.0.0.1:8081/login", false},        // another port
        {"http://127.0.0.1:8080/login", "http://127.0.0.2:8080/login", false},        // another host
        {"https://class.example.org/login", "http://class.example.org/login", false}, // https to http
        {"http://class.example.org/login", "https://class.example.org/login", false}, // another scheme
        {"http://127.0.0.1:8080/login", "ftp://127.0.0.1:8080/login", false},
        {"http://127.0.0.1:8080/login", "/relative", false}, // must be resolved first
    };
    // Same scheme, host and port, once the host's case and the default port are normalized; a
    // relative target is refused.
    for (const Case& c : cases)
        EXPECT_EQ(Web::isRedirectAllowed(QUrl(QString::fromUtf8(c.from)), QUrl(QString::fromUtf8(c.to))), c.allowed)
            << c.from << " -> " << c.to;
    // Each journal kind maps to its upload path; an invalid kind gets an empty path.
    EXPECT_EQ(Web::uploadPath(edufrmwk::JOURNAL_ELEMENT_STATE), QStringLiteral("/api/elements/"));
    EXPECT_EQ(Web::uploadPath(edufrmwk::JOURNAL_CONTEXT), QStringLiteral("/api/studentcontext/"));
    EXPECT_TRUE(Web::uploadPath(edufrmwk::JOURNAL_INVALID).isEmpty());
}

TEST(WebRules, SslErrorsAreLoggedNotIgnored)
{
    twtest::LogCapture log(LOG_DEBUG_LEVEL);
    Web web;
    // Called directly with a null reply: both errors must land in one ERROR line, joined by ", ".
    web.sslErrors(nullptr, {QSslError(QSslError::SelfSignedCertificate), QSslError(QSslError::CertificateExpired)});
    const QStringList lines = log.matching(QStringLiteral("SSL error(s): "));
    ASSERT_EQ(lines.size(), 1) << log.dump();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(", "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("ERROR")));
}

TEST_F(WebTest, LoginKeepsTheSessionCookieAndTheLearnersId)
{
    ASSERT_TRUE(startService());
    QString error;
    ASSERT_EQ(web.login(QStringLiteral("ana@school.test"), password(), &error), Web::StatusOk);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(web.isAuthenticated());
    EXPECT_EQ(web.userId(), studentId());
    EXPECT_EQ(web.classId(), QString::fromLatin1(Web::kClassId));
    // The class id is the 24-character constant.
    EXPECT_EQ(web.classId().size(), 24);
    // Login leaves exactly one cookie for the service URL.
    EXPECT_EQ(web.networkAccessManager()->cookieJar()->cookiesForUrl(QUrl(service.baseUrl())).size(), 1);
    EXPECT_TRUE(log->has(QStringLiteral("ana@school.test logged in; role=student id=stu-0001"))) << log->dump();
    EXPECT_TRUE(log->has(QStringLiteral("cookie: tw_session=")));
}

TEST_F(WebTest, WrongPasswordIsAuthFailureAndUnreachableIsFailure)
{
    ASSERT_TRUE(startService());
    QString error;
    EXPECT_EQ(web.login(email(), QStringLiteral("wrong"), &error), Web::StatusAuthFailed);
    EXPECT_EQ(error, QStringLiteral("Could not login; wrong email or password."));
    EXPECT_FALSE(web.isAuthenticated());
    EXPECT_TRUE(web.userId().isEmpty());
    EXPECT_TRUE(log->has(QStringLiteral("could not authenticate ana@school.test")));

    // The port is now closed, so the next login gets a refused connection.
    service.stop(); // nothing listens on the port any more
    error.clear();
    // An unreachable service is StatusFailed, not StatusAuthFailed; the error text carries the
    // numeric reply code.
    EXPECT_EQ(web.login(email(), password(), &error), Web::StatusFailed);
    EXPECT_EQ(error, QStringLiteral("Failed to login (%1)").arg(int(QNetworkReply::ConnectionRefusedError)));
    EXPECT_FALSE(web.isAuthenticated());
    EXPECT_TRUE(log->has(QStringLiteral("could not login ana@school.test")));
}

TEST_F(WebTest, ServiceFaultsGiveFailureResults)
{
    // -1 means any nonzero transport error; an empty text is left unchecked.
    struct Case {
        const char* fault;
        int error;        // the response's error
        const char* text; // the response's error text (empty: not checked)
    } cases[] = {
        {"slow", QNetworkReply::TimeoutError, "Connection timed out."},
        {"error500", QNetworkReply::InternalServerError, ""},
        {"drop", -1, ""}, // any transport error
    };
    // The service waits 1500 ms on a slow answer while the client allows 400 ms.
    ASSERT_TRUE(startService({QStringLiteral("--slow-ms"), QStringLiteral("1500")}));
    web.setTimeout(400);
    for (const Case& c : cases) {
        service.control(QJsonObject{{"fault", c.fault}, {"fault_on", "login"}});
        log->clear();
        QElapsedTimer t;
        t.start();
        // A raw request, bypassing login handling, to inspect the response itself.
        auto response = web.httpRequest(Web::RequestPost, QUrl(service.baseUrl() + "/login"),
                                        QJsonDocument(QJsonObject{{"email", email()}, {"password", password()}}).toJson());
        ASSERT_TRUE(response) << c.fault;
        if (c.error >= 0) {
            EXPECT_EQ(response->error, c.error) << c.fault;
        } else {
            EXPECT_NE(response->error, 0) << c.fault;
        }
        if (*c.text) {
            EXPECT_EQ(response->errorText, QString::fromUtf8(c.text)) << c.fault;
        }
        if (c.error == QNetworkReply::TimeoutError) {
            EXPECT_TRUE(log->has(QStringLiteral("http request timed out"))) << log->dump();
        }
        EXPECT_TRUE(response->json.isEmpty()) << c.fault;
        // Below the service's 1500 ms delay, so the client's own time limit must have cut the
        // wait.
        EXPECT_LT(t.elapsed(), 1400) << c.fault << ": the client's own time limit applies";
        QString error;
        // Under the same fault, login reports a plain failure, not a wrong password.
        EXPECT_EQ(web.login(email(), password(), &error), Web::StatusFailed) << c.fault;
        EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to login ("))) << error.toStdString();
    }
}

TEST_F(WebTest, LoginAnswerThatIsNotJsonIsAFailureNotASignIn)
{
    ASSERT_TRUE(startService({QStringLiteral("--fault"), QStringLiteral("not-json"), QStringLiteral("--fault-on"), QStringLiteral("login")}));
    QString error;
    EXPECT_EQ(web.login(email(), password(), &error), Web::StatusFailed);
    EXPECT_FALSE(web.isAuthenticated());
    EXPECT_TRUE(web.userId().isEmpty());
    EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to login ("))) << error.toStdString();
    // A non-JSON answer yields no learner id, so the client stays signed out.
    EXPECT_TRUE(log->has(QStringLiteral("carries no learner id"))) << log->dump();
}

TEST_F(WebTest, SameOriginRedirectsAreFollowedUpToThree)
{
    ASSERT_TRUE(startService({QStringLiteral("--fault"), QStringLiteral("redirect"), QStringLiteral("--redirects"), QStringLiteral("3")}));
    // Three in a row: followed with the same method and body.
    ASSERT_EQ(signIn(), Web::StatusOk);
    // Three hops are logged, yet the service counts one login: the hops kept method and body.
    EXPECT_EQ(log->count(QStringLiteral("http redirect requested to: ")), 3) << log->dump();
    EXPECT_EQ(service.stats().value("logins").toInt(), 1);

    // A fourth in a row is refused, and the caller reads a failure.
    service.control(QJsonObject{{"fault", "redirect"}, {"redirects", 4}});
    log->clear();
    auto response = web.httpRequest(Web::RequestPost, QUrl(service.baseUrl() + "/login"),
                                    QJsonDocument(QJsonObject{{"email", email()}, {"password", password()}}).toJson());
    ASSERT_TRUE(response);
    // After the fourth hop the response carries no reply, only the error.
    EXPECT_FALSE(response->reply);
    EXPECT_EQ(response->error, int(QNetworkReply::TooManyRedirectsError));
    EXPECT_EQ(response->errorText, QStringLiteral("Too many redirects."));
    EXPECT_TRUE(log->has(QStringLiteral("max redirect count reached. bailing out!")));
    EXPECT_EQ(log->count(QStringLiteral("http redirect requested to: ")), 4);
    QString error;
    EXPECT_EQ(web.login(email(), password(), &error), Web::StatusFailed);
    EXPECT_EQ(error, QStringLiteral("Failed to login (%1)").arg(int(QNetworkReply::TooManyRedirectsError)));
    // The count stays at one from the earlier sign-in, so the refused chain never reached the
    // login handler.
    EXPECT_EQ(service.stats().value("logins").toInt(), 1) << "the fourth hop never reached the login";
}

TEST_F(WebTest, RedirectToAnotherOriginIsRefusedAndGetsNothing)
{
    ASSERT_TRUE(foreign.start({QStringLiteral("--student"), studentArg()}));
    ASSERT_TRUE(startService({QStringLiteral("--fault"), QStringLiteral("redirect-foreign"), QStringLiteral("--redirect-to"),
                              foreign.baseUrl()}));
    QString error;
    EXPECT_EQ(web.login(email(), password(), &error), Web::StatusFailed);
    EXPECT_EQ(error, QStringLiteral("Failed to login (%1)").arg(int(QNetworkReply::InsecureRedirectError)));
    // Exactly one warning line names the refused foreign origin.
    const QStringList refused = log->matching(QStringLiteral("refused: not the same origin"));
    ASSERT_EQ(refused.size(), 1) << log->dump();
    EXPECT_TRUE(refused[0].contains(QStringLiteral("WARN")));

    // The journal does not go there either.
    service.control(QJsonObject{{"fault", "none"}});
    // Local session and online sign-in give the uploads something to send.
    const int user = logInLocally();
    ASSERT_EQ(signIn(), Web::StatusOk);
    writeAnswers(user, 2);
    service.control(QJsonObject{{"fault", "redirect-foreign"}, {"redirect_to", foreign.baseUrl()}, {"fault_on", "upload"}});
    EXPECT_EQ(web.syncToCloud(), Web::StatusFailed);
    EXPECT_EQ(journalVariants(user).size(), 2);
    // The foreign service counted no request: the redirect is refused before anything is sent
    // there.
    EXPECT_EQ(foreign.stats().value("requests").toInt(), 0) << "the other origin received a request";
}

TEST_F(WebTest, SecondOfThreeUploadsFailing)
{
    // Uploads: the first passes, the second gets one 500, then the fault stops.
    ASSERT_TRUE(startService({QStringLiteral("--fault"), QStringLiteral("error500"), QStringLiteral("--fault-on"),
                              QStringLiteral("upload"), QStringLiteral("--fault-skip"), QStringLiteral("1"),
                              QStringLiteral("--fault-times"), QStringLiteral("1")}));
    const int user = logInLocally();
    ASSERT_EQ(signIn(), Web::StatusOk);
    writeAnswers(user, 3);
    // The interval only changes while the periodic upload runs; its ticks arrive only inside the
    // runs' requests here, where they are ignored.
    web.startPeriodicSync();
    ASSERT_EQ(web.syncInterval(), Web::kSyncIntervalMs);
    EXPECT_EQ(web.syncToCloud(), Web::StatusFailed);
    // The run removes an entry only once it is uploaded and stops at the failure, so q1 and the
    // unsent q2 remain.
    EXPECT_EQ(journalVariants(user), (QStringList{"grade1/rhythm@q1", "grade1/rhythm@q2"}));
    EXPECT_EQ(web.syncStatusMessage(), QStringLiteral("Failed to sync (%1)").arg(int(QNetworkReply::InternalServerError)));
    // 3000 is 2000 × 1.5 after one failed run.
    EXPECT_EQ(web.syncInterval(), 3000);
    EXPECT_TRUE(log->has(QStringLiteral("restarting sync timer with interval=3000")));
    EXPECT_TRUE(web.isAuthenticated()) << "a 500 does not sign out";

    // The next run resumes at the first unsent entry and the interval returns to the base.
    EXPECT_EQ(web.syncToCloud(), Web::StatusOk);
    EXPECT_TRUE(journalVariants(user).isEmpty());
    EXPECT_TRUE(web.syncStatusMessage().isEmpty());
    EXPECT_EQ(web.syncInterval(), Web::kSyncIntervalMs);
    const QJsonObject stats = service.stats();
    EXPECT_EQ(stats.value("unique_entries").toInt(), 3);
    // No duplicate at the service: q0 was not sent again.
    EXPECT_EQ(stats.value("duplicates").toInt(), 0);
}

TEST_F(WebTest, ExpiredSessionSignsOutAndTheNextRunSignsInAgain)
{
    ASSERT_TRUE(startService({QStringLiteral("--fault"), QStringLiteral("expired-session"), QStringLiteral("--fault-on"),
                              QStringLiteral("upload"), QStringLiteral("--fault-times"), QStringLiteral("1")}));
    const int user = logInLocally();
    ASSERT_EQ(signIn(), Web::StatusOk);
    writeAnswers(user, 2);
    EXPECT_EQ(web.syncToCloud(), Web::StatusFailed);
    // The expired-session answer is reported with 204 in the sync message.
    EXPECT_EQ(web.syncStatusMessage(), QStringLiteral("Failed to sync (204)"));
    // The failed run signed out, clearing the id and class id too.
    EXPECT_FALSE(web.isAuthenticated());
    EXPECT_TRUE(web.userId().isEmpty());
    EXPECT_TRUE(web.classId().isEmpty());
    EXPECT_TRUE(log->has(QStringLiteral("sync failed (auth)")));
    EXPECT_EQ(journalVariants(user).size(), 2);

    // The next run signs in again first; the service counts the second login.
    EXPECT_EQ(web.syncToCloud(), Web::StatusOk);
    EXPECT_TRUE(web.isAuthenticated());
    EXPECT_TRUE(journalVariants(user).isEmpty());
    EXPECT_EQ(service.stats().value("logins").toInt(), 2);
}

TEST_F(WebTest, SyncLoginRejectedReportsFailedToLogin)
{
    ASSERT_TRUE(startService());
    const int user = logInLocally();
    ASSERT_EQ(signIn(), Web::StatusOk);
    writeAnswers(user, 1);
    // The password was changed at the service and the session expired meanwhile.
    service.stop();
    // The same port, so the client's base URL still reaches it, but with a changed password.
    ASSERT_TRUE(service.start({QStringLiteral("--student"), studentArg(QStringLiteral("changed"))}, QUrl(web.baseUrl()).port()));
    // The upload gets a 401 and signs out.
    EXPECT_EQ(web.syncToCloud(), Web::StatusFailed); // 401 on upload: signed out
    // The sign-in with the kept password is refused, which gives StatusAuthFailed.
    EXPECT_EQ(web.syncToCloud(), Web::StatusAuthFailed);
    EXPECT_EQ(web.syncStatusMessage(), QStringLiteral("Failed to login."));
    EXPECT_TRUE(log->has(QStringLiteral("sync login failed (Could not login; wrong email or password.)"))) << log->dump();
    EXPECT_EQ(journalVariants(user).size(), 1);
}

TEST_F(WebTest, DroppedAnswerIsSentAgainAndTheServiceSeesADuplicate)
{
    ASSERT_TRUE(startService({QStringLiteral("--fault"), QStringLiteral("drop"), QStringLiteral("--fault-on"),
                              QStringLiteral("upload"), QStringLiteral("--fault-times"), QStringLiteral("1")}));
    const int user = logInLocally();
    ASSERT_EQ(signIn(), Web::StatusOk);
    writeAnswers(user, 2);
    // The dropped connection leaves both entries in the journal, although the service processed
    // one answer (answers_lost 1).
    EXPECT_EQ(web.syncToCloud(), Web::StatusFailed);
    EXPECT_EQ(journalVariants(user).size(), 2) << "an unanswered upload stays in the journal";
    EXPECT_EQ(web.syncToCloud(), Web::StatusOk);
    EXPECT_TRUE(journalVariants(user).isEmpty());
    const QJsonObject stats = service.stats();
    EXPECT_EQ(stats.value("unique_entries").toInt(), 2);
    // Sending that answer again gives the one duplicate.
    EXPECT_EQ(stats.value("duplicates").toInt(), 1);
    EXPECT_EQ(stats.value("answers_lost").toInt(), 1);
}

TEST_F(WebTest, TimerTickDuringARunningRequestDoesNothing)
{
    ASSERT_TRUE(startService({QStringLiteral("--fault"), QStringLiteral("slow"), QStringLiteral("--fault-on"),
                              QStringLiteral("upload"), QStringLiteral("--slow-ms"), QStringLiteral("300"),
                              QStringLiteral("--fault-times"), QStringLiteral("3")}));
    const int user = logInLocally();
    ASSERT_EQ(signIn(), Web::StatusOk);
    writeAnswers(user, 3);
    web.setTimeout(3000); // slow answers still arrive
    QList<bool> syncing;
    QObject::connect(&web, &Web::syncStatusChanged, [&] { syncing << web.isSyncing(); });
    // Ticks every 20 ms, so each 300 ms request sees many of them.
    web.setTimeScale(100); // ticks every 20 ms; each 300 ms request sees many of them
    web.startPeriodicSync();
    // A run the timer did not start (the sign-in's, say), with the timer going.
    EXPECT_EQ(web.syncToCloud(), Web::StatusOk);
    EXPECT_TRUE(journalVariants(user).isEmpty());
    EXPECT_GT(log->count(QStringLiteral("sync run in progress; tick ignored")), 5) << log->dump();
    // And timer runs after it.
    ASSERT_TRUE(waitUntil([&] { return syncing.size() >= 6; }, 5000));
    web.stopPeriodicSync();
    // Even changes begin a run and odd ones end it; any other pattern means a nested run.
    for (int i = 0; i < syncing.size(); ++i)
        ASSERT_EQ(syncing[i], i % 2 == 0) << "a nested run began or ended at change " << i;
    const QJsonObject stats = service.stats();
    EXPECT_EQ(stats.value("entries").toInt(), 3) << "each entry went exactly once";
}

TEST_F(WebTest, SyncFromCloudReadsTheRecordAndChangesNothing)
{
    ASSERT_TRUE(startService());
    const int user = logInLocally();
    ASSERT_EQ(signIn(), Web::StatusOk);
    writeAnswers(user, 1);
    ASSERT_EQ(web.syncToCloud(), Web::StatusOk);
    // q5 is written after the upload, so it stays in the journal; syncFromCloud must leave it
    // there.
    writeAnswers(user, 1, 5);
    log->clear();
    EXPECT_EQ(web.syncFromCloud(), Web::StatusOk);
    EXPECT_TRUE(log->has(QStringLiteral("syncing from http://127.0.0.1:%1/api/students/stu-0001").arg(service.port())));
    EXPECT_TRUE(log->has(QStringLiteral("synced from cloud: \n"))) << log->dump();
    EXPECT_TRUE(log->has(QStringLiteral("grade1/rhythm@q0")));
    EXPECT_EQ(journalVariants(user), QStringList{"grade1/rhythm@q5"});

    // A 500 on the student record still returns StatusOk; the failure is only logged.
    service.control(QJsonObject{{"fault", "error500"}, {"fault_on", "student"}});
    EXPECT_EQ(web.syncFromCloud(), Web::StatusOk);
    EXPECT_TRUE(log->has(QStringLiteral("failed to sync from cloud")));
}

TEST_F(WebTest, NoSessionNoSync)
{
    ASSERT_TRUE(startService());
    // Without a session, both calls return StatusOk and send nothing; the service counts no
    // requests.
    EXPECT_EQ(web.syncToCloud(), Web::StatusOk);
    EXPECT_EQ(web.syncFromCloud(), Web::StatusOk);
    EXPECT_EQ(log->count(QStringLiteral("no user session set yet")), 2);
    EXPECT_EQ(service.stats().value("requests").toInt(), 0);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Gives the event loop that the client's requests and timers run on.
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
