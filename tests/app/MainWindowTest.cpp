// The whole start-up up to the shown main window, on a real display.
#include "AppTestSupport.h"
#include "app/AppConstants.h"
#include "app/AppIcon.h"
#include "app/QtSingleApplication.h"
#include "app/Tonwick.h"
#include "app/WindowGeometry.h"
#include "facades/QmlFacadeCourse.h"
#include "framework/Database.h"
#include "framework/FrameworkManager.h"
#include "framework/FrameworkModel.h"
#include "lms/LmsElement.h"
#include "settings/Settings.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QTest>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QQmlContext>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <signal.h>

namespace {

// app stays null when there is no display, and then every test skips; main sets it.
QtSingleApplication* app = nullptr;
// Set by main to the XDG_DATA_HOME folder, so the tests can find the log file written there.
QTemporaryDir* dataHome = nullptr;
// The result of the single startUp call made for the whole suite.
bool started = false;
twtest::LogCapture* logLines = nullptr;

// Keeps the event loop running for ms milliseconds, in slices of at most 10 ms, so timers,
// rendering and queued signals are handled, which a plain sleep would not do.
void wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The whole program starts once, in SetUpTestSuite, and every test works on the same Tonwick
// singleton window, so the tests share state; gtest runs them in the order they are defined unless
// shuffled.
class MainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!app)
            return;
        useSourceTreeResources(/*withHelp=*/true);
        // The capture is static so it outlives SetUpTestSuite and keeps collecting log lines for
        // the tests.
        static twtest::LogCapture capture(twtest::LogCapture::KeepThreshold);
        logLines = &capture;
        // A display without OpenGL 2.0 gets a warning box; answer it rather than hang.
        QTimer guard;
        // The timer can only fire while startUp handles events, as a modal box does; it clicks Ok
        // only on the box with exactly that title and leaves any other box alone.
        QObject::connect(&guard, &QTimer::timeout, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->windowTitle() == QStringLiteral("Could not find OpenGL 2.0 support."))
                box->button(QMessageBox::Ok)->click();
        });
        guard.start(50);
        // A false result means startUp refused to start, and SetUp then fails every test with that
        // reason.
        started = Tonwick::instance()->startUp(app, {QStringLiteral("tonwick"), QStringLiteral("--debug-mode"), QStringLiteral("--log-level=debug")});
        // Let the window be mapped and rendered.
        QElapsedTimer t;
        t.start();
        // The window gets up to 5 s to be exposed, then 300 ms more to render frames.
        while (!Tonwick::instance()->isExposed() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        wait(300);
    }
    void SetUp() override
    {
        if (!app)
            GTEST_SKIP() << "no DISPLAY: run under tools/headless";
        ASSERT_TRUE(started) << "start-up was refused (no OpenGL 2.0?)";
    }
};

TEST_F(MainWindow, ShowsTheMainPage)
{
    Tonwick* w = Tonwick::instance();
    // Ready means the QML page loaded without errors.
    EXPECT_EQ(w->status(), QQuickView::Ready);
    EXPECT_TRUE(w->source().toLocalFile().endsWith(QStringLiteral("/qml/main.qml"))) << w->source().toString().toStdString();
    ASSERT_NE(w->rootObject(), nullptr);
    EXPECT_EQ(w->rootObject()->objectName(), QStringLiteral("mainPage"));
    EXPECT_EQ(w->rootObject()->property("productName").toString(), QStringLiteral(TONWICK_FAMILY_NAME));
    EXPECT_TRUE(w->isVisible());

    // The program and its window have the icon, at the usual sizes.
    const QIcon icon = QGuiApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    // Every size listed by appIconSizes must be present in the icon, as a square.
    for (int size : appIconSizes())
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
    EXPECT_FALSE(w->icon().isNull());
    // An equal cache key shows that the window uses the application icon itself, not merely an
    // icon with the same pixels.
    EXPECT_EQ(w->icon().cacheKey(), icon.cacheKey());

    // The rendered window is not blank: the background gradient and the product name give many colours.
    const QImage image = w->grabWindow();
    ASSERT_FALSE(image.isNull());
    QSet<QRgb> colours;
    // Every third pixel in both directions is sampled, with alpha masked off; more than 20
    // distinct colours means the window is not a flat fill.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y) & 0xffffff);
    EXPECT_GT(colours.size(), 20) << "window looks blank";
    // White text of the product name in the middle band.
    int white = 0;
    // Exactly white pixels are counted across the full width of the middle third of the height;
    // more than 200 are expected from the product name.
    for (int y = image.height() / 3; y < 2 * image.height() / 3; ++y)
        for (int x = 0; x < image.width(); ++x)
            white += (image.pixel(x, y) & 0xffffff) == 0xffffff;
    EXPECT_GT(white, 200);
}

