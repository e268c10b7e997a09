// Feeds arbitrary bytes to the Ogg Vorbis reader as a file.
#include "audio/AudioBuffer.h"
#include "audio/AudioFormats.h"
#include "audio/OggReader.h"
#include "debug/Debugging.h"

#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One scratch file per process, removed at exit.
    struct Scratch {
        QString path = QStringLiteral("/tmp/tw-fuzz-ogg-%1.ogg").arg(::getpid());
        Scratch() { debugSetLevel(LOG_FATAL_LEVEL); }
        ~Scratch() { QFile::remove(path); }
    };
    static const Scratch scratch;
    const QString& path = scratch.path;
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    AudioBuffer* buffer = nullptr;
    const int status = OggReader::readOggFile(path, &buffer);
    // A failure hands out no buffer; a success always does.
    if ((status == AudioFormats::StatusSuccess) != (buffer != nullptr))
        __builtin_trap();
    if (buffer) {
        // A decoded buffer is whole: every sample can be read.
        int64_t sum = 0;
        for (int16_t s : buffer->getSamples())
            sum += s;
        (void)sum;
        delete buffer;
    }
    return 0;
}
