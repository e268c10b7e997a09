/*
 * Helpers shared by the score tests, plus the entry point that runs them. The SoundFont is looked
 * for under the build's install folder. The synth and the sound banks are each loaded at most once
 * per process, and that first outcome is kept. main sets up Google Test, a Qt GUI application, the
 * log level and the assertion recorder before any test runs.
 */
#include "ScoreTestSupport.h"

#include "debug/Debugging.h"
#include "score/MidiSynth.h"
#include "score/Score.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace scoretest {

QString soundFontPath()
{
    return MidiSynth::findSoundFont(QStringLiteral(TONWICK_BINARY_ROOT "/content/install"));
}

bool ensureSynth()
{
    // The static lambda runs on the first call only, and its result is kept even when it is false,
    // so a failed load is never retried. An empty path skips initialize altogether.
    static const bool s_ok = [] {
        const QString path = soundFontPath();
        return !path.isEmpty() && MidiSynth::instance()->initialize(path) == MidiSynth::RC_OK;
    }();
    return s_ok;
}

bool ensureSoundBanks()
{
    static const bool s_ok = Score::initialize(QStringLiteral(TONWICK_SOURCE_ROOT "/content/install/score"), false);
    return s_ok;
}

} // namespace scoretest

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Offscreen is chosen only when there is no X display, and it must be set before
    // QGuiApplication is built.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Errors only, unless SCORE_TEST_TRACE is set.
    debugSetLevel(qEnvironmentVariableIsSet("SCORE_TEST_TRACE") ? LOG_TRACE_LEVEL : LOG_ERROR_LEVEL);
    twtest::recordAssertions();
    return RUN_ALL_TESTS();
}
