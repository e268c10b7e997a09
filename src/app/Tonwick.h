// The application: the one main window (a QQuickView showing the UI pages), the start-up order,
// the splash screen and shutdown.
#pragma once

#include "ResourcePaths.h"
#include "cloud/Web.h"
#include "framework/ElementState.h"

#include <QLabel>
#include <QPointer>
#include <QQuickView>
#include <QSplashScreen>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QtSingleApplication;
class LmsCourse;
class LmsModuleElement;
class Settings;

class Tonwick : public QQuickView {
    Q_OBJECT
public:
    // Created on first use, never destroyed. A QGuiApplication must exist.
    static Tonwick* instance();

    // Start-up up to the shown main window, without the event loop. False when start-up is
    // refused (no OpenGL 2.0, no sound output, a sound system the learner gave up waiting for,
    // another instance holding the data directory). `init` runs this, then the event loop, then
    // `cleanup`.
    bool startUp(QtSingleApplication* application, const QStringList& arguments);

    void initResourcePaths();
    void createSplash();
    void showSplashMessage(const QString& text);
    void displaySplash();
    void hideSplash();
    void loadFonts();
    void displayHelp();
    void requestExit();
    bool loginDefault();
    // The classroom edition's sign-in (the system facade's `tryLogin`): online at the class
    // service, else a local sign-on; a failure text goes to *errorText. True once logged in.
    bool loginCloud(const QString& email, const QString& password, QString* errorText);
    // Loads the course of the resource paths, trimmed to this edition's modules; null on failure.
    LmsCourse* initLms();
    // Removes the top-level modules an edition does not have: "QTRv1" drops modules 5 to 8
    // (zero-based), "QTRv2" modules 0 to 4; other editions keep all. The course's own closing
    // module comes after the ninth and stays in every edition.
    static void trimToEdition(LmsModuleElement* course, const QString& sku);
    void restart();

    // Registers every "*.ttf" and "*.otf" file of `dir` with the application font database.
    static void loadFontsFrom(const QString& dir);
    // Removes the program's stale temporary files ("kelvora_tw_*") that belong to this user from
    // the temporary directory.
    static void cleanupTemporary();

    // How long start-up waits for the sound system before asking the learner.
    static constexpr int kSoundSystemPatienceMs = 5000;
    // The notice shown over every page for this session; empty when all is well.
    QString sessionNotice() const { return m_sessionNotice; }

    // Where the resource lookup starts; tests point it at a prepared tree.
    void setResourceRoots(const ResourceRoots& roots) { m_roots = roots; }
    const ResourcePaths& resourcePaths() const { return m_paths; }

    QString sku() const { return m_sku; }
    QString appFamilyName() const { return m_appFamilyName; }
    QString appName() const { return m_appName; }
    QString appNameShort() const { return m_appNameShort; }
    bool debugMode() const { return m_debugMode; }
    bool isLoggedIn() const { return m_loggedIn; }
    QString qmlPath() const { return m_paths.qmlPath; }
    QString docsPath() const { return m_paths.docsPath; }
    QSplashScreen* splash() const { return mp_splash; }
    QtSingleApplication* application() const { return mp_application; }
    // The cloud client (`isSyncing`, `syncStatusMessage`, `syncStatusChanged()`).
    Web* web() { return &m_web; }

    // Tests only: start-up runs as this edition instead of the build's.
    void overrideSku(const QString& sku) { m_buildSku = sku; }

public slots:
    virtual bool init(QtSingleApplication* application, int argc, char** argv);
    virtual void cleanup();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Tonwick();

    // The phases of start-up, in the order `startUp` runs them.
    void quietSoundLibraries();
    [[nodiscard]] bool refuseWithoutOpenGL();
    [[nodiscard]] bool refuseWithoutSoundOutput();
    void joinSingleInstance(QtSingleApplication* application);
    void seedRandomGenerator();
    void quietNoisyLogging();
    void readOptionsAndEdition();
    // False when another instance holds the data directory (the learner has been told).
    [[nodiscard]] bool startFramework();
    void prepareCloudClient();
    void startResourcesAndSplash();
    void startFonts();
    void removeStaleTemporaryFiles();
    void startFacilities();
    void loadQuestionTypes();
    void startCourse();
    void startSettings();
    void registerUi();
    void logInForEdition();
    void startUserInterface();
    void unlockForEdition();
    void loadMainPage();
    // The fatal message for a main page that cannot be shown, naming it and the reason.
    void mainPageFailed(const QString& page, const QString& reason);
    void showMainWindow();
    void dockSplash();
    void activateMainWindow();

    bool checkOpenGL();
    void placeWindow();

    QString m_sku;
    QString m_appFamilyName;
    QString m_appName;
    QString m_appNameShort;
    bool m_debugMode = false;
    bool m_loggedIn = false;
    bool m_firstFrameShown = false;
    Web m_web;
    Settings* mp_settings; // the process-wide settings
    QString m_buildSku;
    QStringList m_arguments;
    ResourceRoots m_roots;
    ResourcePaths m_paths;
    QtSingleApplication* mp_application = nullptr;
    QPointer<QSplashScreen> mp_splash;
    QPointer<QLabel> mp_splashCaption;
    // The navigation model's per-element records; they live as long as the course.
    std::vector<std::unique_ptr<edufrmwk::ElementState>> m_elementStates;
    // Why the course did not load (the loader's first failure).
    QString m_courseProblem;
    QString m_sessionNotice;
};
