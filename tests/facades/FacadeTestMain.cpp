// The facade tests run in the program's setting: one framework, one course, one learner per
// process, on a data directory of their own.
#include "FacadeTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Every state change is a durable write: keep the store in memory-backed storage when there is one.
    QTemporaryDir data(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/tonwick-facades-XXXXXX")
                                                                 : QDir::tempPath() + QStringLiteral("/tonwick-facades-XXXXXX"));
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!facadetest::setUpProgram()) {
        fprintf(stderr, "facade test set-up failed: %s\n",
                qPrintable(facadetest::assertions().join(QStringLiteral("; "))));
        return 1;
    }
    return RUN_ALL_TESTS();
}
