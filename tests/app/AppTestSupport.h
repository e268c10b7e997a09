// Shared helpers of the application shell tests (log capture and the assertion recorder come from
// tests/support).
#pragma once

#include "debug/Debugging.h"
#include "support/AssertRecorder.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

inline bool touchFile(const QString& path, const QByteArray& content = QByteArray("x"))
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}
