// The entry of the score tests that need no GUI: the analysis, sequencing and sound parts.
#include "ScoreTestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    scoretest::setUpTestProgram();
    return RUN_ALL_TESTS();
}
