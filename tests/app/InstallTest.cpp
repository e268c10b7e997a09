// `cmake --install` into a temporary prefix gives the installed layout, and the installed program
// starts from another working directory with its resources from <prefix>/res.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <signal.h>

namespace {

// The install runs once for the whole suite, and every test inspects the same temporary prefix.
class Install : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The prefix is kept on the heap so that it lives across all tests; deleting it in
        // TearDownTestSuite removes the installed tree.
        s_prefix = new QTemporaryDir;
        QProcess cmake;
        // stdout and stderr are merged so that the log shown on failure holds everything cmake
        // printed.
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral(TONWICK_CMAKE_COMMAND),
                    {QStringLiteral("--install"), QStringLiteral(TONWICK_BINARY_ROOT), QStringLiteral("--prefix"), s_prefix->path()});
        // Success needs all three: cmake finished within 120 s, did not crash, and exited with 0.
        // A timeout leaves s_installed false.
        s_installed = cmake.waitForFinished(120000) && cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0;
        // The output is kept even when the install succeeds, but it is only printed by SetUp when
        // the install failed.
        s_installLog = new QByteArray(cmake.readAll());
    }
    static void TearDownTestSuite()
    {
        delete s_prefix;
        delete s_installLog;
    }
    // When the install failed, each test stops at once and shows the install log instead of
    // reporting missing files one by one.
    void SetUp() override { ASSERT_TRUE(s_installed) << s_installLog->toStdString(); }

    static QString installed(const char* relative) { return QDir(s_prefix->path()).filePath(QLatin1String(relative)); }

    static QTemporaryDir* s_prefix;
    static QByteArray* s_installLog;
    static bool s_installed;
};
QTemporaryDir* Install::s_prefix = nullptr;
QByteArray* Install::s_installLog = nullptr;
bool Install::s_installed = false;

TEST_F(Install, Layout)
{
    const QFileInfo program(installed("bin/tonwick"));
    EXPECT_TRUE(program.isFile() && program.isExecutable());
    // The course archive must be larger than 100000 bytes, which rules out an empty or nearly
    // empty file.
    EXPECT_GT(QFileInfo(installed("res/course.dat")).size(), 100000);
    for (const char* page : {"res/docs/index.html", "res/docs/getting-started.html", "res/docs/microphone.html",
                             "res/docs/shortcuts.html", "res/docs/help.css"})
        EXPECT_TRUE(QFileInfo(installed(page)).isFile()) << page;
    // At least one .ogg sound must be installed for the score.
    EXPECT_FALSE(QDir(installed("res/score/sounds")).entryList({QStringLiteral("*.ogg")}, QDir::Files).isEmpty());
    // The SoundFont is a link to the system's, and it resolves.
    const QFileInfo soundFont(installed("res/FluidR3_GM.sf2"));
    EXPECT_TRUE(soundFont.isSymLink());
    // A dangling link passes isSymLink but fails here, because its target is not a file.
    EXPECT_TRUE(QFileInfo(soundFont.symLinkTarget()).isFile()) << soundFont.symLinkTarget().toStdString();
}

TEST_F(Install, DesktopEntryStartsTheInstalledProgramWithItsIcon)
{
    const QString entry = installed("share/applications/tonwick.desktop");
    ASSERT_TRUE(QFileInfo(entry).isFile());
    // Validation is optional: when desktop-file-validate is not on the PATH, only the key checks
    // below run.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validator.isEmpty()) {
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {entry});
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    }
    // The desktop entry is read as an INI file, with its keys in the "Desktop Entry" group.
    QSettings desktop(entry, QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(desktop.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
    EXPECT_EQ(desktop.value(QStringLiteral("Name")).toString(), QStringLiteral("Quintaro"));
    // Exec must be exactly the absolute path of the installed program, with no arguments.
    EXPECT_EQ(desktop.value(QStringLiteral("Exec")).toString(), QDir(s_prefix->path()).filePath(QStringLiteral("bin/tonwick")));
    const QString icon = desktop.value(QStringLiteral("Icon")).toString();
    ASSERT_FALSE(icon.isEmpty());
    // Icon holds a bare name, which is looked up as a scalable SVG in the hicolor theme below the
    // prefix.
    const QString iconFile = installed("share/icons/hicolor/scalable/apps/") + icon + QStringLiteral(".svg");
    ASSERT_TRUE(QFileInfo(iconFile).isFile()) << iconFile.toStdString();
    QFile svg(iconFile);
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));
}

TEST_F(Install, ProgramStartsFromAnotherWorkingDirectory)
{
    // The program opens a window, so without an X display the test is skipped.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no DISPLAY: run under tools/headless";
    // Three private folders: the working directory must stay empty, TMPDIR keeps the program's
    // temporary files apart from any other run, and XDG_DATA_HOME receives the learner's files.
    QTemporaryDir elsewhere, temp, data;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(elsewhere.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(installed("bin/tonwick"), {QStringLiteral("--log-console"), QStringLiteral("--log-level=debug")});
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // The output is polled in 100 ms slices for up to 60 s, stopping early when the marker appears
    // or the process ends.
    while (!out.contains("main screen shown") && p.state() == QProcess::Running && t.elapsed() < 60000) {
        p.waitForReadyRead(100);
        out += p.readAll();
    }
    ::kill(pid_t(p.processId()), SIGTERM);
    // The SIGTERM above lets the program end through its own handling, which is why an exit code
    // of 0 is expected below.
    ASSERT_TRUE(p.waitForFinished(15000));
    out += p.readAll();
    const std::string log = out.toStdString();
    ASSERT_TRUE(out.contains("main screen shown")) << log;
    EXPECT_EQ(p.exitCode(), 0) << log;
    EXPECT_TRUE(out.contains("course content type: binary")) << log;
    // The resource folder is logged relative to the binary, as <prefix>/bin/../res/, which shows
    // it was found from the program's location and not from the working directory.
    EXPECT_TRUE(out.contains(QDir(s_prefix->path()).filePath(QStringLiteral("bin/../res/")).toLocal8Bit())) << log;
    EXPECT_FALSE(out.contains("not running in an installed")) << log;
    EXPECT_FALSE(out.contains("no MIDI synthesizer")) << log;
    EXPECT_FALSE(out.contains("failed to load main screen")) << log;
    // Every output line that starts with ERROR or FATAL is reported as a separate failure.
    for (const QByteArray& line : out.split('\n'))
        EXPECT_FALSE(line.startsWith("ERROR") || line.startsWith("FATAL")) << line.toStdString();
    // The score's counting syllables and the SoundFont came from the installed resource directory.
    const QByteArray res = QDir(s_prefix->path()).filePath(QStringLiteral("bin/../res/")).toLocal8Bit();
    // res already ends with a slash, so the expected text reads
    // <prefix>/bin/../res//score/sounds/counting-1.ogg, with two slashes.
    EXPECT_TRUE(out.contains("loading counting syllable: " + res + "/score/sounds/counting-1.ogg")) << log;
    EXPECT_TRUE(out.contains("loading soundfont " + res + "/FluidR3_GM.sf2")) << log;
    // The learner's files went to the data directory, nothing to the working directory.
    EXPECT_TRUE(QFile::exists(QDir(data.path()).filePath(QStringLiteral("QTR-Zoz2/QTR-Zoz2.db"))));
    // Nothing at all, apart from the dot entries, may appear in the working directory.
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
