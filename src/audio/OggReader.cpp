/*
 * Decodes an Ogg Vorbis file into an AudioBuffer through libvorbisfile, feeding the decoder
 * through read, seek and tell callbacks over a QFile rather than a C stream. loadOggFile opens the
 * file, hands the callbacks to ov_open_callbacks and gives decodeLoop a reader that calls ov_read.
 * readOggFile wraps this with a newly allocated stereo 44100 Hz buffer. The decoder's deleter
 * clears and frees it, and the QFile must outlive it.
 */
#include "audio/OggReader.h"

#include "audio/AudioBuffer.h"
#include "audio/AudioFormats.h"
#include "debug/Debugging.h"

#include <QFile>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <memory>

TW_LOG_CHANNEL("audio-fmt-ogg");

namespace {

// Returns the byte count read, or 0 for an empty request, for end of file and for a read error
// (QFile's -1).
size_t qfileRead(void* ptr, size_t size, size_t count, void* source)
{
    auto* file = static_cast<QFile*>(source);
    if (size == 0 || count == 0)
        return 0;
    const qint64 n = file->read(static_cast<char*>(ptr), qint64(size * count));
    return n > 0 ? size_t(n) : 0;
}

int qfileSeek(void* source, ogg_int64_t offset, int whence)
{
    return OggReader::seekFile(*static_cast<QFile*>(source), offset, whence);
}

long qfileTell(void* source)
{
    return long(static_cast<QFile*>(source)->pos());
}

} // namespace

namespace OggReader {

void OggFileCloser::operator()(OggVorbis_File* file) const
{
    ov_clear(file);
    delete file;
}

int seekFile(QFile& file, int64_t offset, int whence)
{
    // Turns whence into an absolute position: at position 100, SEEK_CUR with -30 gives 70; in a
    // 1000-byte file, SEEK_END with -10 gives 990.
    qint64 target = offset;
    if (whence == SEEK_CUR)
        target = file.pos() + offset;
    else if (whence == SEEK_END)
        target = file.size() + offset;
    else if (whence != SEEK_SET)
        return -1;
    if (target < 0 || !file.seek(target))
        return -1;
    return 0;
}

int decodeLoop(const std::function<long(char* data, int size)>& read, AudioBuffer* buffer, const char* name)
{
    int status = AudioFormats::StatusSuccess;
    int16_t block[2048]; // 4096 bytes of little-endian 16-bit words
    int errorsWithoutProgress = 0;
    for (;;) {
        // ov_read returns the bytes written, 0 at the end of the stream, or a negative error code.
        const long rc = read(reinterpret_cast<char*>(block), int(sizeof block));
        if (rc == 0)
            break;
        if (rc > 0) {
            errorsWithoutProgress = 0;
            // rc counts bytes and each 16-bit sample takes 2, so a full 4096-byte block appends
            // 2048 samples.
            buffer->appendSamples(block, rc / 2);
            continue;
        }
        if (rc == OV_EBADLINK) {
            logWarn("file appears to be corrupt (file=%s)", name);
            status = AudioFormats::StatusBadStream;
        }
        logWarn("reading error (file=%s, rc=%ld)", name, rc);
        // Any successful read resets the count, so only kMaxErrorsWithoutProgress errors in a row
        // end the loop; errors spread between good reads never do.
        if (++errorsWithoutProgress >= kMaxErrorsWithoutProgress) {
            logWarn("giving up after %d reading errors without progress (file=%s)", errorsWithoutProgress,
                    name);
            status = AudioFormats::StatusBadStream;
            break;
        }
    }
    return status;
}

int readOggFile(const QString& path, AudioBuffer** out)
{
    logEntry();
    // The buffer is published through *out before loading and withdrawn on failure; with a null
    // out it is decoded and then freed, so only the status comes back.
    auto* buffer = new AudioBuffer(2, 0, 44100);
    if (out)
        *out = buffer;
    const int status = loadOggFile(path, buffer);
    if (status != AudioFormats::StatusSuccess || !out) {
        delete buffer;
        if (out)
            *out = nullptr;
    }
    return status;
}

int loadOggFile(const QString& path, AudioBuffer* buffer)
{
    logEntry();
    const QByteArray name = path.toLocal8Bit();
    // Declared before the decoder, so that the decoder goes first.
    const auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        logWarn("could not open %s", name.constData());
        return AudioFormats::StatusOpenFailed;
    }
    // No close callback: the file belongs to its own owner above.
    const ov_callbacks callbacks = {qfileRead, qfileSeek, nullptr, qfileTell};
    // A decoder that failed to open is left cleared by libvorbisfile; clearing it again is safe.
    OggFileHandle decoder(new OggVorbis_File());
    // On this early return the handle still clears and frees the decoder, and the QFile closes
    // when its owner leaves scope.
    if (ov_open_callbacks(file.get(), decoder.get(), nullptr, 0, callbacks) < 0) {
        logWarn("file does not appear to be an Ogg bitstream (file=%s)", name.constData());
        return AudioFormats::StatusBadStream;
    }
    OggVorbis_File* vf = decoder.get();
    logDebug("parsing file %s", name.constData());
    if (const vorbis_info* info = ov_info(vf, -1))
        logDebug("\tbitstream is %d channel, %ldHz", info->channels, info->rate);
    logDebug("\tdecoded length: %ld samples", long(ov_pcm_total(vf, -1)));
    const vorbis_comment* comment = ov_comment(vf, -1);
    logDebug("\tencoded by: %s", comment && comment->vendor ? comment->vendor : "");

    int section = 0;
    // The ov_read arguments ask for little-endian (0), 2-byte, signed (1) samples; section
    // receives the current logical bitstream.
    return decodeLoop([vf, &section](char* data, int size) { return ov_read(vf, data, size, 0, 2, 1, &section); },
                      buffer, name.constData());
}

} // namespace OggReader
