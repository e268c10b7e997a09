/*
 * Resolves a file reference to a path, decodes it through OggReader when it names Ogg Vorbis, and
 * trims the result by times in seconds.
 */
#include "audio/AudioFormats.h"

#include "audio/AudioBuffer.h"
#include "audio/OggReader.h"
#include "debug/Debugging.h"

#include <QFileInfo>
#include <QUrl>

TW_LOG_CHANNEL("audio-fmt");

namespace AudioFormats {

void trim(AudioBuffer& buffer, double offset, double duration)
{
    // Samples per second across all channels: 44100 Hz stereo gives 88200. An offset of 0.5 s then
    // erases the first 44100 samples, and a duration of 1.0 s keeps 88200.
    const double perSecond = double(buffer.getSampleRate()) * double(buffer.getChannelCount());
    const double startSamples = offset * perSecond;
    auto& samples = buffer.getSamples();
    const int64_t count = buffer.getSampleCount();
    if (!(startSamples < double(count))) { // also catches NaN
        samples.clear();
        return;
    }
    const int64_t start = startSamples > 0 ? int64_t(startSamples) : 0;
    samples.erase(samples.begin(), samples.begin() + start);
    // A duration of 0 keeps everything after the offset; a requested length past the end leaves
    // the buffer as it is.
    if (duration != 0.0) {
        const double n = duration * perSecond;
        if (n < double(samples.size()))
            samples.resize(n > 0 ? size_t(int64_t(n)) : 0);
    }
}

int read(AudioBuffer** out, const QString& url, int format, double offset, double duration)
{
    logEntry();
    if (out)
        *out = nullptr;
    // A file URL gives its local path, and anything else is used as given. "qrc:/" is rewritten to
    // Qt's ":/" resource prefix so QFileInfo can see compiled-in files.
    QString path = QUrl(url).toLocalFile();
    if (path.isEmpty())
        path = url;
    if (path.startsWith(QLatin1String("qrc:/")))
        path.replace(0, 5, QStringLiteral(":/"));
    if (url.isEmpty() || !QFileInfo::exists(path)) {
        logWarn("%s is missing", qPrintable(url));
        return StatusMissing;
    }
    // FormatAuto accepts only a ".ogg" extension, in any case; FormatOgg skips the extension
    // check.
    if (format == FormatAuto && path.endsWith(QLatin1String(".ogg"), Qt::CaseInsensitive)) {
        logDebug("%s detected as an OGG file", qPrintable(path));
    } else if (format != FormatOgg) {
        logWarn("%s is unsupported", qPrintable(path));
        return StatusUnsupported;
    }
    AudioBuffer* buffer = nullptr;
    const int status = OggReader::readOggFile(path, &buffer);
    // When both times are 0 the decoded buffer is left untouched.
    if (status == StatusSuccess && buffer && (offset != 0.0 || duration != 0.0))
        trim(*buffer, offset, duration);
    // Without `out` the decoded buffer is deleted, so the caller gets only the status.
    if (out)
        *out = buffer;
    else
        delete buffer;
    return status;
}

} // namespace AudioFormats
