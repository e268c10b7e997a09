// Writes 16-bit PCM to a RIFF/WAVE file with a 44-byte header. Every write is flushed, so a
// capture file is complete on disk even if the program stops during a capture; the two size
// fields are patched at close.
#pragma once

#include <QString>

#include <cstdint>
#include <cstdio>

// The requested format. Zero channel count or sample rate selects 1 channel / 44100 Hz; byte
// rate and block align are recomputed by WavWriter::open.
struct WavFormat {
    uint32_t fmtSize = 0;      // 0 or 16
    uint16_t audioFormat = 0;  // 0 or 1 (PCM)
    uint16_t channelCount = 0; // 0 to 2
    uint32_t sampleRate = 0;   // 0 to 44100
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0; // 0 or 16
};

class WavWriter {
public:
    enum { OpenOk = 0,
           OpenBadRange = 1,
           OpenUnsupported = 2,
           OpenCreateFailed = 3 };

    WavWriter() = default;
    ~WavWriter(); // closes an open file
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    [[nodiscard]] int open(const QString& fileName, const WavFormat& format);
    // Appends `count` samples and flushes. Callers check isOpen() first.
    void write(const int16_t* samples, size_t count);
    void close();
    bool isOpen() const { return mp_file != nullptr; }

private:
    std::FILE* mp_file = nullptr;
    long m_riffSizePos = 0;
    long m_dataSizePos = 0;
};
