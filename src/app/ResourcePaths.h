// Where the program finds its UI pages, fonts, course content and other resources.
#pragma once

#include <QString>
#include <QStringList>

// The places the resource lookup starts from. `appDir` is the executable's directory; the
// source and binary roots are the development layout's source tree and build tree.
struct ResourceRoots {
    QString appDir;
    QString sourceRoot;
    QString binaryRoot;

    // The roots of this build and this process.
    static ResourceRoots current();
};

struct ResourcePaths {
    bool installed = false; // the installed layout (appDir/../res exists)
    QString resourcePath;
    QString docsPath;
    QString qmlPath;
    QString pluginPath;
    QString fontsPath;
    QString coursePath;
    QString coursePluginPath;
    QString soundFontPath;
    QString scorePath;       // empty: the score facilities use their built-in default
    QString binResourcePath; // the resource archive to register, empty for none
};

// Resolves the paths for the installed or development layout; touches nothing but the file
// system's "does the resource directory exist" check.
ResourcePaths resolveResourcePaths(const ResourceRoots& roots, const QStringList& arguments);

// Registers the resource archive (when set), logs the paths and checks that each directory
// exists. A failed registration or a missing directory is a fatal assertion; the result is
// false then (the user chose to go on).
bool registerResourcePaths(const ResourcePaths& paths);