TEST_F(MainWindow, StartUpStateAndLog)
{
    Tonwick* w = Tonwick::instance();
    EXPECT_EQ(w->sku(), QStringLiteral(TONWICK_SKU));
    EXPECT_EQ(w->appFamilyName(), QStringLiteral("Quintaro"));
    EXPECT_EQ(w->appName(), QStringLiteral("QTR-Zoz2"));
    EXPECT_EQ(w->appNameShort(), QStringLiteral("QTR-Zoz2"));
    EXPECT_TRUE(w->debugMode());
    EXPECT_TRUE(w->isLoggedIn()) << "the default learner is logged in at start-up";
    // The 940 x 630 minimum holds for the 1280 x 1024 screen of the headless display.
    EXPECT_EQ(w->minimumSize(), QSize(940, 630)); // the headless screen is 1280 x 1024
    EXPECT_EQ(w->resizeMode(), QQuickView::SizeRootObjectToView);
    // The window manager-less display keeps the requested geometry.
    EXPECT_EQ(w->geometry().size(), tonwickWindowGeometry(QGuiApplication::primaryScreen()->availableGeometry()).size());

    // The splash stays as a hidden, small titled window.
    ASSERT_NE(w->splash(), nullptr);
    EXPECT_FALSE(w->splash()->isVisible());
    EXPECT_EQ(w->splash()->size(), QSize(500, 350));
    // The literal pieces join into one message that names the expected splash image.
    EXPECT_FALSE(w->splash()->pixmap().isNull()) << "splash-" TONWICK_SKU ".png not found";

    // The about box shows the splash again.
    w->displaySplash();
    // displaySplash shows the splash again, and hideSplash hides it once more.
    EXPECT_TRUE(w->splash()->isVisible());
    w->hideSplash();
    EXPECT_FALSE(w->splash()->isVisible());

    // The pages found the "runtime" object, and the login built the course facade over the course.
    auto* runtime = qobject_cast<QQmlPropertyMap*>(w->rootContext()->contextProperty(QStringLiteral("runtime")).value<QObject*>());
    // A null result means the "runtime" context property is missing or is not a QQmlPropertyMap.
    ASSERT_NE(runtime, nullptr);
    for (const char* key : {"course", "stats", "practice", "globals", "settings", "calibration", "system"})
        EXPECT_TRUE(runtime->contains(QLatin1String(key))) << key;
    // The "course" entry must be the facade singleton itself.
    EXPECT_EQ(runtime->value(QStringLiteral("course")).value<QObject*>(), QmlFacadeCourse::instance());
    ASSERT_TRUE(QmlFacadeCourse::instance()->isInitialized());
    EXPECT_GT(QmlFacadeCourse::instance()->rootItem()->childCount(), 0);
    EXPECT_NE(QmlFacadeCourse::instance()->currentActivity(), nullptr);

    // The steps that exist ran in order; the log file went to the data directory.
    const char* order[] = {"course content type: raw", "loading fonts...", "removing ", "loading course...",
                           "loading settings...", "authenticating default user...", "building qml course facade...", "starting user interface...",
                           "loading main screen: ", "loading main screen: file://"};
    // Each search starts from where the previous step was found, so the steps must appear in the
    // log in this order; a failure dumps the whole log.
    int at = 0;
    for (const char* text : order) {
        at = logLines->find(QLatin1String(text), at);
        ASSERT_GE(at, 0) << "missing or out of order: " << text << "\n"
                         << logLines->dump();
    }
    // The log file goes into a folder named after the program inside the data directory.
    EXPECT_TRUE(QFile::exists(dataHome->filePath(QStringLiteral("QTR-Zoz2/QTR-Zoz2.log"))));
    // The first rendered frame of the main page is logged once.
    const int shown = logLines->find(QStringLiteral("main screen shown"), at);
    ASSERT_GE(shown, 0) << logLines->dump();
    // A second search from just past the first match must find nothing, so the marker is logged
    // exactly once.
    EXPECT_EQ(logLines->find(QStringLiteral("main screen shown"), shown + 1), -1);
    // The initial activity is logged once, its path once: the module's path, then the activity's
    // below it.
    const QStringList initial = logLines->matching(QStringLiteral("setting initial activity to "));
    ASSERT_EQ(initial.size(), 1) << logLines->dump();
    const QString activityPath = getCleanPath(edufrmwk::FrameworkModel::instance()->getCurrentActivity());
    // The path must hold exactly two '/' characters.
    ASSERT_EQ(activityPath.count(QLatin1Char('/')), 2) << qPrintable(activityPath);
    // The trimmed log line must end with the prefix followed by that path.
    EXPECT_TRUE(initial.first().trimmed().endsWith(QStringLiteral("setting initial activity to ") + activityPath))
        << qPrintable(initial.first());

    // The settings were loaded into the learner's store and published.
    QString stored;
    // getSetting writes the value into stored and returns RC_OK on success.
    ASSERT_EQ(edufrmwk::FrameworkManager::instance()->getDatabase()->getSetting(QStringLiteral("input_default_clapping"), stored),
              edufrmwk::RC_OK);
    EXPECT_EQ(stored, QStringLiteral("keyboard"));
    EXPECT_EQ(runtime->value(QStringLiteral("settings")).value<QObject*>(), Settings::instance());
}

