// Start-up logic that needs no display: window geometry, resource lookup and its checks,
// temporary file cleanup, font loading and the program's icon.
#include "AppTestSupport.h"
#include "app/AppIcon.h"
#include "app/ResourcePaths.h"
#include "app/Tonwick.h"
#include "app/WindowGeometry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QResource>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace {

TEST(WindowGeometry, SizeAndCentre)
{
    // Each case pairs an available screen area with the window rectangle expected for it.
    struct Case {
        QRect available;
        QRect expected;
    };
    // The expected values take each side as the smaller of the fixed 1024 x 768 and 94 % width or
    // 90 % of height; e.g. 1050 x 1200 gives min(1024, 987) = 987 and min(768, 1080) = 768, at x =
    // (1050 - 987) / 2 = 31 and y = (1200 - 768) / 2 = 216.
    const Case cases[] = {
        // Small screens: 94 % x 90 %, centred.
        {QRect(0, 0, 1000, 700), QRect(30, 35, 940, 630)},
        // Large screens: the fixed 1024 x 768, centred.
        {QRect(0, 0, 1920, 1080), QRect(448, 156, 1024, 768)},
        // An available area that does not start at the origin (a panel on the left and top).
        {QRect(64, 32, 1000, 700), QRect(94, 67, 940, 630)},
        // One dimension limited, the other fixed.
        {QRect(0, 0, 1050, 1200), QRect(31, 216, 987, 768)},
    };
    for (const Case& c : cases) {
        const QRect r = tonwickWindowGeometry(c.available);
        EXPECT_EQ(r, c.expected) << c.available.width() << "x" << c.available.height() << " gives " << r.x() << ","
                                 << r.y() << " " << r.width() << "x" << r.height();
        // Centred: equal margins on both sides (within the one pixel of an odd difference).
        EXPECT_LE(std::abs((r.left() - c.available.left()) - (c.available.right() - r.right())), 1);
        EXPECT_LE(std::abs((r.top() - c.available.top()) - (c.available.bottom() - r.bottom())), 1);
    }
}

TEST(WindowGeometry, MinimumSizeFitsThePagesAndTheScreen)
{
    struct Case {
        QRect available;
        QSize expected;
    };
    // The expected minimum is 940 x 630, cut down to the default window size when the screen is
    // smaller: 800 x 600 gives 752 x 540 and 1280 x 640 gives a height of 576, 90 % of 640.
    const Case cases[] = {
        {QRect(0, 0, 1920, 1080), QSize(940, 630)},
        {QRect(0, 0, 1000, 700), QSize(940, 630)},
        // A screen too small for the pages: the window may shrink to its default size there.
        {QRect(0, 0, 800, 600), QSize(752, 540)},
        {QRect(0, 0, 1280, 640), QSize(940, 576)},
        {QRect(), QSize(940, 630)},
    };
    for (const Case& c : cases) {
        const QSize s = tonwickMinimumWindowSize(c.available);
        EXPECT_EQ(s, c.expected) << c.available.width() << "x" << c.available.height();
        // An empty area has no window geometry to compare against, so only the fixed 940 x 630 is
        // checked for it.
        if (!c.available.isEmpty()) {
            EXPECT_LE(s.width(), tonwickWindowGeometry(c.available).width());
            EXPECT_LE(s.height(), tonwickWindowGeometry(c.available).height());
        }
    }
}

