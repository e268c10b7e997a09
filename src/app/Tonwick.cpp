#include "Tonwick.h"

#include "AppConstants.h"
#include "CommandLine.h"
#include "QtSingleApplication.h"
#include "UiBridge.h"
#include "WindowGeometry.h"
#include "audio/Audio.h"
#include "cloud/CloudSignIn.h"
#include "debug/Debugging.h"
#include "exercise/ImitationQuestionEngine.h"
#include "exercise/NoteInputManager.h"
#include "facades/QmlFacadeCourse.h"
#include "framework/Database.h"
#include "framework/ElementState.h"
#include "framework/FrameworkManager.h"
#include "framework/FrameworkModel.h"
#include "lms/LmsElement.h"
#include "lms/LmsPlugins.h"
#include "score/MidiSynth.h"
#include "score/Score.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGLFormat>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QQmlEngine>
#include <QQmlError>
#include <QScreen>
#include <QSocketNotifier>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <ctime>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

TW_LOG_CHANNEL("tw-main");

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;
}

// SIGTERM and SIGINT (Ctrl+C in the terminal) end the event loop like closing the window does, so
// that cleanup still runs. The handler only writes to a socket; the event loop does the rest.
void quitOnTerminationSignals()
{
    if (signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        logWarn("cannot watch termination signals");
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, []() {
        char byte;
        const ssize_t got = ::read(signalPipe[0], &byte, 1);
        (void)got;
        logInfo("termination signal received; quitting");
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

Tonwick* Tonwick::instance()
{
    static Tonwick* const tonwick = new Tonwick;
    return tonwick;
}

Tonwick::Tonwick()
    : mp_settings(Settings::instance()), m_buildSku(QStringLiteral(TONWICK_SKU)), m_roots(ResourceRoots::current())
{
    connect(this, &QQuickView::statusChanged, this, [this](QQuickView::Status status) {
        if (status != QQuickView::Error)
            return;
        for (const QQmlError& e : errors())
            logError("failed to load main screen: %s", qPrintable(e.toString()));
    });
}

bool Tonwick::init(QtSingleApplication* application, int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!startUp(application, arguments))
        return false;
    quitOnTerminationSignals();
    logDebug("event loop");
    application->exec();
    cleanup();
    return true;
}

bool Tonwick::startUp(QtSingleApplication* application, const QStringList& arguments)
{
    m_arguments = arguments;

    // 1. The UI needs OpenGL 2.0.
    if (!checkOpenGL()) {
        QMessageBox::warning(nullptr, QStringLiteral("Could not find OpenGL 2.0 support."),
                             QStringLiteral("Could not find OpenGL 2.0 support. Please try upgrading your video card "
                                            "driver. If that doesn't help, your video card may be too old for this "
                                            "application."),
                             QMessageBox::Ok);
        return false;
    }

    // 2. No sound output, no exercises: refuse to start.
    if (!Audio::initialize() || Audio::getOutputDevice() < 0) {
        QMessageBox::warning(nullptr, QStringLiteral("No output devices found."),
                             QStringLiteral("Can't detect any sound output devices."), QMessageBox::Ok);
        return false;
    }

    // 3. A second start raises this window.
    mp_application = application;
    if (mp_application) {
        mp_application->setActivationWindow(this, true);
        connect(mp_application, &QtSingleApplication::messageReceived, mp_application,
                &QtSingleApplication::activateWindow, Qt::UniqueConnection);
    }

    // 4.
    std::srand(unsigned(std::time(nullptr)));

    // 5. Quiet the chattiest channels and the UI engine's noise.
    for (const char* channel : {"fmwk-db", "tw-sproxy", "audio-seq", "pitch-wavl", "pitch-hrstic"})
        debugMuteChannel(channel, LOG_TRACE_LEVEL);
    debugMuteMessage(QStringLiteral("is not an object"));
    debugMuteMessage(QStringLiteral("[object Object]"));

    // 6.
    if (arguments.contains(QStringLiteral("--debug-mode")))
        m_debugMode = true;

    // 7.
    m_sku = m_buildSku;
    m_appFamilyName = QStringLiteral(TONWICK_FAMILY_NAME);
    m_appName = m_appNameShort = QStringLiteral(TONWICK_APP_NAME);

    // 8. The learning framework: data directory, log file, database, navigation, statistics.
    edufrmwk::FrameworkManager* mgr = edufrmwk::FrameworkManager::instance();
    TW_ASSERT(mgr != 0);
    TW_ASSERT_MSG(mgr->initialize(TONWICK_APP_NAME, TONWICK_VERSION) == edufrmwk::RC_OK,
                  "failed to initialize framework.");

    // 9. The classroom edition's cloud client gets the class service ("--cloud-url=URL" or the build's).
    if (m_sku == QLatin1String("EDU"))
        m_web.setBaseUrl(cloudUrlFromArguments(arguments));

    // 10.
    showSplashMessage(QStringLiteral("Initializing resource paths..."));
    initResourcePaths();
    createSplash();
    displaySplash();

    // 11.
    logInfo("loading fonts...");
    showSplashMessage(QStringLiteral("Loading fonts..."));
    loadFonts();

    // 12.
    showSplashMessage(QStringLiteral("Cleaning up temporary files..."));
    cleanupTemporary();

    // 13. Facilities.
    logInfo("initializing facilities...");
    showSplashMessage(QStringLiteral("Initializing facilities..."));
    if (!Audio::initialize())
        logWarn("audio is not available");
    Score::initialize(m_paths.scorePath, false);
    QString soundFont = m_paths.soundFontPath;
    if (!QFileInfo::exists(soundFont)) // the development layout has no SoundFont in the sources
        soundFont = MidiSynth::findSoundFont(m_paths.resourcePath);
    if (MidiSynth::instance()->initialize(soundFont) != MidiSynth::RC_OK)
        logWarn("no MIDI synthesizer: scores play without their notes");
    NoteInputManager::instance()->initialize();
    ImitationQuestionEngine::setDebugFiles(m_debugMode, [] {
        LmsActivityElement* activity = edufrmwk::FrameworkModel::instance()->getCurrentActivity();
        return activity ? activity->getPath(true) : QString();
    });

    // 14. Question type definitions.
    logInfo("loading plugins...");
    showSplashMessage(QStringLiteral("Loading plugins..."));
    LmsPlugins::load(m_paths.coursePluginPath);

    // 15. The course, handed to the framework's navigation model.
    logInfo("loading course...");
    showSplashMessage(QStringLiteral("Loading course..."));
    LmsCourse* lms = initLms();
    TW_ASSERT_MSG(lms, "failed to initialize course");
    if (lms)
        mgr->setCourse(lms);

    // 16. The settings, stored or default, applied to the audio layer and the note input.
    logInfo("loading settings...");
    showSplashMessage(QStringLiteral("Loading settings..."));
    mp_settings->load();

    // 17. The item types and the "runtime" object, before any page is loaded.
    registerUiBridge(engine());

    // 18. Every edition but the classroom one logs the local learner in; there the learner signs
    // in from the UI (loginCloud).
    if (m_sku != QLatin1String("EDU"))
        loginDefault();

    // 19.
    logInfo("starting user interface...");
    showSplashMessage(QStringLiteral("Starting UI"));

    // 20. The "VL" edition opens the whole course for practice.
    if (m_sku == QLatin1String("VL")) {
        logInfo("unlocking course for practice...");
        QmlFacadeCourse::instance()->unlockAllContent();
    }

    // 21.
    loadMainPage();

    // 22.
    setResizeMode(QQuickView::SizeRootObjectToView);
    show();
    setMinimumSize(QSize(640, 480));

    // 23.
    placeWindow();

    // 24. The splash stays as a small titled window that displaySplash can show again.
    if (mp_splash) {
        mp_splash->setFixedSize(500, 350);
        mp_splash->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                                  Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    }

    // 25.
    logDebug("activating window");
    if (mp_application)
        mp_application->activateWindow();
    return true;
}

bool Tonwick::checkOpenGL()
{
    return QGLFormat::openGLVersionFlags().testFlag(QGLFormat::OpenGL_Version_2_0);
}

LmsCourse* Tonwick::initLms()
{
    logEntry();
    auto course = std::make_unique<LmsCourse>();
    const int rc = course->load(m_paths.coursePath, false);
    if (rc != 0) {
        logError("failed to load LMS (%d)\n", rc);
        return nullptr;
    }
    trimToEdition(course.get(), m_sku);
    for (LmsElement* e : course->getElementList())
        logTrace("%s\n", qPrintable(e->getName()));
    // Every element, the course itself included, gets its state record (INVALID until login).
    m_elementStates = edufrmwk::attachElementStates(course.get());
    return course.release();
}

void Tonwick::trimToEdition(LmsModuleElement* course, const QString& sku)
{
    if (sku == QLatin1String("QTRv1"))
        course->removeElements(5, 4);
    else if (sku == QLatin1String("QTRv2"))
        course->removeElements(0, 5);
}

bool Tonwick::loginDefault()
{
    logEntry();
    logInfo("authenticating default user...");
    showSplashMessage(QStringLiteral("Logging in"));
    const int rc = edufrmwk::FrameworkManager::instance()->login(QStringLiteral("user"),
                                                                 QString::fromUtf8(edufrmwk::Database::defaultPassword()));
    TW_ASSERT_MSG(rc == edufrmwk::RC_OK, "failed to login.");
    showSplashMessage(QStringLiteral("Preparing course.  This could take up to a minute..."));
    // The course facade over the learner's progress.
    QmlFacadeCourse::instance()->initialize();
    m_loggedIn = true;
    return true;
}

bool Tonwick::loginCloud(const QString& email, const QString& password, QString* errorText)
{
    CloudSignInSteps steps;
    steps.showMessage = [this](const QString& text) { showSplashMessage(text); };
    steps.prepareCourse = [] { QmlFacadeCourse::instance()->initialize(); };
    const bool signedIn = ::loginCloud(m_web, *edufrmwk::FrameworkManager::instance(), email, password, errorText, steps);
    if (signedIn)
        m_loggedIn = true;
    return signedIn;
}

void Tonwick::initResourcePaths()
{
    m_paths = resolveResourcePaths(m_roots, m_arguments);
    registerResourcePaths(m_paths);
}

void Tonwick::loadMainPage()
{
    QQmlEngine* qml = engine();
    qml->addImportPath(m_paths.qmlPath);
    qml->addImportPath(m_paths.pluginPath);
    const QString page = m_paths.qmlPath + QStringLiteral("/main.qml");
    logInfo("loading main screen: %s", qPrintable(page));
    if (page.startsWith(QLatin1Char(':'))) {
        setSource(QUrl(QStringLiteral("qrc") + page));
        return;
    }
    qml->addImportPath(QUrl::fromLocalFile(m_paths.qmlPath).toString());
    qml->addImportPath(QUrl::fromLocalFile(m_paths.pluginPath).toString());
    const QUrl url = QUrl::fromLocalFile(page);
    logInfo("loading main screen: %s", qPrintable(url.toString()));
    setSource(url);
}

void Tonwick::placeWindow()
{
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) {
        logWarn("no screen found; keeping the default window geometry");
        return;
    }
    setGeometry(tonwickWindowGeometry(primary->availableGeometry()));
}

void Tonwick::createSplash()
{
    const QString image = m_paths.qmlPath + QStringLiteral("/images/splash-") + m_sku + QStringLiteral(".png");
    const QPixmap pixmap(image);
    if (pixmap.isNull())
        logWarn("splash image not found: %s", qPrintable(image));
    mp_splash = new QSplashScreen(pixmap);

    auto* captionArea = new QWidget(mp_splash);
    auto* layout = new QHBoxLayout(captionArea);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    mp_splashCaption = new QLabel(m_appFamilyName + QStringLiteral("  ") + QStringLiteral(TONWICK_VERSION));
    mp_splashCaption->setStyleSheet(QStringLiteral("QLabel { color: white; font: bold 12px \"Helvetica\"}"));
    layout->addWidget(mp_splashCaption);
    captionArea->setFixedWidth(450);
    captionArea->move(12, 308);

    auto* notice = new QLabel(QStringLiteral("Ear training and music theory, one learner at a time."), mp_splash);
    notice->setStyleSheet(QStringLiteral("QLabel { color: #939598; font: bold 11px \"Helvetica\"}"));
    notice->move(12, 328);

    mp_splash->setWindowFlags(mp_splash->windowFlags() & ~Qt::WindowStaysOnTopHint);
    mp_splash->activateWindow();
}

void Tonwick::showSplashMessage(const QString& text)
{
    if (!mp_splash)
        return;
    mp_splash->showMessage(text, Qt::AlignRight, Qt::white);
    QCoreApplication::processEvents();
    mp_splash->repaint();
}

void Tonwick::displaySplash()
{
    logEntry();
    showSplashMessage(QString());
    if (mp_splash)
        mp_splash->show();
}

void Tonwick::hideSplash()
{
    logEntry();
    showSplashMessage(QString());
    if (mp_splash)
        mp_splash->hide();
}

void Tonwick::loadFonts()
{
    loadFontsFrom(m_paths.fontsPath);
}

void Tonwick::loadFontsFrom(const QString& path)
{
    const QDir fontsDir(path);
    TW_ASSERT_MSG(fontsDir.exists(), "fonts dir does not exist");
    const QStringList files = fontsDir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                                                 QDir::Files, QDir::Unsorted);
    for (const QString& name : files) {
        const QString file = fontsDir.filePath(name);
        if (QFontDatabase::addApplicationFont(file) < 0)
            logError("failed to load font: %s", qPrintable(file));
        else
            logDebug("loaded font: %s", qPrintable(file));
    }
}

