/*
 * Catches ALSA and JACK messages and logs each one at debug level.
 */
#include "SoundLibraryLog.h"

#include "debug/Debugging.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

TW_LOG_CHANNEL("tw-sndlib");

namespace {

extern "C" void alsaMessage(const char* file, int line, const char* function, int error, const char* format, ...)
{
    (void)file;
    (void)line;
    (void)function;
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut at the buffer's 1023 characters; a null format logs an empty text.
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    logSoundLibraryMessage("alsa", text, error);
}

extern "C" void jackMessage(const char* text)
{
    logSoundLibraryMessage("jack", text);
}

} // namespace

void logSoundLibraryMessage(const char* library, const char* text, int error)
{
    size_t length = text ? std::strlen(text) : 0;
    // Trailing line ends are dropped by shortening the printed length, so the text itself is never
    // copied or changed.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        --length;
    if (error != 0)
        logDebug("%s: %.*s: %s", library, int(length), text ? text : "", snd_strerror(error));
    else
        logDebug("%s: %.*s", library, int(length), text ? text : "");
}

void routeSoundLibraryMessagesToLog()
{
    snd_lib_error_set_handler(alsaMessage);
    jack_set_error_function(jackMessage);
    // JACK's informational messages take the same path as its errors.
    jack_set_info_function(jackMessage);
}
