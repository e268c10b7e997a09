// Drives the real program in a real window: starts Tonwick on a source tree, finds page items by
// object name, clicks and types through the window system's event path, grabs the window, and
// collects the UI engine's warnings from the log. WindowTest is the fixture every window test
// suite shares, runTests() the main of each window test program.
#pragma once

#include "../AppTestSupport.h"
#include "app/QtSingleApplication.h"
#include "app/Tonwick.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using twtest::LogCapture;

class QmlFacadeCourseItem;

namespace ui {

inline void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Processes events until `done` holds or `ms` pass; returns whether it held.
inline bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A development layout whose qml/ links the real pages and whose course is `content` (the real
// course when empty).
class SourceTree {
public:
    explicit SourceTree(const QString& content = QString())
    {
        const QString src = QStringLiteral(TONWICK_SOURCE_ROOT);
        QDir root(m_dir.path());
        root.mkpath(QStringLiteral("content/install"));
        QFile::link(src + "/fonts", root.filePath(QStringLiteral("fonts")));
        if (content.isEmpty()) {
            QFile::link(src + "/qml", root.filePath(QStringLiteral("qml")));
            return;
        }
        root.mkpath(QStringLiteral("qml"));
        for (const char* entry : {"main.qml", "Tonwick", "images", "plugins"})
            QFile::link(src + "/qml/" + entry, root.filePath(QStringLiteral("qml/") + entry));
        copyTree(content, root.filePath(QStringLiteral("qml/content")));
        QFile::link(src + "/qml/content/lms", root.filePath(QStringLiteral("qml/content/lms")));
    }
    QString path() const { return m_dir.path(); }

private:
    static void copyTree(const QString& from, const QString& to)
    {
        QDir().mkpath(to);
        const QDir dir(from);
        for (const QFileInfo& fi : dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)) {
            if (fi.isDir())
                copyTree(fi.filePath(), to + "/" + fi.fileName());
            else
                QFile::copy(fi.filePath(), to + "/" + fi.fileName());
        }
    }
    QTemporaryDir m_dir;
};

// Starts the program once per process on `tree` and answers the OpenGL warning box if one
// appears (so a display without OpenGL 2.0 fails the test instead of hanging it).
inline bool startProgram(QtSingleApplication* app, const SourceTree& tree, QSize size)
{
    ResourceRoots roots = ResourceRoots::current();
    roots.sourceRoot = tree.path();
    Tonwick* w = Tonwick::instance();
    w->setResourceRoots(roots);
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box)
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
    });
    guard.start(50);
    const bool started = w->startUp(app, {QStringLiteral("tonwick"), QStringLiteral("--log-level=debug")});
    guard.stop();
    if (!started)
        return false;
    // The test's log keeps every DEBUG line (the markers of a question, the taps).
    debugSetLevelByName(QStringLiteral("debug"));
    waitFor([w] { return w->isExposed(); }, 5000);
    w->resize(size);
    settle(400);
    return w->rootObject() != nullptr;
}

inline QQuickItem* rootItem() { return Tonwick::instance()->rootObject(); }

// The first object named `name` below `from` (items of the scene and their QObject children).
inline QObject* find(const QString& name, QObject* from = nullptr)
{
    if (!from)
        from = rootItem();
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    if (auto* item = qobject_cast<QQuickItem*>(from))
        for (QQuickItem* child : item->childItems())
            if (QObject* o = find(name, child))
                return o;
    for (QObject* child : from->children())
        if (!qobject_cast<QQuickItem*>(child))
            if (QObject* o = find(name, child))
                return o;
    return nullptr;
}

inline QQuickItem* findItem(const QString& name) { return qobject_cast<QQuickItem*>(find(name)); }

// The item and all its ancestors are visible.
inline bool shown(QQuickItem* item)
{
    return item && item->isVisible() && item->opacity() > 0 && item->window();
}

