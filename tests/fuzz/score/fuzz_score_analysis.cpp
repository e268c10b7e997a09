// A score given arbitrary text: no crash, no hang, and the derived lists stay aligned.
#include "audio/AudioSequencer.h"
#include "debug/Debugging.h"
#include "score/Score.h"

#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
    debugSetLevel(LOG_FATAL_LEVEL);
    // Internal errors abort so that the fuzzer reports them.
    debugSetAssertHandler([](const char*, const char*, int, const char*, const QString&) { std::abort(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16 * 1024)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    static Score* score = new Score; // one score, as the pages use it: text after text
    if (!score->setGMNCode(text))
        return 0;
    const int notes = score->noteCount();
    if (score->solfegeSyllables().size() != notes || score->noteBoundingRects().size() != notes)
        std::abort();
    if (score->countingSyllables().size() > notes)
        std::abort();
    for (int i = -1; i <= notes; ++i) {
        score->noteAtIndex(i);
        score->countingSyllableAtIndex(i);
    }
    score->setPlaybackEnabled(false); // no synthesis: metronome, silence and markers only
    AudioSequencer sequencer;
    score->sequence(&sequencer, 0.25);
    return 0;
}