// A development source tree with every resource directory, and an executable directory.
class ResourceLayout : public ::testing::Test {
protected:
    // Builds the source tree, build tree and executable directory inside one temporary directory;
    // there is no build/res, so the layout counts as a development one.
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        roots.appDir = m_tmp.filePath(QStringLiteral("build/bin"));
        roots.sourceRoot = m_tmp.filePath(QStringLiteral("src"));
        roots.binaryRoot = m_tmp.filePath(QStringLiteral("build"));
        // Nested directories such as src/qml/content/lms also create their parents, which
        // EachMissingDirectoryIsFatal relies on when it deletes a parent.
        for (const char* d : {"build/bin", "src/content/install", "src/qml/content/lms", "src/qml/plugins", "src/fonts"})
            ASSERT_TRUE(QDir().mkpath(m_tmp.filePath(QLatin1String(d))));
    }
    QString path(const char* relative) const { return m_tmp.filePath(QLatin1String(relative)); }

    QTemporaryDir m_tmp;
    ResourceRoots roots;
    // Fixture members, so each test starts with a fresh log capture and assertion recorder.
    twtest::LogCapture log{twtest::LogCapture::KeepThreshold};
    twtest::AssertRecorder asserts;
};

TEST_F(ResourceLayout, DevelopmentLayoutUsesTheSourceTree)
{
    const ResourcePaths p = resolveResourcePaths(roots, {QStringLiteral("tonwick")});
    EXPECT_FALSE(p.installed);
    EXPECT_TRUE(p.binResourcePath.isEmpty());
    EXPECT_EQ(p.resourcePath, roots.sourceRoot + "/content/install");
    EXPECT_EQ(p.docsPath, roots.sourceRoot + "/docs/help");
    EXPECT_EQ(p.qmlPath, roots.sourceRoot + "/qml");
    EXPECT_EQ(p.pluginPath, roots.sourceRoot + "/qml/plugins");
    EXPECT_EQ(p.fontsPath, roots.sourceRoot + "/fonts");
    EXPECT_EQ(p.coursePath, roots.sourceRoot + "/qml/content");
    EXPECT_EQ(p.coursePluginPath, roots.sourceRoot + "/qml/content/lms");
    EXPECT_TRUE(p.scorePath.isEmpty());
    // The sound font sits inside the resource directory.
    EXPECT_TRUE(p.soundFontPath.startsWith(p.resourcePath + "/"));

    EXPECT_TRUE(registerResourcePaths(p));
    EXPECT_TRUE(asserts.failures().empty());
    // The lines come in this order.
    const char* expected[] = {"not running in an installed bundled; using default resource paths.",
                              "resource path: ", "qml path: ", "fonts path: ", "course path: ",
                              "course content type: raw", "course plugin path: "};
    int at = 0;
    for (const char* text : expected) {
        // Each search starts at the index of the previous match, so a line found earlier than its
        // predecessor counts as missing.
        at = log.find(QLatin1String(text), at);
        ASSERT_GE(at, 0) << "missing or out of order: " << text << "\n"
                         << log.dump();
    }
    // Nothing in the log mentions binary content in a plain development run.
    EXPECT_EQ(log.find(QStringLiteral("binary")), -1) << log.dump();
}

TEST_F(ResourceLayout, BinResourcesInDevelopmentLayoutUseTheBuildTreeArchive)
{
    const ResourcePaths p = resolveResourcePaths(roots, {QStringLiteral("tonwick"), QStringLiteral("--use-bin-resources")});
    EXPECT_EQ(p.binResourcePath, roots.binaryRoot + "/course.dat");
    EXPECT_EQ(p.qmlPath, ":/qml");
    EXPECT_EQ(p.fontsPath, ":/fonts");
    EXPECT_EQ(p.coursePath, ":/qml/content");
    // The switch moves only the qml, fonts and course paths into the archive; the course plugins
    // stay in the source tree and the plugins sit beside the executable.
    EXPECT_EQ(p.coursePluginPath, roots.sourceRoot + "/qml/content/lms");
    EXPECT_EQ(p.pluginPath, roots.appDir + "/plugins");

    // There is no archive in this build tree: its registration is the fatal error, and the
    // directories it would have provided are reported as missing.
    EXPECT_FALSE(registerResourcePaths(p));
    ASSERT_FALSE(asserts.failures().empty());
    EXPECT_EQ(asserts.failures()[0].expression, "QResource::registerResource(binResourcePath)");
    EXPECT_EQ(asserts.failures()[0].message,
              "unable to load binary resources. " + (roots.binaryRoot + "/course.dat").toStdString() + " does not exist.");
    EXPECT_TRUE(messagesStartWith(asserts.messages(), {"unable to load binary resources", "qml path does not exist.",
                                                       "fonts path does not exist.", "course path does not exist."}))
        << joined(asserts.messages());
    // Each names the folder it misses.
    EXPECT_EQ(asserts.messages()[1], "qml path does not exist. Missing folder: :/qml");
    EXPECT_GE(log.find(QStringLiteral("course content type: binary")), 0) << log.dump();
}

