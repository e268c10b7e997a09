/*
 * Writes a 16-bit PCM WAVE file with a fixed 44-byte header through C stdio. open checks the
 * requested format, writes the header with zero size fields and records where those fields lie.
 * write appends samples as little-endian bytes and flushes. close seeks to the end and patches
 * both sizes from the file length. The destructor calls close, so a file still open gets its sizes
 * when the writer is destroyed.
 */
#include "audio/WavWriter.h"

#include "debug/Debugging.h"

#include <QFile>

#include <algorithm>

TW_LOG_CHANNEL("audio-fmt");

namespace {

void put16(std::FILE* f, uint16_t v)
{
    // The low byte is written first, as RIFF requires, whatever the host's byte order.
    const unsigned char b[2] = {uint8_t(v & 0xff), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

void put32(std::FILE* f, uint32_t v)
{
    const unsigned char b[4] = {uint8_t(v & 0xff), uint8_t((v >> 8) & 0xff), uint8_t((v >> 16) & 0xff),
                                uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

} // namespace

WavWriter::~WavWriter()
{
    close();
}

int WavWriter::open(const QString& fileName, const WavFormat& requested)
{
    logEntry();
    if (requested.fmtSize != 0 && requested.fmtSize != 16)
        return OpenUnsupported;
    if (requested.audioFormat > 1)
        return OpenUnsupported;
    if (requested.bitsPerSample != 0 && requested.bitsPerSample != 16)
        return OpenUnsupported;
    if (requested.channelCount > 2)
        return OpenBadRange;
    if (requested.sampleRate > 44100)
        return OpenBadRange;
    close();
    const uint16_t channels = requested.channelCount ? requested.channelCount : 1;
    const uint32_t rate = requested.sampleRate ? requested.sampleRate : 44100;

    mp_file = std::fopen(QFile::encodeName(fileName).constData(), "wb");
    if (!mp_file)
        return OpenCreateFailed;
    std::fwrite("RIFF", 1, 4, mp_file);
    m_riffSizePos = 4;
    put32(mp_file, 0);
    std::fwrite("WAVE", 1, 4, mp_file);
    std::fwrite("fmt ", 1, 4, mp_file);
    put32(mp_file, 16);
    put16(mp_file, 1);
    put16(mp_file, channels);
    put32(mp_file, rate);
    // The byte rate is rate × 2 bytes × channels: 44100 Hz stereo gives 176400.
    put32(mp_file, rate * 2u * channels);
    put16(mp_file, uint16_t(2u * channels));
    put16(mp_file, 16);
    std::fwrite("data", 1, 4, mp_file);
    // The data size field comes after 12 bytes of RIFF header, a 24-byte fmt chunk and the "data"
    // tag, which puts it at offset 40.
    m_dataSizePos = 40;
    put32(mp_file, 0);
    std::fflush(mp_file);
    return OpenOk;
}

void WavWriter::write(const int16_t* samples, size_t count)
{
    if (!mp_file || !samples || count == 0)
        return;
    unsigned char bytes[2048];
    size_t done = 0;
    while (done < count) {
        // Samples are converted in chunks of at most 1024, the capacity of the 2048-byte scratch
        // array.
        const size_t n = std::min(count - done, sizeof bytes / 2);
        for (size_t i = 0; i < n; ++i) {
            const uint16_t v = uint16_t(samples[done + i]);
            bytes[2 * i] = uint8_t(v & 0xff);
            bytes[2 * i + 1] = uint8_t(v >> 8);
        }
        std::fwrite(bytes, 1, 2 * n, mp_file);
        done += n;
    }
    std::fflush(mp_file);
}

void WavWriter::close()
{
    if (!mp_file)
        return;
    std::fseek(mp_file, 0, SEEK_END);
    const long p = std::ftell(mp_file);
    std::fseek(mp_file, m_riffSizePos, SEEK_SET);
    // The RIFF size counts everything after its own 8 bytes, and the data size everything after
    // the 44-byte header: a 1044-byte file gives 1036 and 1000.
    put32(mp_file, uint32_t(p - 8));
    std::fseek(mp_file, m_dataSizePos, SEEK_SET);
    put32(mp_file, uint32_t(p - 44));
    std::fclose(mp_file);
    mp_file = nullptr;
}
