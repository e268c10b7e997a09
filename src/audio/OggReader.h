// Ogg Vorbis decoding through libvorbisfile, reading through QFile so that resource paths work.
// The buffer keeps its own format (2 channels, 44100 Hz): files must be stereo 44.1 kHz.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class AudioBuffer;
class QFile;
struct OggVorbis_File;

namespace OggReader {

// Consecutive ov_read errors without decoded output after which decoding gives up.
constexpr int kMaxErrorsWithoutProgress = 32;

// Owns an opened decoder: clears it (libvorbisfile's state) and frees it. The file it reads
// is owned apart and must outlive it.
struct OggFileCloser {
    void operator()(OggVorbis_File* file) const;
};
using OggFileHandle = std::unique_ptr<OggVorbis_File, OggFileCloser>;

// A new buffer in *out (null on failure); returns an AudioFormats status.
[[nodiscard]] int readOggFile(const QString& path, AudioBuffer** out);
// Appends the decoded samples to `buffer`; returns an AudioFormats status.
[[nodiscard]] int loadOggFile(const QString& path, AudioBuffer* buffer);

// The decoder's seek callback over a QFile, as fseek: `whence` SEEK_SET, SEEK_CUR or SEEK_END;
// 0 when the file is at the new position, -1 when it cannot go there (a position before the
// start, an unknown `whence`, or a device that refuses).
int seekFile(QFile& file, int64_t offset, int whence);

// The decode loop over a source of ov_read results: `read` fills at most `size` bytes of
// little-endian 16-bit words and returns what ov_read returns. Appends to `buffer`; returns
// StatusBadStream after a corrupt link or when it gives up after kMaxErrorsWithoutProgress
// errors in a row, StatusSuccess otherwise. Samples decoded before and after an error are kept.
[[nodiscard]] int decodeLoop(const std::function<long(char* data, int size)>& read, AudioBuffer* buffer,
                             const char* name);

} // namespace OggReader
