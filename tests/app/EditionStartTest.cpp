// Start-up by edition, each in its own process with fresh data and temporary directories: the
// default login builds the course facade; the classroom edition ("EDU") logs nobody in and leaves
// the learner to sign in from the main page; "VL" opens the whole course.
#include "AppTestSupport.h"
#include "app/Tonwick.h"
#include "facades/QmlFacadeCourse.h"
#include "framework/FrameworkManager.h"
#include "framework/FrameworkModel.h"
#include "lms/LmsElement.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlContext>
#include <QQmlPropertyMap>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Child side: starts up as `sku` and prints what the parent checks, one "key=value" per line.
int reportStartUp(const QString& sku, int argc, char** argv)
{
    // A GUI application object is created because start-up shows a window, and the loop below
    // waits for it to be exposed.
    QApplication app(argc, argv);
    // Captures log lines from info level up, so the flags at the end can search for the start-up
    // messages.
    twtest::LogCapture log(LOG_INFO_LEVEL);
    Tonwick* w = Tonwick::instance();
    w->overrideSku(sku);
    // Arguments are passed explicitly with a cloud URL option. The classroom test expects that URL
    // back, while the default edition leaves the client unset.
    const bool started = w->startUp(nullptr, {QStringLiteral("tonwick"), QStringLiteral("--cloud-url=http://127.0.0.1:9")});
    QElapsedTimer t;
    t.start();
    // Pumps events in 20 ms slices until the window is exposed, giving up after 10 seconds; a
    // failed start skips the wait.
    while (started && !w->isExposed() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    QTextStream out(stdout);
    out << "started=" << started << "\n";
    out << "status=" << int(w->status()) << "\n";
    out << "loggedIn=" << w->isLoggedIn() << "\n";
    out << "courseFacade=" << QmlFacadeCourse::instance()->isInitialized() << "\n";
    out << "cloudUrl=" << w->web()->baseUrl().toString() << "\n";
    auto* runtime = qobject_cast<QQmlPropertyMap*>(w->rootContext()->contextProperty(QStringLiteral("runtime")).value<QObject*>());
    QObject* system = runtime ? runtime->value(QStringLiteral("system")).value<QObject*>() : nullptr;
    // A missing runtime map or system object reports true, so the classroom check for 0 fails
    // instead of passing by accident.
    out << "systemLoggedIn=" << (system ? system->property("isLoggedIn").toBool() : true) << "\n";
    out << "systemSku=" << (system ? system->property("sku").toString() : QString()) << "\n";
    int locked = 0, elements = 0;
    edufrmwk::FrameworkModel* model = edufrmwk::FrameworkManager::instance()->getModel();
    // Iterative depth-first walk from the course root that counts every element and those in
    // StateLocked. Null entries, including a null course, are skipped uncounted.
    std::vector<LmsElement*> stack{model->getCourse()};
    while (!stack.empty()) {
        LmsElement* e = stack.back();
        stack.pop_back();
        if (!e)
            continue;
        ++elements;
        // The comparison adds 1 when the element is locked and 0 otherwise.
        locked += model->getState(e) == StateLocked;
        if (auto* module = dynamic_cast<LmsModuleElement*>(e))
            for (LmsElement* child : module->getElementList())
                stack.push_back(child);
    }
    out << "elements=" << elements << "\nlocked=" << locked << "\n";
    // Each flag is 1 when the captured log holds the text anywhere, and 0 otherwise.
    out << "loginLogged=" << (log.find(QStringLiteral("authenticating default user...")) >= 0) << "\n";
    out << "unlockLogged=" << (log.find(QStringLiteral("unlocking course for practice...")) >= 0) << "\n";
    out << "mainPageLogged=" << (log.find(QStringLiteral("loading main screen: ")) >= 0) << "\n";
    // Flushed before returning so the parent reads every line.
    out.flush();
    return 0;
}

QMap<QString, QString> startAs(const QString& sku)
{
    // Both directories live until this function returns, after the child has ended. Pointing
    // TMPDIR and XDG_DATA_HOME at them gives each child fresh data.
    QTemporaryDir temp, data;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    QProcess p;
    p.setProcessEnvironment(env);
    // Reruns this same test binary with the start-as option, which main routes to reportStartUp
    // instead of the tests.
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--start-as=") + sku});
    QMap<QString, QString> report;
    // On the 90 second timeout the child is killed and an empty map is returned, so the caller's
    // first ASSERT fails.
    if (!p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished();
        return report;
    }
    // Keeps lines with an equals sign after at least one character; the key is the text before the
    // first '=' and the value is everything after it.
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            report.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    // With no report at all, stderr is kept under the "stderr" key so dump shows why.
    if (report.isEmpty())
        report.insert(QStringLiteral("stderr"), QString::fromLocal8Bit(p.readAllStandardError()));
    return report;
}

class EditionStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each child shows a window, which needs a display.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY: run under tools/headless";
    }
};

