// The entry of the score tests that need a GUI application: the painted item and playback
// (offscreen when there is no display).
#include "ScoreTestSupport.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    scoretest::setUpTestProgram();
    return RUN_ALL_TESTS();
}
