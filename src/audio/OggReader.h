// Ogg Vorbis decoding through libvorbisfile, reading through QFile so that resource paths work.
// The buffer keeps its own format (2 channels, 44100 Hz): files must be stereo 44.1 kHz.
#pragma once

#include <QString>

class AudioBuffer;

namespace OggReader {

// Consecutive ov_read errors without decoded output after which decoding gives up.
constexpr int kMaxErrorsWithoutProgress = 32;

// A new buffer in *out (null on failure); returns an AudioFormats status.
int readOggFile(const QString& path, AudioBuffer** out);
// Appends the decoded samples to `buffer`; returns an AudioFormats status.
int loadOggFile(const QString& path, AudioBuffer* buffer);

} // namespace OggReader
