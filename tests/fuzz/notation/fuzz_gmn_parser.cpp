// Any bytes through the parser and what is built on the AR: no crash, no hang.
#include "notation/ArQueries.h"
#include "notation/GmnParser.h"
#include "notation/MidiExport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    gmn::ParseResult r = gmn::parseGmn(text);
    if (!r.ok())
        return 0;
    const gmn::ArScore& score = *r.score;
    for (int v = 0; v < int(score.voices.size()); ++v) {
        (void)gmn::voiceTimeMap(score, v);
        (void)gmn::walkVoice(score, v);
    }
    gmn::MidiParams p;
    (void)gmn::midiFileBytes(score, p);
    return 0;
}