TEST_F(ResourceLayout, EachMissingDirectoryIsFatal)
{
    struct Case {
        const char* remove;
        std::vector<std::string> messages;
    };
    // Deleting a parent directory also removes the ones below it, so each case lists every message
    // its deletion causes, in order; e.g. src/qml brings three.
    const Case cases[] = {
        {"src/content/install", {"resource path does not exist."}},
        {"src/fonts", {"fonts path does not exist."}},
        {"src/qml/content/lms", {"course plugin path does not exist."}},
        {"src/qml/content", {"course path does not exist.", "course plugin path does not exist."}},
        {"src/qml", {"qml path does not exist.", "course path does not exist.", "course plugin path does not exist."}},
    };
    for (const Case& c : cases) {
        // Calls SetUp again on the same temporary directory, which recreates whatever the last
        // case removed.
        SetUp(); // a complete tree again
        twtest::AssertRecorder recorder;
        ASSERT_TRUE(QDir(path(c.remove)).removeRecursively());
        EXPECT_FALSE(registerResourcePaths(resolveResourcePaths(roots, {})));
        EXPECT_TRUE(messagesStartWith(recorder.messages(), c.messages)) << "without " << c.remove << "\n"
                                                                        << joined(recorder.messages());
        for (const auto& f : recorder.failures()) {
            EXPECT_EQ(f.expression, "0");
            // Each failure names the removed directory, even when it reports a child of that
            // directory.
            EXPECT_NE(f.message.find(" Missing folder: " + path(c.remove).toStdString()), std::string::npos) << f.message;
        }
    }
}

TEST_F(ResourceLayout, InstalledLayoutMountsTheArchive)
{
    // <app>/../res holds the archive with the UI pages, fonts and course trees.
    ASSERT_TRUE(QDir().mkpath(path("build/res")));
    // A real archive at build/res/course.dat makes the layout an installed one.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEST_ARCHIVE), path("build/res/course.dat")));
    const ResourcePaths p = resolveResourcePaths(roots, {});
    EXPECT_TRUE(p.installed);
    // cleanPath is needed because the resolved paths may contain "..", as in the app directory's
    // ../res.
    EXPECT_EQ(QDir::cleanPath(p.binResourcePath), path("build/res/course.dat"));
    EXPECT_EQ(QDir::cleanPath(p.docsPath), path("build/res/docs"));
    EXPECT_EQ(QDir::cleanPath(p.scorePath), path("build/res/score"));
    EXPECT_EQ(p.qmlPath, ":/qml");
    EXPECT_EQ(p.coursePluginPath, ":/qml/content/lms");

    EXPECT_TRUE(registerResourcePaths(p));
    EXPECT_TRUE(asserts.failures().empty()) << asserts.failures()[0].message;
    // The archive's contents are readable under ":/" once it is registered.
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/qml/content/lms/TestQuestion.json")));
    EXPECT_GE(log.find(QStringLiteral("course content type: binary")), 0) << log.dump();
    EXPECT_EQ(log.find(QStringLiteral("not running in an installed")), -1);
    // Unregisters the archive so later tests in this process do not see its files under ":/".
    QResource::unregisterResource(p.binResourcePath);
}

