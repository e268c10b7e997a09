#include "Tonwick.h"

#include "AppConstants.h"
#include "AppIcon.h"
#include "CommandLine.h"
#include "QtSingleApplication.h"
#include "SoundLibraryLog.h"
#include "UiBridge.h"
#include "SessionNotice.h"
#include "WindowGeometry.h"
#include "audio/Audio.h"
#include "audio/AudioStartWatchdog.h"
#include "cloud/CloudSignIn.h"
#include "debug/Debugging.h"
#include "debug/UserMessage.h"
#include "exercise/ImitationQuestionEngine.h"
#include "exercise/NoteInputManager.h"
#include "facades/QmlFacadeCourse.h"
#include "framework/Database.h"
#include "framework/ElementState.h"
#include "framework/FrameworkManager.h"
#include "framework/FrameworkModel.h"
#include "lms/LmsElement.h"
#include "lms/LmsFilesystem.h"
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
#include <QKeyEvent>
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
#include <sys/stat.h>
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

// SIGTERM, SIGINT (Ctrl+C in the terminal) and SIGHUP (the terminal or session went away) end the
// event loop like closing the window does, so that cleanup still runs. The handler only writes to
// a socket; the event loop does the rest.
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
    sigaction(SIGHUP, &action, nullptr);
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
    quietSoundLibraries();
    if (!refuseWithoutOpenGL() || !refuseWithoutSoundOutput())
        return false;
    joinSingleInstance(application);
    seedRandomGenerator();
    quietNoisyLogging();
    readOptionsAndEdition();
    if (!startFramework())
        return false;
    prepareCloudClient();
    startResourcesAndSplash();
    startFonts();
    removeStaleTemporaryFiles();
    startFacilities();
    loadQuestionTypes();
    startCourse();
    startSettings();
    registerUi();
    logInForEdition();
    startUserInterface();
    unlockForEdition();
    loadMainPage();
    showMainWindow();
    dockSplash();
    activateMainWindow();
    return true;
}

// Before the first device probe: ALSA's and JACK's messages go to the log, not the terminal.
void Tonwick::quietSoundLibraries()
{
    routeSoundLibraryMessagesToLog();
}

// The UI needs OpenGL 2.0.
bool Tonwick::refuseWithoutOpenGL()
{
    if (!checkOpenGL()) {
        UserMessage refusal;
        refusal.title = QStringLiteral("Could not find OpenGL 2.0 support.");
        refusal.text = QStringLiteral("Could not find OpenGL 2.0 support. Please try upgrading your video card "
                                      "driver. If that doesn't help, your video card may be too old for this "
                                      "application.");
        showUserMessage(refusal);
        return false;
    }
    return true;
}

// No sound output, no exercises: refuse to start. A sound server that never answers does not
// freeze the start without a word: after a few seconds the learner may quit.
bool Tonwick::refuseWithoutSoundOutput()
{
    const Audio::WatchedStart audio = Audio::initializeWatched(kSoundSystemPatienceMs);
    if (audio == Audio::WatchedStart::GaveUp)
        return false;
    if (audio != Audio::WatchedStart::Ready || Audio::getOutputDevice() < 0) {
        UserMessage refusal;
        refusal.title = QStringLiteral("No output devices found.");
        refusal.text = QStringLiteral("Can't detect any sound output devices.");
        showUserMessage(refusal);
        return false;
    }
    return true;
}

// A second start raises this window.
void Tonwick::joinSingleInstance(QtSingleApplication* application)
{
    mp_application = application;
    if (mp_application) {
        mp_application->setActivationWindow(this, true);
        connect(mp_application, &QtSingleApplication::messageReceived, mp_application,
                &QtSingleApplication::activateWindow, Qt::UniqueConnection);
    }
}

void Tonwick::seedRandomGenerator()
{
    std::srand(unsigned(std::time(nullptr)));
}

// Quiet the chattiest channels and the UI engine's noise.
void Tonwick::quietNoisyLogging()
{
    for (const char* channel : {"fmwk-db", "tw-sproxy", "audio-seq", "pitch-wavl", "pitch-hrstic"})
        debugMuteChannel(channel, LOG_TRACE_LEVEL);
    debugMuteMessage(QStringLiteral("is not an object"));
    debugMuteMessage(QStringLiteral("[object Object]"));
}

void Tonwick::readOptionsAndEdition()
{
    if (m_arguments.contains(QStringLiteral("--debug-mode")))
        m_debugMode = true;
    m_sku = m_buildSku;
    m_appFamilyName = QStringLiteral(TONWICK_FAMILY_NAME);
    m_appName = m_appNameShort = QStringLiteral(TONWICK_APP_NAME);
}

