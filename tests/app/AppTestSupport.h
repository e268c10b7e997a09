// Shared helpers of the application shell tests (log capture and the assertion recorder come from
// tests/support).
#pragma once

#include "app/ResourcePaths.h"
#include "app/Tonwick.h"
#include "debug/Debugging.h"
#include "support/AssertRecorder.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QStringList>
#include <string>
#include <vector>

// Points the program at the development layout of the real source tree (the UI pages, fonts and,
// when asked, the help) beside an empty resource directory, in a folder that lives for the test.
inline void useSourceTreeResources(bool withHelp = false)
{
    static QTemporaryDir root;
    const QString src = QStringLiteral(TONWICK_SOURCE_ROOT);
    QFile::link(src + "/qml", root.filePath(QStringLiteral("qml")));
    QFile::link(src + "/fonts", root.filePath(QStringLiteral("fonts")));
    if (withHelp)
        QFile::link(src + "/docs", root.filePath(QStringLiteral("docs")));
    QDir().mkpath(root.filePath(QStringLiteral("content/install")));
    ResourceRoots roots = ResourceRoots::current();
    roots.sourceRoot = root.path();
    Tonwick::instance()->setResourceRoots(roots);
}

inline bool touchFile(const QString& path, const QByteArray& content = QByteArray("x"))
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// True when every message starts with its expected head (the fixed text before the path and the
// reason a message adds), in the same number and order.
inline bool messagesStartWith(const std::vector<std::string>& messages, const std::vector<std::string>& heads)
{
    if (messages.size() != heads.size())
        return false;
    for (size_t i = 0; i < heads.size(); ++i)
        if (messages[i].rfind(heads[i], 0) != 0)
            return false;
    return true;
}

inline std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}
