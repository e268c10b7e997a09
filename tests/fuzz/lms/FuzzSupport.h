// Process set-up shared by the course content fuzz targets.
#pragma once

#include <QCoreApplication>
#include <QTemporaryDir>

inline void lmsFuzzInit()
{
    static int argc = 1;
    static char name[] = "fuzz_lms";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    // Every rejected input logs; keep the run quiet and fast.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

inline QTemporaryDir& lmsFuzzDir()
{
    static QTemporaryDir* dir = new QTemporaryDir;
    return *dir;
}
