// Ogg Vorbis decoding through libvorbisfile, reading through QFile so that resource paths work.
// The buffer keeps its own format (2 channels, 44100 Hz): files must be stereo 44.1 kHz.
#pragma once

#include <QString>

#include <functional>

class AudioBuffer;

namespace OggReader {

// Consecutive ov_read errors without decoded output after which decoding gives up.
constexpr int kMaxErrorsWithoutProgress = 32;

// A new buffer in *out (null on failure); returns an AudioFormats status.
int readOggFile(const QString& path, AudioBuffer** out);
// Appends the decoded samples to `buffer`; returns an AudioFormats status.
int loadOggFile(const QString& path, AudioBuffer* buffer);

// The decode loop over a source of ov_read results: `read` fills at most `size` bytes of
// little-endian 16-bit words and returns what ov_read returns. Appends to `buffer`; returns
// StatusBadStream after a corrupt link or when it gives up after kMaxErrorsWithoutProgress
// errors in a row, StatusSuccess otherwise. Samples decoded before and after an error are kept.
int decodeLoop(const std::function<long(char* data, int size)>& read, AudioBuffer* buffer, const char* name);

} // namespace OggReader