// Answers the next message box with `button`.
void answerNextMessageBox(QMessageBox::StandardButton button)
{
    // The timer is on the heap so it outlives this function; it must be armed before the call that
    // opens the box, because that call blocks in the box's own loop. It polls every 20 ms, clicks
    // the button once a modal box appears, and deletes itself.
    auto* timer = new QTimer;
    // With the timer as the context object, the connection goes away together with the timer.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button]() {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            timer->deleteLater();
            box->button(button)->click();
        }
    });
    timer->start(20);
}

// Takes the place of the desktop's browser: remembers the URLs it is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // The URLs are kept in the order they were asked for.
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST_F(MainWindow, HelpOpensTheIndexPage)
{
    Tonwick* w = Tonwick::instance();
    UrlRecorder browser;
    // File URLs now go to the recorder's open slot, looked up by name, instead of a real browser;
    // the handler is removed again further down.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
    w->displayHelp();
    ASSERT_EQ(browser.urls.size(), 1);
    const QString index = browser.urls.at(0).toLocalFile();
    EXPECT_EQ(index, QDir(w->docsPath()).filePath(QStringLiteral("index.html")));
    EXPECT_TRUE(QFile::exists(index)) << index.toStdString();

    // The system facade's displayHelp (the pages' "open the guide") does the same.
    auto* runtime = qobject_cast<QQmlPropertyMap*>(w->rootContext()->contextProperty(QStringLiteral("runtime")).value<QObject*>());
    ASSERT_NE(runtime, nullptr);
    QObject* system = runtime->value(QStringLiteral("system")).value<QObject*>();
    ASSERT_NE(system, nullptr);
    // invokeMethod finds displayHelp by name and returns false when the object has no such
    // invokable.
    ASSERT_TRUE(QMetaObject::invokeMethod(system, "displayHelp"));
    EXPECT_EQ(browser.urls.size(), 2);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // Both ways of opening help must have asked for the same URL.
    for (const QUrl& url : browser.urls)
        EXPECT_EQ(url, browser.urls.at(0));
}

TEST_F(MainWindow, CtrlQAsksBeforeQuitting)
{
    Tonwick* w = Tonwick::instance();
    QString asked;
    QTimer answer;
    // The title of the box is recorded and No is clicked, so the program keeps running.
    QObject::connect(&answer, &QTimer::timeout, [&asked]() {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = box->windowTitle();
            box->button(QMessageBox::No)->click();
        }
    });
    answer.start(20);
    // The key press opens the modal box, and the timer answers it while keyClick is still inside
    // the box's loop.
    QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier);
    answer.stop();
    EXPECT_EQ(asked, QStringLiteral("Exit now?"));
    EXPECT_TRUE(w->isVisible());
    // After a No, "exit requested" must not appear anywhere in the log.
    EXPECT_EQ(logLines->find(QStringLiteral("exit requested")), -1);
}

