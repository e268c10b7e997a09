// Loading audio files into buffers. Files are read only as Ogg Vorbis.
#pragma once

#include <QString>

class AudioBuffer;

namespace AudioFormats {

enum Status {
    StatusSuccess = 0,
    StatusMissing = 1,     // empty name or no such file
    StatusOpenFailed = 2,  // the file exists but cannot be opened
    StatusBadStream = 3,   // not an Ogg bitstream, or a corrupt link while decoding
    StatusUnsupported = 4, // format selector or extension not supported
};

enum Format {
    FormatAuto = 0, // by the file name's extension
    FormatOgg = 2,
};

// Reads `url` (a file URL, a path, or "qrc:/..." for compiled-in resources) into a new buffer
// stored in *out (null on failure; the caller owns it). `offset` and `duration` in seconds trim
// the result; 0 means from the start / to the end.
[[nodiscard]] int read(AudioBuffer** out, const QString& url, int format, double offset = 0.0, double duration = 0.0);

// Keeps the samples from `offset` for `duration` seconds (0: to the end), whole products
// truncated toward zero. An offset at or past the end leaves the buffer empty.
void trim(AudioBuffer& buffer, double offset, double duration);

} // namespace AudioFormats