// A left click in the middle of `item`, through the window.
inline void click(QQuickItem* item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(Tonwick::instance(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

inline void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(Tonwick::instance(), k, modifiers);
}

inline QString text(const QString& objectName)
{
    QObject* o = find(objectName);
    return o ? o->property("text").toString() : QString();
}

// Switches the main page the way the header does.
inline void showPage(const QString& page)
{
    QMetaObject::invokeMethod(rootItem(), "show", Q_ARG(QVariant, page));
    settle(300);
}

inline QString currentPage() { return rootItem()->property("page").toString(); }

// Grabs the window into docs/images/ui-<name>.png of the source tree; returns the image.
inline QImage screenshot(const QString& name)
{
    settle(250);
    const QImage image = Tonwick::instance()->grabWindow();
    const QString dir = QStringLiteral(TONWICK_SOURCE_ROOT "/docs/images");
    QDir().mkpath(dir);
    image.save(dir + "/ui-" + name + ".png");
    return image;
}

// Number of distinct colours on a grid over the image: a blank page has few.
inline int colourCount(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y) & 0xffffff);
    return colours.size();
}

// Warnings of the UI engine (and anything else routed from Qt) in the captured log.
inline QStringList qtWarnings(const LogCapture& log, int from = 0)
{
    static const QRegularExpression line(QStringLiteral("^\\s*(WARN|ERROR|FATAL)\\s+\\S+\\s+qtlog\\b"));
    const QStringList lines = log.lines();
    QStringList out;
    for (int i = from; i < lines.size(); ++i)
        if (line.match(lines[i]).hasMatch())
            out << lines[i];
    return out;
}

// The item of the course named `name` (a grade, a subject, an activity), nullptr when none is.
QmlFacadeCourseItem* courseItem(const QString& name);

// Opens `activity` the way the course map does.
void openActivity(QmlFacadeCourseItem* activity);

// What a suite of window tests needs, and how the program starts for it.
class Suite {
public:
    explicit Suite(QSize window) : m_window(window) {}
    // The small course of tests/app/ui/fixture instead of the real one.
    Suite& onFixtureCourse();
    // Every edition; by default the classroom edition is left out (it starts at the sign-in page).
    Suite& inEveryEdition()
    {
        m_editions = Editions::Every;
        return *this;
    }
    // Only the QTRv2 edition (the fixture course is laid out for it).
    Suite& inQTRv2Only()
    {
        m_editions = Editions::QTRv2Only;
        return *this;
    }
    // The sound server of tools/headless (the virtual speaker and microphone).
    Suite& needingSound()
    {
        m_sound = true;
        return *this;
    }
    // Runs just before the program starts.
    Suite& beforeStart(std::function<void()> run)
    {
        m_beforeStart = std::move(run);
        return *this;
    }
    // Each test fails on any warning logged since the program started, not only on its own.
    Suite& warningsSinceStart()
    {
        m_warningsSinceStart = true;
        return *this;
    }

private:
    friend class WindowTest;
    enum class Editions {
        AllButClassroom,
        Every,
        QTRv2Only,
    };
    QSize m_window;
    QString m_content;
    Editions m_editions = Editions::AllButClassroom;
    bool m_sound = false;
    bool m_warningsSinceStart = false;
    std::function<void()> m_beforeStart;
};

// The fixture of a suite of window tests: its SetUpTestSuite calls start() to start the program
// once per test program; each test is skipped where the display, the sound server or the edition
// the suite needs is missing, and fails on any warning of the UI engine logged while it ran.
class WindowTest : public ::testing::Test {
protected:
    static void start(const Suite& suite);
    void SetUp() override;
    void TearDown() override;
    // The first line of the log that the running test wrote.
    int m_logFrom = 0;
};

// The program's log since start() (DEBUG lines included).
LogCapture& logLines();

// How a window test program runs its tests.
struct RunOptions {
    // A fresh XDG_DATA_HOME for the program's data; false keeps the one of the environment.
    bool freshDataHome = true;
    // The single-instance key of the application object; TONWICK_APP_NAME when empty.
    std::function<QString()> instanceKey;
};

// The main of a window test program: runs its tests with a fresh TMPDIR and data directory and,
// where there is a display, an application object for the program to start on (without one,
// every test skips).
int runTests(int argc, char** argv, const RunOptions& options = {});

} // namespace ui