// The learning framework: data directory, log file, database, navigation, statistics.
bool Tonwick::startFramework()
{
    edufrmwk::FrameworkManager* mgr = edufrmwk::FrameworkManager::instance();
    TW_ASSERT(mgr != 0);
    const int frameworkRc = mgr->initialize(TONWICK_APP_NAME, TONWICK_VERSION);
    if (frameworkRc == edufrmwk::RC_IN_USE) {
        // A first instance holds the data directory but did not answer "Do I exist?": leave its
        // store and log alone.
        UserMessage refusal;
        refusal.kind = UserMessage::Critical;
        refusal.title = QStringLiteral("%1 is already running").arg(QStringLiteral(TONWICK_APP_NAME));
        refusal.text = mgr->lastError();
        showUserMessage(refusal);
        return false;
    }
    if (frameworkRc != edufrmwk::RC_OK) {
        const QByteArray message = (QStringLiteral("failed to initialize framework. ") + mgr->lastError()).toUtf8();
        debugAssertFailed("mgr->initialize(TONWICK_APP_NAME, TONWICK_VERSION) == RC_OK", __FILE__, __LINE__,
                          message.constData());
        // Ignored: the session runs on a store in memory, and the window says so throughout.
        if (mgr->continueWithoutStore() == edufrmwk::RC_OK)
            m_sessionNotice = QStringLiteral("Your progress is not being saved in this session. ") + mgr->lastError();
    }
    return true;
}

// The classroom edition's cloud client gets the class service ("--cloud-url=URL" or the build's).
void Tonwick::prepareCloudClient()
{
    if (m_sku == QLatin1String("EDU"))
        m_web.setBaseUrl(cloudUrlFromArguments(m_arguments));
}

void Tonwick::startResourcesAndSplash()
{
    showSplashMessage(QStringLiteral("Initializing resource paths..."));
    initResourcePaths();
    // Every window of the program (the splash, the main window, the dialogs) shows the icon.
    QGuiApplication::setWindowIcon(appIcon());
    createSplash();
    displaySplash();
}

void Tonwick::startFonts()
{
    logInfo("loading fonts...");
    showSplashMessage(QStringLiteral("Loading fonts..."));
    loadFonts();
}

void Tonwick::removeStaleTemporaryFiles()
{
    showSplashMessage(QStringLiteral("Cleaning up temporary files..."));
    cleanupTemporary();
}

// The audio layer, the score facilities, the MIDI synthesizer and the note input sources.
void Tonwick::startFacilities()
{
    logInfo("initializing facilities...");
    showSplashMessage(QStringLiteral("Initializing facilities..."));
    if (!Audio::initialize())
        logWarn("audio is not available");
    Score::initialize(m_paths.scorePath, false);
    // The configured SoundFont, else the resource folder's link, else the system's; a damaged
    // one is passed over.
    const QStringList soundFonts = MidiSynth::soundFontCandidates(m_paths.soundFontPath, m_paths.resourcePath);
    if (MidiSynth::instance()->initializeFirstUsable(soundFonts) != MidiSynth::RC_OK) {
        logWarn("no MIDI synthesizer: scores play without their notes");
        UserMessage notice;
        notice.title = QStringLiteral("Playback unavailable");
        notice.text = MidiSynth::unavailableText(soundFonts);
        showUserMessage(notice);
    }
    NoteInputManager::instance()->initialize();
    ImitationQuestionEngine::setDebugFiles(m_debugMode, [] {
        LmsActivityElement* activity = edufrmwk::FrameworkModel::instance()->getCurrentActivity();
        return activity ? activity->getPath(true) : QString();
    });
}

// The question type definitions.
void Tonwick::loadQuestionTypes()
{
    logInfo("loading plugins...");
    showSplashMessage(QStringLiteral("Loading plugins..."));
    LmsPlugins::load(m_paths.coursePluginPath);
}

// The course, handed to the framework's navigation model.
void Tonwick::startCourse()
{
    logInfo("loading course...");
    showSplashMessage(QStringLiteral("Loading course..."));
    LmsCourse* lms = initLms();
    if (!lms) {
        const QByteArray message = QStringLiteral("failed to initialize course. The course in %1 does not load: %2")
                                       .arg(QDir::toNativeSeparators(m_paths.coursePath), m_courseProblem)
                                       .toUtf8();
        debugAssertFailed("lms", __FILE__, __LINE__, message.constData());
    }
    if (lms)
        edufrmwk::FrameworkManager::instance()->setCourse(lms);
}

void Tonwick::startSettings()
{
    // Stored or default, applied to the audio layer and the note input.
    logInfo("loading settings...");
    showSplashMessage(QStringLiteral("Loading settings..."));
    mp_settings->load();
}

// The item types and the "runtime" object, before any page is loaded.
void Tonwick::registerUi()
{
    registerUiBridge(engine());
}

// Every edition but the classroom one logs the local learner in; there the learner signs in from
// the UI (loginCloud).
void Tonwick::logInForEdition()
{
    if (m_sku != QLatin1String("EDU"))
        loginDefault();
}

void Tonwick::startUserInterface()
{
    logInfo("starting user interface...");
    showSplashMessage(QStringLiteral("Starting UI"));
}

// The "VL" edition opens the whole course for practice.
void Tonwick::unlockForEdition()
{
    if (m_sku == QLatin1String("VL")) {
        logInfo("unlocking course for practice...");
        QmlFacadeCourse::instance()->unlockAllContent();
    }
}