// Formats the whole report one key=value per line for failure messages, with keys in QMap's sorted
// order.
std::string dump(const QMap<QString, QString>& report)
{
    std::string s;
    for (auto it = report.begin(); it != report.end(); ++it)
        s += it.key().toStdString() + "=" + it.value().toStdString() + "\n";
    return s;
}

TEST_F(EditionStart, DefaultLoginBuildsTheCourseFacade)
{
    const auto r = startAs(QStringLiteral("QTRv2"));
    ASSERT_EQ(r.value(QStringLiteral("started")), QStringLiteral("1")) << dump(r);
    EXPECT_EQ(r.value(QStringLiteral("status")), QString::number(int(QQuickView::Ready))) << dump(r);
    EXPECT_EQ(r.value(QStringLiteral("loggedIn")), QStringLiteral("1"));
    EXPECT_EQ(r.value(QStringLiteral("systemLoggedIn")), QStringLiteral("1"));
    EXPECT_EQ(r.value(QStringLiteral("courseFacade")), QStringLiteral("1"));
    EXPECT_EQ(r.value(QStringLiteral("loginLogged")), QStringLiteral("1"));
    EXPECT_EQ(r.value(QStringLiteral("unlockLogged")), QStringLiteral("0"));
    // A new learner: most of the course is still locked, the cloud client is not set up.
    EXPECT_GT(r.value(QStringLiteral("locked")).toInt(), r.value(QStringLiteral("elements")).toInt() / 2) << dump(r);
    EXPECT_EQ(r.value(QStringLiteral("cloudUrl")), QString());
}

TEST_F(EditionStart, ClassroomEditionWaitsForTheSignIn)
{
    const auto r = startAs(QStringLiteral("EDU"));
    ASSERT_EQ(r.value(QStringLiteral("started")), QStringLiteral("1")) << dump(r);
    EXPECT_EQ(r.value(QStringLiteral("status")), QString::number(int(QQuickView::Ready))) << dump(r);
    EXPECT_EQ(r.value(QStringLiteral("systemSku")), QStringLiteral("EDU"));
    // Nobody is logged in: the main page shows the sign-in (it binds to system.isLoggedIn).
    EXPECT_EQ(r.value(QStringLiteral("loggedIn")), QStringLiteral("0"));
    EXPECT_EQ(r.value(QStringLiteral("systemLoggedIn")), QStringLiteral("0"));
    EXPECT_EQ(r.value(QStringLiteral("courseFacade")), QStringLiteral("0"));
    EXPECT_EQ(r.value(QStringLiteral("loginLogged")), QStringLiteral("0"));
    EXPECT_EQ(r.value(QStringLiteral("mainPageLogged")), QStringLiteral("1"));
    // The cloud client knows the class service ("--cloud-url=").
    EXPECT_EQ(r.value(QStringLiteral("cloudUrl")), QStringLiteral("http://127.0.0.1:9"));
}

TEST_F(EditionStart, VlEditionUnlocksAllContent)
{
    const auto r = startAs(QStringLiteral("VL"));
    ASSERT_EQ(r.value(QStringLiteral("started")), QStringLiteral("1")) << dump(r);
    EXPECT_EQ(r.value(QStringLiteral("loggedIn")), QStringLiteral("1"));
    EXPECT_EQ(r.value(QStringLiteral("courseFacade")), QStringLiteral("1"));
    EXPECT_EQ(r.value(QStringLiteral("unlockLogged")), QStringLiteral("1"));
    EXPECT_GT(r.value(QStringLiteral("elements")).toInt(), 100) << "every grade of the course";
    EXPECT_EQ(r.value(QStringLiteral("locked")), QStringLiteral("0")) << dump(r);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // 11 is the length of "--start-as=", so mid yields the edition code. This check runs
        // before gtest sees the arguments, so a child never runs tests.
        if (arg.startsWith(QLatin1String("--start-as=")))
            return reportStartUp(arg.mid(11), argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