TEST_F(MainWindow, RequestExitAsksFirst)
{
    Tonwick* w = Tonwick::instance();
    // Answering No leaves the window shown and logs no cleanup.
    answerNextMessageBox(QMessageBox::No);
    w->requestExit();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(logLines->find(QStringLiteral("cleaning up")), -1);

    // Answering Yes hides the window and logs cleanup, so after this test the shared window is no
    // longer shown.
    answerNextMessageBox(QMessageBox::Yes);
    w->requestExit();
    EXPECT_FALSE(w->isVisible());
    EXPECT_GE(logLines->find(QStringLiteral("cleaning up")), 0);
}

TEST_F(MainWindow, ProgramStartsAndEndsThroughCleanupOnTermination)
{
    // This test starts the separately built program, not the instance inside this process.
    const QString program = QStringLiteral(TONWICK_BINARY_ROOT "/src/app/tonwick");
    if (!QFile::exists(program))
        GTEST_SKIP() << "the program is not built in this build";
    // Without content/install the program would stop at its resource check, so the test is
    // skipped.
    if (!QDir(QStringLiteral(TONWICK_SOURCE_ROOT "/content/install")).exists())
        GTEST_SKIP() << "the source tree has no content/install: the program would stop at its resource check";
    struct Case {
        QStringList extra;
        const char* contentType;
    };
    // One run uses the raw source-tree content, the other the binary archive chosen by
    // --use-bin-resources; the log line naming the content type tells them apart.
    const Case cases[] = {
        {{}, "course content type: raw"},
        // The build tree's archive holds the same pages.
        {{QStringLiteral("--use-bin-resources")}, "course content type: binary"},
    };
    for (const Case& c : cases) {
        // The program in its own temporary and data directories: it is the first instance there.
        QTemporaryDir temp, data;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), temp.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, QStringList{QStringLiteral("--log-console"), QStringLiteral("--log-level=debug")} + c.extra);
        ASSERT_TRUE(p.waitForStarted(5000));
        QByteArray out;
        QElapsedTimer t;
        t.start();
        // The program gets up to 30 s to report that it has entered its event loop.
        while (!out.contains("event loop") && p.state() == QProcess::Running && t.elapsed() < 30000) {
            p.waitForReadyRead(100);
            out += p.readAll();
        }
        ASSERT_TRUE(out.contains("event loop")) << out.toStdString();
        EXPECT_TRUE(out.contains(c.contentType)) << out.toStdString();
        EXPECT_FALSE(out.contains("failed to load main screen")) << out.toStdString();
        EXPECT_FALSE(out.contains("FATAL")) << out.toStdString();
        // A temporary file made while the program runs goes at cleanup.
        ASSERT_TRUE(touchFile(temp.filePath(QStringLiteral("kelvora_tw_score.mid"))));
        ::kill(pid_t(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(10000));
        out += p.readAll();
        // A normal exit with code 0 shows that SIGTERM was handled by the program instead of
        // killing it.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(out.contains("cleaning up")) << out.toStdString();
        // A temporary file created in the program's TMPDIR while it ran must be gone after
        // cleanup.
        EXPECT_FALSE(QFile::exists(temp.filePath(QStringLiteral("kelvora_tw_score.mid"))));
    }
}

} // namespace

#include "MainWindowTest.moc"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Private temporary and data folders are set before the application is built, so the program
    // started in this process writes nowhere else.
    QTemporaryDir temp, data;
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    dataHome = &data;
    // Without a display no application is built, app stays null, and every test skips.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return RUN_ALL_TESTS(); // every test skips
    // A QtSingleApplication under the program's own name, so the in-process start-up runs as the
    // program would.
    QtSingleApplication application(QStringLiteral(TONWICK_APP_NAME), argc, argv);
    // Hiding or closing the window must not end the application, because later tests still need
    // the event loop.
    application.setQuitOnLastWindowClosed(false);
    app = &application;
    return RUN_ALL_TESTS();
}