TEST_F(ResourceLayout, InstalledLayoutWithoutArchiveIsFatal)
{
    ASSERT_TRUE(QDir().mkpath(path("build/res")));
    EXPECT_FALSE(registerResourcePaths(resolveResourcePaths(roots, {})));
    ASSERT_FALSE(asserts.messages().empty());
    EXPECT_EQ(asserts.messages()[0].rfind("unable to load binary resources. ", 0), 0u) << asserts.messages()[0];
    EXPECT_NE(asserts.messages()[0].find("course.dat does not exist."), std::string::npos) << asserts.messages()[0];
}

// A private temporary directory for the process while it lives.
class PrivateTempDir {
public:
    // The previous TMPDIR is saved and put back on destruction, so tests do not leak their
    // directory into each other; QDir::tempPath follows TMPDIR.
    PrivateTempDir() : m_previous(qgetenv("TMPDIR")) { qputenv("TMPDIR", m_dir.path().toLocal8Bit()); }
    ~PrivateTempDir() { qputenv("TMPDIR", m_previous); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

TEST(CleanupTemporary, RemovesOnlyOurFiles)
{
    PrivateTempDir tmp;
    ASSERT_EQ(QDir::tempPath(), QDir(tmp.filePath(QString())).path());
    // Only names that start with kelvora_tw_ are expected to go; the other three differ only in
    // the order or the presence of that prefix.
    for (const char* f : {"kelvora_tw_a.wav", "kelvora_tw_score.mid", "other.wav", "tw_kelvora_b.wav", "kelvora_other.mid"})
        ASSERT_TRUE(touchFile(tmp.filePath(QLatin1String(f))));
    // A directory with the matching prefix is kept and not counted, as the count of 2 below shows.
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("kelvora_tw_dir"))));
    twtest::LogCapture log{twtest::LogCapture::KeepThreshold};

    Tonwick::cleanupTemporary();

    EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("kelvora_tw_a.wav"))));
    EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("kelvora_tw_score.mid"))));
    for (const char* kept : {"other.wav", "tw_kelvora_b.wav", "kelvora_other.mid", "kelvora_tw_dir"})
        EXPECT_TRUE(QFile::exists(tmp.filePath(QLatin1String(kept)))) << kept;
    EXPECT_GE(log.find(QStringLiteral("removing 2 temporary files...")), 0) << log.dump();

    // A second run (cleanup runs again after the event loop) finds nothing and does no harm.
    log.clear();
    // With nothing left to remove, the count is 0 and the unrelated files remain.
    Tonwick::cleanupTemporary();
    EXPECT_GE(log.find(QStringLiteral("removing 0 temporary files...")), 0) << log.dump();
    EXPECT_TRUE(QFile::exists(tmp.filePath(QStringLiteral("other.wav"))));
}

TEST(CleanupTemporary, LeavesOtherUsersFiles)
{
    // Only the superuser can give a file to someone else; it is also who did harm here.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to run as root to make files of another user";
    PrivateTempDir tmp;
    const QString mine = tmp.filePath(QStringLiteral("kelvora_tw_mine.mid"));
    const QString theirs = tmp.filePath(QStringLiteral("kelvora_tw_theirs.mid"));
    const QString theirLink = tmp.filePath(QStringLiteral("kelvora_tw_their_link.mid"));
    ASSERT_TRUE(touchFile(mine));
    ASSERT_TRUE(touchFile(theirs));
    // As root, the file is given to a user and group id other than root's.
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    // A link of theirs to a file of ours is theirs to remove.
    ASSERT_EQ(::symlink(QFile::encodeName(mine).constData(), QFile::encodeName(theirLink).constData()), 0);
    // lchown changes the owner of the link itself rather than of the file it points to.
    ASSERT_EQ(::lchown(QFile::encodeName(theirLink).constData(), 65534, 65534), 0);
    twtest::LogCapture log{twtest::LogCapture::KeepThreshold};

    Tonwick::cleanupTemporary();

    EXPECT_FALSE(QFile::exists(mine));
    EXPECT_TRUE(QFile::exists(theirs));
    // QFileInfo::isSymLink looks at the link itself; the file it points to has just been removed,
    // so QFile::exists, which follows the link, would be false.
    EXPECT_TRUE(QFileInfo(theirLink).isSymLink());
    // Only the file owned by this user is counted.
    EXPECT_GE(log.find(QStringLiteral("removing 1 temporary files...")), 0) << log.dump();
}

