/*
 * Entry point of the exercise tests and the helpers they share: makeScore builds a Score from GMN
 * text, ensureSynth and ensureSoundBanks load their resources once per process and cache the
 * result, and main runs the tests under a GUI application whose assertion handler records each
 * failed expression in twtest::recordedAssertions.
 */
#include "ExerciseTestSupport.h"

#include "score/MidiSynth.h"
#include "score/Score.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace exercisetest {

std::unique_ptr<Score> makeScore(const QString& gmn, int tempo)
{
    auto score = std::make_unique<Score>();
    score->setTempo(tempo);
    if (!score->setGMNCode(gmn))
        return nullptr;
    // Set again after the text is loaded, so the returned score has `tempo`.
    score->setTempo(tempo);
    return score;
}

bool ensureSynth()
{
    // The lambda runs on the first call only; a failure is cached too and never retried.
    static const bool s_ok = [] {
        const QString path = MidiSynth::findSoundFont(QStringLiteral(TONWICK_BINARY_ROOT "/content/install"));
        return !path.isEmpty() && MidiSynth::instance()->initialize(path) == MidiSynth::RC_OK;
    }();
    return s_ok;
}

bool ensureSoundBanks()
{
    static const bool s_ok = Score::initialize(QStringLiteral(TONWICK_SOURCE_ROOT "/content/install/score"), false);
    return s_ok;
}

} // namespace exercisetest

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Set before the application is constructed, since that is when the platform is chosen.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    debugSetLevel(LOG_ERROR_LEVEL);
    debugSetAssertHandler([](const char* expression, const char*, int, const char*, const QString&) {
        twtest::recordedAssertions().append(QString::fromUtf8(expression));
    });
    return RUN_ALL_TESTS();
}
