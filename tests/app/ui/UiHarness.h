// Drives the real program in a real window: starts Tonwick on a source tree, finds page items by
// object name, clicks and types through the window system's event path, grabs the window, and
// collects the UI engine's warnings from the log.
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

#include <functional>

using twtest::LogCapture;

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

} // namespace ui