void Tonwick::cleanupTemporary()
{
    const QDir temp(QDir::tempPath());
    const QStringList files = temp.entryList({QStringLiteral("kelvora_tw_*")}, QDir::Files, QDir::Unsorted);
    logInfo("removing %d temporary files...", int(files.size()));
    for (const QString& name : files) {
        const QString file = temp.filePath(name);
        if (!QFile::remove(file))
            logWarn("failed to remove %s", qPrintable(file));
    }
}

void Tonwick::cleanup()
{
    logInfo("cleaning up");
    Audio::terminate();
    cleanupTemporary();
}

void Tonwick::displayHelp()
{
    const QUrl url = QUrl::fromLocalFile(m_paths.docsPath + QDir::separator() + QStringLiteral("index.html"));
    if (QDesktopServices::openUrl(url))
        return;
    QMessageBox::warning(nullptr, QStringLiteral("Error opening browser..."),
                         QStringLiteral("Could not open your browser.  Please go to:\n\n ") + url.toString());
}

void Tonwick::requestExit()
{
    const auto answer = QMessageBox::warning(nullptr, QStringLiteral("Exit now?"),
                                             QStringLiteral("Are you sure that you want to exit now?"),
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    logDebug("exit requested");
    cleanup();
    close();
}

void Tonwick::restart()
{
    logInfo("restarting");
    cleanup();
    // Hand over the single-instance role first, or the new process would find this one still
    // answering and quit at once.
    if (mp_application)
        mp_application->releaseInstance();
    QStringList arguments = m_arguments.isEmpty() ? QCoreApplication::arguments() : m_arguments;
    if (!arguments.isEmpty())
        arguments.removeFirst();
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments))
        logError("failed to start %s", qPrintable(QCoreApplication::applicationFilePath()));
    std::exit(0);
}