TEST(LoadFonts, BrokenFontIsLoggedAndSkipped)
{
    QTemporaryDir dir;
    ASSERT_TRUE(touchFile(dir.filePath(QStringLiteral("broken.ttf")), QByteArray("not a font at all")));
    ASSERT_TRUE(touchFile(dir.filePath(QStringLiteral("notes.txt"))));
    twtest::LogCapture log{twtest::LogCapture::KeepThreshold};
    twtest::AssertRecorder asserts;
    // The debug level makes every line visible, so the single line below shows that notes.txt was
    // not logged at all; the level is set back to info afterwards.
    debugSetLevel(LOG_DEBUG_LEVEL);
    Tonwick::loadFontsFrom(dir.path());
    debugSetLevel(LOG_INFO_LEVEL);
    // A font that does not load is only an error line, not an assertion failure.
    EXPECT_TRUE(asserts.failures().empty());
    ASSERT_EQ(log.lines().size(), 1) << log.dump();
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("ERROR")));
    EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("failed to load font: ") + dir.filePath(QStringLiteral("broken.ttf"))));
}

TEST(LoadFonts, MissingDirectoryIsFatal)
{
    twtest::AssertRecorder asserts;
    Tonwick::loadFontsFrom(QStringLiteral("/nonexistent/tonwick/fonts"));
    ASSERT_EQ(asserts.failures().size(), 1u);
    EXPECT_EQ(asserts.failures()[0].expression, "fontsDir.exists()");
    EXPECT_EQ(asserts.failures()[0].message, "fonts dir does not exist. Missing folder: /nonexistent/tonwick/fonts");
}

// The program's icon is drawn from its SVG at every icon size: a picture, not a blank square.
TEST(AppIcon, DrawnAtEverySize)
{
    const QIcon icon = appIcon();
    ASSERT_FALSE(icon.isNull());
    QList<int> sizes;
    // Every size the icon offers is square, and the sorted list equals appIconSizes.
    for (const QSize& size : icon.availableSizes()) {
        EXPECT_EQ(size.width(), size.height());
        sizes << size.width();
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, appIconSizes());
    for (int size : appIconSizes()) {
        const QImage image = icon.pixmap(size, size).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        // A transparent corner and an opaque centre at each size show a picture with rounded
        // corners was drawn.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size << ": the rounded corner is transparent";
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
    }
    // The desktop entry's file draws the same picture as the built-in copy.
    const QImage builtIn = icon.pixmap(64, 64).toImage();
    const QImage installed =
        appIcon(QStringLiteral(TONWICK_SOURCE_ROOT "/content/desktop/tonwick.svg")).pixmap(64, 64).toImage();
    // Renders both at 64 x 64 and compares the images pixel for pixel.
    EXPECT_EQ(builtIn, installed);
}

TEST(AppIcon, AnUnreadableFileGivesANullIconAndAWarning)
{
    twtest::LogCapture log{twtest::LogCapture::KeepThreshold};
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.svg"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A truncated SVG; the loop also tries a file that does not exist.
    f.write("<svg");
    f.close();
    for (const QString& path : {broken, dir.filePath(QStringLiteral("missing.svg"))}) {
        // Cleared for each path, so the count of 1 checks one warning per failed load.
        log.clear();
        EXPECT_TRUE(appIcon(path).isNull()) << qPrintable(path);
        EXPECT_EQ(log.count(QStringLiteral("cannot draw the program's icon from ") + path), 1) << log.dump();
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Fonts need a GUI application; no display is needed for any of these tests.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
