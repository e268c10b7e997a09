/*
 * Chooses between the installed and the development layout from whether appDir/../res exists, and
 * builds every resource path from that choice. registerResourcePaths then loads the course archive
 * if one was chosen, logs the paths and asserts on each missing directory. The archive goes first
 * because paths under ":/" only exist once it is registered.
 */
#include "ResourcePaths.h"

#include "AppConstants.h"
#include "debug/Debugging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QResource>

TW_LOG_CHANNEL("tw-main");

ResourceRoots ResourceRoots::current()
{
    // The source and build roots are fixed when the program is built.
    ResourceRoots roots;
    roots.appDir = QCoreApplication::applicationDirPath();
    roots.sourceRoot = QStringLiteral(TONWICK_APP_SOURCE_ROOT);
    roots.binaryRoot = QStringLiteral(TONWICK_APP_BINARY_ROOT);
    return roots;
}

ResourcePaths resolveResourcePaths(const ResourceRoots& roots, const QStringList& arguments)
{
    ResourcePaths p;
    // Defaults for the installed layout: pages, fonts and course come from the Qt resource system.
    // For example, appDir "/opt/tw/bin" gives "/opt/tw/bin/../res/".
    p.resourcePath = roots.appDir + QDir::separator() + QStringLiteral("../res/");
    p.qmlPath = QStringLiteral(":/qml");
    p.pluginPath = roots.appDir + QStringLiteral("/plugins");
    p.fontsPath = QStringLiteral(":/fonts");
    p.coursePath = QStringLiteral(":/qml/content");
    p.coursePluginPath = QStringLiteral(":/qml/content/lms");

    if (QDir(p.resourcePath).exists()) {
        p.installed = true;
        p.binResourcePath = p.resourcePath + QStringLiteral("/course.dat");
        p.docsPath = p.resourcePath + QStringLiteral("/docs");
        p.scorePath = p.resourcePath + QStringLiteral("/score");
    } else {
        const QString& src = roots.sourceRoot;
        p.resourcePath = src + QStringLiteral("/content/install");
        // The help pages are written as HTML: the development layout shows them from the sources.
        p.docsPath = src + QStringLiteral("/docs/help");
        // With --use-bin-resources, the pages, fonts and course keep their ":/" paths and come
        // from the build tree's archive; without it, everything is read from the source tree.
        if (arguments.contains(QStringLiteral("--use-bin-resources"))) {
            p.binResourcePath = roots.binaryRoot + QStringLiteral("/course.dat");
        } else {
            p.coursePath = src + QStringLiteral("/qml/content");
            p.qmlPath = src + QStringLiteral("/qml");
            p.pluginPath = src + QStringLiteral("/qml/plugins");
            p.fontsPath = src + QStringLiteral("/fonts");
        }
        // In the development layout the course plugins always come from the source tree.
        p.coursePluginPath = src + QStringLiteral("/qml/content/lms");
    }
    // Both layouts look for the SoundFont beside the other resources.
    p.soundFontPath = p.resourcePath + QDir::separator() + QStringLiteral(TONWICK_SOUNDFONT_FILE);
    return p;
}

bool registerResourcePaths(const ResourcePaths& paths)
{
    if (!paths.installed)
        logWarn("not running in an installed bundled; using default resource paths.");
    bool ok = true;
    // An empty archive path (the development layout without --use-bin-resources) registers
    // nothing.
    if (!paths.binResourcePath.isEmpty()) {
        const QString& binResourcePath = paths.binResourcePath;
        logInfo("binary data file: %s", qPrintable(binResourcePath));
        if (!QResource::registerResource(binResourcePath)) {
            // The message tells a missing file apart from a file that is not a resource archive.
            const QByteArray message = QStringLiteral("unable to load binary resources. %1 %2")
                                           .arg(QDir::toNativeSeparators(binResourcePath),
                                                QFileInfo::exists(binResourcePath)
                                                    ? QStringLiteral("is not a resource archive.")
                                                    : QStringLiteral("does not exist."))
                                           .toUtf8();
            debugAssertFailed("QResource::registerResource(binResourcePath)", __FILE__, __LINE__, message.constData());
            ok = false;
        }
    }
    logInfo("resource path: %s", qPrintable(paths.resourcePath));
    logInfo("qml path: %s", qPrintable(paths.qmlPath));
    logInfo("fonts path: %s", qPrintable(paths.fontsPath));
    logInfo("course path: %s", qPrintable(paths.coursePath));
    logInfo("course content type: %s", paths.binResourcePath.isEmpty() ? "raw" : "binary");
    logInfo("course plugin path: %s", qPrintable(paths.coursePluginPath));

    struct Check {
        const QString& path;
        const char* message;
    };
    const Check checks[] = {
        {paths.resourcePath, "resource path does not exist."},
        {paths.qmlPath, "qml path does not exist."},
        {paths.fontsPath, "fonts path does not exist."},
        {paths.coursePath, "course path does not exist."},
        {paths.coursePluginPath, "course plugin path does not exist."},
    };
    // Every missing directory is reported, not only the first; each one makes the result false
    // once its assertion returns.
    for (const Check& c : checks) {
        if (!QDir(c.path).exists()) {
            const QByteArray message =
                (QLatin1String(c.message) + QStringLiteral(" Missing folder: ") + QDir::toNativeSeparators(c.path)).toUtf8();
            TW_ASSERT_MSG(0, message.constData());
            ok = false;
        }
    }
    return ok;
}