void Tonwick::showMainWindow()
{
    if (!m_sessionNotice.isEmpty())
        showSessionNotice(this, m_sessionNotice);
    setResizeMode(QQuickView::SizeRootObjectToView);
    // The first frame of the main page ends start-up as the learner sees it.
    connect(this, &QQuickWindow::frameSwapped, this, [this]() {
        if (m_firstFrameShown)
            return;
        m_firstFrameShown = true;
        logInfo("main screen shown");
    });
    show();
    QScreen* primary = QGuiApplication::primaryScreen();
    setMinimumSize(tonwickMinimumWindowSize(primary ? primary->availableGeometry() : QRect()));
    placeWindow();
}

// The splash stays as a small titled window that displaySplash can show again.
void Tonwick::dockSplash()
{
    if (mp_splash) {
        mp_splash->setFixedSize(500, 350);
        mp_splash->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    }
}

void Tonwick::activateMainWindow()
{
    logDebug("activating window");
    if (mp_application)
        mp_application->activateWindow();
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
        m_courseProblem = LmsFilesystem::firstProblem();
        if (m_courseProblem.isEmpty())
            m_courseProblem = QStringLiteral("error %1").arg(rc);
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
    if (rc != edufrmwk::RC_OK) {
        const QByteArray message = QStringLiteral("failed to login. The learner \"user\" cannot be signed in to the "
                                                  "progress store %1 (error %2).")
                                       .arg(QDir::toNativeSeparators(edufrmwk::FrameworkManager::instance()->getDbPath()))
                                       .arg(rc)
                                       .toUtf8();
        debugAssertFailed("rc == edufrmwk::RC_OK", __FILE__, __LINE__, message.constData());
    }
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
        if (!QFileInfo::exists(page)) {
            mainPageFailed(page, QStringLiteral("the file is missing from the resources"));
            return;
        }
        setSource(QUrl(QStringLiteral("qrc") + page));
    } else {
        qml->addImportPath(QUrl::fromLocalFile(m_paths.qmlPath).toString());
        qml->addImportPath(QUrl::fromLocalFile(m_paths.pluginPath).toString());
        const QUrl url = QUrl::fromLocalFile(page);
        logInfo("loading main screen: %s", qPrintable(url.toString()));
        if (!QFileInfo(page).isFile()) {
            mainPageFailed(page, QStringLiteral("the file does not exist"));
            return;
        }
        setSource(url);
    }
    // A page that does not load would leave a blank window.
    if (status() == QQuickView::Error) {
        const QList<QQmlError> problems = errors();
        mainPageFailed(page, problems.isEmpty() ? QStringLiteral("it does not load") : problems.first().toString());
    }
}

void Tonwick::mainPageFailed(const QString& page, const QString& reason)
{
    const QByteArray message =
        QStringLiteral("the main page %1 cannot be shown: %2").arg(QDir::toNativeSeparators(page), reason).toUtf8();
    debugAssertFailed("status() != QQuickView::Error", __FILE__, __LINE__, message.constData());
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
    if (!fontsDir.exists()) {
        const QByteArray message =
            (QStringLiteral("fonts dir does not exist. Missing folder: ") + QDir::toNativeSeparators(path)).toUtf8();
        debugAssertFailed("fontsDir.exists()", __FILE__, __LINE__, message.constData());
    }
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
    // Only this user's files: in a shared temporary directory (and above all as the superuser)
    // another user's running program may still need its own.
    QStringList files;
    for (const QString& name : temp.entryList({QStringLiteral("kelvora_tw_*")}, QDir::Files, QDir::Unsorted)) {
        struct stat st {};
        if (::lstat(QFile::encodeName(temp.filePath(name)).constData(), &st) == 0 && st.st_uid == ::geteuid())
            files << name;
    }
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
    const QString index = m_paths.docsPath + QDir::separator() + QStringLiteral("index.html");
    const QUrl url = QUrl::fromLocalFile(index);
    if (!QFileInfo::exists(index)) {
        // A browser would only show its own "file not found".
        logError("help not found: %s", qPrintable(index));
        QMessageBox::warning(nullptr, QStringLiteral("Help not found"),
                             QStringLiteral("The help pages were not found. They belong at:\n\n ") + index);
        return;
    }
    logInfo("opening help: %s", qPrintable(url.toString()));
    if (QDesktopServices::openUrl(url))
        return;
    QMessageBox::warning(nullptr, QStringLiteral("Error opening browser..."),
                         QStringLiteral("Could not open your browser.  Please go to:\n\n ") + url.toString());
}

// Keys of the whole window that no page claimed with a shortcut of its own: Ctrl+Q asks to quit.
// (F1 belongs to the pages: the main page shows its help page, which opens these help pages.)
void Tonwick::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Quit)) {
        event->accept();
        requestExit();
        return;
    }
    QQuickView::keyPressEvent(event);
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
    edufrmwk::FrameworkManager::instance()->releaseDataDirectory();
    QStringList arguments = m_arguments.isEmpty() ? QCoreApplication::arguments() : m_arguments;
    if (!arguments.isEmpty())
        arguments.removeFirst();
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments))
        logError("failed to start %s", qPrintable(QCoreApplication::applicationFilePath()));
    std::exit(0);
}
