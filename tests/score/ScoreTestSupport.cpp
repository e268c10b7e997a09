/*
 * Same helpers as the entry point, except the sound banks load through loadScoreSounds straight
 * from the sounds folder. setUpTestProgram sets the log level and starts recording assertions.
 * Each load runs once, and its first result is kept.
 */
#include "ScoreTestSupport.h"

#include "score/MidiSynth.h"
#include "score/ScoreSounds.h"

namespace scoretest {

QString soundFontPath()
{
    return MidiSynth::findSoundFont(QStringLiteral(TONWICK_BINARY_ROOT "/content/install"));
}

bool ensureSynth()
{
    // Computed once per process; a failure stays cached, and an empty path never reaches
    // initialize.
    static const bool s_ok = [] {
        const QString path = soundFontPath();
        return !path.isEmpty() && MidiSynth::instance()->initialize(path) == MidiSynth::RC_OK;
    }();
    return s_ok;
}

bool ensureSoundBanks()
{
    static const bool s_ok = loadScoreSounds(QStringLiteral(TONWICK_SOURCE_ROOT "/content/install/score/sounds"));
    return s_ok;
}

void setUpTestProgram()
{
    debugSetLevel(qEnvironmentVariableIsSet("SCORE_TEST_TRACE") ? LOG_TRACE_LEVEL : LOG_ERROR_LEVEL);
    twtest::recordAssertions();
}

} // namespace scoretest
