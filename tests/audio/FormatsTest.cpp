// Reading Ogg Vorbis files into buffers, and writing WAV capture files.
#include "OggFixture.h"

#include "audio/AudioBuffer.h"
#include "audio/AudioFormats.h"
#include "audio/OggReader.h"
#include "audio/WavWriter.h"
#include "debug/Debugging.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <vorbis/codec.h>

#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace {

// Each test gets its own temporary directory, a list of captured log lines and the buffer from its
// last read, so no state carries from one test to the next.
class Formats : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every path from write() lies in this directory, so the test stops at once if it could
        // not be created.
        ASSERT_TRUE(dir.isValid());
        QsLogging::Logger::instance().clearDestinations();
        // Earlier destinations are cleared first, so count() sees only the lines of this test; the
        // sink keeps a pointer to `lines`.
        QsLogging::Logger::instance().addDestination(new twtest::LineSink(&lines));
        // Debug level lets the decoder's detail lines, such as the bitstream description, reach
        // the sink; TearDown sets info level again.
        debugSetLevel(LOG_DEBUG_LEVEL);
    }
    void TearDown() override
    {
        // The sink is removed before the fixture, and `lines` with it, is destroyed.
        QsLogging::Logger::instance().clearDestinations();
        debugSetLevel(LOG_INFO_LEVEL);
    }
    // An open failure is recorded as a test failure, but the path is still returned, so the case
    // then reads a file that is missing or short.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // This gives the fixture's encoded bytes, from which the cut, scribbled and wrong-magic copies
    // are made; it is empty when the file cannot be opened.
    QByteArray fixtureBytes()
    {
        QFile f(audiotest::toneFixturePath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    // Reads and keeps the buffer.
    int read(const QString& url, int format = AudioFormats::FormatAuto, double offset = 0, double duration = 0)
    {
        // The start value is not null, so `EXPECT_FALSE(buffer)` on failing cases holds only if
        // read() stores null in `raw` itself.
        AudioBuffer* raw = reinterpret_cast<AudioBuffer*>(0x1); // must be overwritten
        const int status = AudioFormats::read(&raw, url, format, offset, duration);
        // reset() deletes the buffer of the previous read and keeps this one until the next read
        // or the end of the test.
        buffer.reset(raw);
        return status;
    }
    // Counts captured lines that contain `text` anywhere. Several tests expect exactly 1, so a
    // repeated message fails as surely as a missing one.
    int count(const QString& text) const { return lines.filter(text).size(); }

    QTemporaryDir dir;
    QStringList lines;
    std::unique_ptr<AudioBuffer> buffer;
};

// This is the count of interleaved samples, not frames: 2 channels × 3 s × 44100 Hz = 264600.
constexpr int64_t kFixtureSamples = 2 * 3 * 44100;

TEST_F(Formats, ReadsTheFixtureAsStereo44100)
{
    ASSERT_EQ(read(audiotest::toneFixturePath()), AudioFormats::StatusSuccess);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->getChannelCount(), 2);
    EXPECT_EQ(buffer->getSampleRate(), 44100);
    EXPECT_EQ(buffer->getSampleCount(), kFixtureSamples);
    EXPECT_NEAR(buffer->getDuration(), 3.0, 1e-9);
    // Left and right stay apart: 440 Hz and 660 Hz.
    std::vector<int16_t> left, right;
    // `i` indexes interleaved samples, so even values are left and odd values are right. Samples
    // 44100 to 88198 are frames 22050 to 44099, the stretch from 0.5 s to 1.0 s, with 22050 values
    // per channel.
    for (int64_t i = 44100; i < 2 * 44100; i += 2) {
        left.push_back(buffer->getSamples()[size_t(i)]);
        right.push_back(buffer->getSamples()[size_t(i + 1)]);
    }
    // Half a second holds about 220 cycles at 440 Hz. The default rate of 44100 matches the
    // buffer, because each channel was taken one sample per frame.
    EXPECT_NEAR(audiotest::zeroCrossingFrequency(left.data(), left.size()), 440.0, 2.0);
    EXPECT_NEAR(audiotest::zeroCrossingFrequency(right.data(), right.size()), 660.0, 3.0);
    EXPECT_EQ(count("detected as an OGG file"), 1);
    // The leading tab is part of the logged line, so the match needs it.
    EXPECT_EQ(count("\tbitstream is 2 channel, 44100Hz"), 1);
}

TEST_F(Formats, NamesUrlsAndResources)
{
    // A copy with an upper-case extension must still be detected automatically. The `.sound` copy
    // has no known extension, so that case names the Ogg format explicitly.
    const QString upper = dir.filePath("TONE.OGG");
    ASSERT_TRUE(QFile::copy(audiotest::toneFixturePath(), upper));
    const QString oddName = dir.filePath("tone.sound");
    ASSERT_TRUE(QFile::copy(audiotest::toneFixturePath(), oddName));
    struct Case {
        QString url;
        int format;
    };
    // A plain path, a `file:` URL, a Qt resource path and the two renamed copies must all decode
    // to the full sample count.
    const Case cases[] = {
        {audiotest::toneFixturePath(), AudioFormats::FormatAuto},
        {QUrl::fromLocalFile(audiotest::toneFixturePath()).toString(), AudioFormats::FormatAuto},
        {"qrc:/sounds/tone.ogg", AudioFormats::FormatAuto},
        {upper, AudioFormats::FormatAuto},
        {oddName, AudioFormats::FormatOgg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(read(c.url, c.format), AudioFormats::StatusSuccess);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->getSampleCount(), kFixtureSamples);
    }
}

TEST_F(Formats, OffsetAndDurationTrimTheBuffer)
{
    struct Case {
        double offset;
        double duration;
        int64_t samples;
        int64_t firstSample;
    };
    // Offsets and durations are in seconds, and the expected figures are interleaved sample
    // indexes. Offset 1.0 starts at 1.0 × 44100 × 2 = 88200. Offset 2.0 with duration 1.0 keeps
    // 88200 from 176400. Offset 0.25 with duration 10.0 runs only to the end, from 22050. An
    // offset at or past 3.0 still succeeds, with an empty buffer.
    const Case cases[] = {
        {1.0, 0.0, kFixtureSamples - 88200, 88200},
        {2.0, 1.0, 88200, 176400},
        {0.0, 0.5, 44100, 0},
        {0.25, 10.0, kFixtureSamples - 22050, 22050},
        {3.0, 0.0, 0, 0},
        {7.5, 1.0, 0, 0},
    };
    // This untrimmed decode is the reference for the first frame of each trimmed one.
    std::unique_ptr<AudioBuffer> full;
    {
        AudioBuffer* raw = nullptr;
        ASSERT_EQ(AudioFormats::read(&raw, audiotest::toneFixturePath(), AudioFormats::FormatAuto, 0, 0), 0);
        full.reset(raw);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        SCOPED_TRACE(c.duration);
        ASSERT_EQ(read(audiotest::toneFixturePath(), AudioFormats::FormatAuto, c.offset, c.duration), 0);
        ASSERT_TRUE(buffer);
        ASSERT_EQ(buffer->getSampleCount(), c.samples);
        // An empty result has no first frame, so the check compares the left and right samples
        // only when something was kept.
        if (c.samples > 0) {
            EXPECT_EQ(buffer->getSamples()[0], full->getSamples()[size_t(c.firstSample)]);
            EXPECT_EQ(buffer->getSamples()[1], full->getSamples()[size_t(c.firstSample + 1)]);
        }
    }
}

TEST_F(Formats, BadFilesGiveTheirStatusAndNoBuffer)
{
    const QByteArray ogg = fixtureBytes();
    // The low byte of `i * 7919` gives a fixed byte pattern with no Ogg structure, the same on
    // every run.
    QByteArray garbage(5000, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919) & 0xff);
    QByteArray wrongMagic = ogg;
    // Only the first byte is changed, so the rest of the stream is still valid Ogg data.
    wrongMagic[0] = 'X';
    // A directory with an `.ogg` name gets past the name check but cannot be opened as a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ogg"));
    QByteArray headersOnly = ogg.left(200);
    // The file holds just the 12 header bytes of a RIFF/WAVE file.
    const QString wav = write("capture.wav", QByteArray("RIFF\0\0\0\0WAVE", 12));

    struct Case {
        const char* name;
        QString url;
        int format;
        int status;
        const char* line;
    };
    // The cases follow the order of the checks: a missing name or file, an unsupported type (a WAV
    // file, or format selector 1), an open failure, and then four contents that are not a usable
    // Ogg stream.
    const Case cases[] = {
        {"empty name", "", AudioFormats::FormatAuto, AudioFormats::StatusMissing, " is missing"},
        {"missing file", dir.filePath("nope.ogg"), AudioFormats::FormatAuto, AudioFormats::StatusMissing, "nope.ogg is missing"},
        {"wav file", wav, AudioFormats::FormatAuto, AudioFormats::StatusUnsupported, "capture.wav is unsupported"},
        {"unknown selector", audiotest::toneFixturePath(), 1, AudioFormats::StatusUnsupported, "tone3s.ogg is unsupported"},
        {"a folder", dir.filePath("folder.ogg"), AudioFormats::FormatAuto, AudioFormats::StatusOpenFailed, "could not open"},
        {"empty file", write("empty.ogg", QByteArray()), AudioFormats::FormatAuto, AudioFormats::StatusBadStream,
         "file does not appear to be an Ogg bitstream"},
        {"garbage", write("garbage.ogg", garbage), AudioFormats::FormatAuto, AudioFormats::StatusBadStream,
         "file does not appear to be an Ogg bitstream"},
        {"wrong magic", write("magic.ogg", wrongMagic), AudioFormats::FormatAuto, AudioFormats::StatusBadStream,
         "file does not appear to be an Ogg bitstream"},
        {"headers cut", write("cut.ogg", headersOnly), AudioFormats::FormatAuto, AudioFormats::StatusBadStream,
         "file does not appear to be an Ogg bitstream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is cleared so the expected line is counted for this case alone.
        lines.clear();
        EXPECT_EQ(read(c.url, c.format), c.status);
        EXPECT_FALSE(buffer);
        // On failure, the whole captured log is printed with the message.
        EXPECT_EQ(count(c.line), 1) << lines.join('\n').toStdString();
    }
}

TEST_F(Formats, DamagedAudioKeepsWhatDecodes)
{
    // The fixture has one audio page ending at frame 69184 and a last page ending at 132300.
    const QByteArray ogg = fixtureBytes();
    QByteArray scribbled = ogg;
    // XOR-ing 400 bytes a third of the way in damages audio data without touching the file's
    // length.
    for (int i = ogg.size() / 3; i < ogg.size() / 3 + 400; ++i)
        scribbled[i] = char(scribbled[i] ^ 0x5a);
    struct Case {
        const char* name;
        QByteArray bytes;
        int64_t minSamples;
    };
    // A cut at three quarters falls in the last page, so at least the first audio page survives: 2
    // × 69184 samples. A cut at half falls in the first audio page, and the scribbled copy may
    // decode nothing, so both of these allow zero.
    const Case cases[] = {
        {"cut in the last page", ogg.left(ogg.size() * 3 / 4), 2 * 69184},
        {"cut in the first audio page", ogg.left(ogg.size() / 2), 0},
        {"scribbled audio page", scribbled, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int status = read(write(QString("%1.ogg").arg(c.name), c.bytes));
        // Damage may end in a partial success or a bad-stream status, but never in any other
        // status.
        EXPECT_TRUE(status == AudioFormats::StatusSuccess || status == AudioFormats::StatusBadStream) << status;
        if (status == AudioFormats::StatusSuccess) {
            ASSERT_TRUE(buffer);
            EXPECT_GE(buffer->getSampleCount(), c.minSamples);
            // Damage never adds audio, so the fixture's length is an upper bound.
            EXPECT_LE(buffer->getSampleCount(), kFixtureSamples);
        } else {
            EXPECT_FALSE(buffer);
        }
    }
}

TEST_F(Formats, DecodeLoopContinuesAfterErrorsAndStopsWithoutProgress)
{
    // Scripted ov_read results: positive values decode that many bytes of the value 1.
    struct Case {
        const char* name;
        std::vector<long> script; // the last entry repeats forever
        int status;
        int64_t samples;
    };
    // Byte counts become samples at 2 bytes each. For "clean", 4096 + 100 bytes give 2048 + 50 =
    // 2098 samples. A hole is skipped and decoding goes on. A bad link goes on decoding too, but
    // ends as a bad stream. An endless read error keeps the first 2048 samples and must stop. In
    // the last case, three 8-byte reads give 12 samples.
    const Case cases[] = {
        {"clean", {4096, 100, 0}, AudioFormats::StatusSuccess, 2098},
        {"hole then data", {4096, OV_HOLE, 4096, 0}, AudioFormats::StatusSuccess, 4096},
        {"bad link", {4096, OV_EBADLINK, 4096, 0}, AudioFormats::StatusBadStream, 4096},
        {"endless errors", {4096, OV_EREAD}, AudioFormats::StatusBadStream, 2048},
        {"errors between data", {OV_HOLE, 8, OV_HOLE, 8, OV_HOLE, 8, 0}, AudioFormats::StatusSuccess, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t step = 0;
        int calls = 0;
        auto reader = [&](char* data, int size) -> long {
            ++calls;
            // The index is clamped so the last entry repeats, for example a 0 for end of stream or
            // an endless OV_EREAD.
            const long rc = c.script[std::min(step, c.script.size() - 1)];
            ++step;
            if (rc > 0) {
                // A scripted count may never exceed the space that decodeLoop offered.
                EXPECT_LE(rc, size);
                auto* words = reinterpret_cast<int16_t*>(data);
                // Only whole 16-bit words are filled, since the count is in bytes.
                for (long i = 0; i < rc / 2; ++i)
                    words[i] = 1;
            }
            return rc;
        };
        AudioBuffer target;
        EXPECT_EQ(OggReader::decodeLoop(reader, &target, "scripted"), c.status);
        EXPECT_EQ(target.getSampleCount(), c.samples);
        // This bound shows that the loop gives up on repeated errors that bring no progress,
        // rather than calling the reader forever.
        EXPECT_LT(calls, 100);
    }
}

// ---- WAV writer ----

uint32_t le32(const QByteArray& b, int at)
{
    // Each byte is cast through uint8_t before shifting, so a char above 0x7f does not sign-extend
    // into the higher bytes.
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const QByteArray& b, int at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // An unreadable file gives an empty array, which then fails the size checks rather than
    // crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The decoder's seek callback answers as fseek does: 0 at the new position, -1 (position kept)
// where the file cannot go.
TEST_F(Formats, SeekCallbackReportsAFailedSeek)
{
    QFile file(dir.filePath("hundred.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(QByteArray(100, 'x')), 100);
    struct Case {
        int64_t offset;
        int whence;
        int result;
        qint64 position;
    };
    // The steps run in order on the same file of 100 bytes. Set 10 gives 10, plus 5 gives 15, and
    // end minus 20 gives 80. Then a negative target (−1, 80 − 1000 or 100 − 101) or an unknown
    // whence of 42 fails and leaves the position at 80. End plus 0 gives 100, and then minus 100
    // from there gives 0.
    const Case cases[] = {
        {10, SEEK_SET, 0, 10},
        {5, SEEK_CUR, 0, 15},
        {-20, SEEK_END, 0, 80},
        {-1, SEEK_SET, -1, 80},
        {-1000, SEEK_CUR, -1, 80},
        {-101, SEEK_END, -1, 80},
        {0, 42, -1, 80},
        {0, SEEK_END, 0, 100},
        {-100, SEEK_CUR, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OggReader::seekFile(file, c.offset, c.whence), c.result) << c.offset << " " << c.whence;
        EXPECT_EQ(file.pos(), c.position) << c.offset << " " << c.whence;
    }
    // A device that cannot seek at all (a pipe) refuses every seek.
    const QByteArray fifo = QFile::encodeName(dir.filePath("pipe"));
    // A FIFO is a sequential device for QFile, so no seek on it can succeed.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    QFile pipe(QString::fromLocal8Bit(fifo));
    // On Linux, opening a FIFO for both reading and writing returns at once, without waiting for
    // another process to open the other end.
    ASSERT_TRUE(pipe.open(QIODevice::ReadWrite));
    EXPECT_EQ(OggReader::seekFile(pipe, 4, SEEK_SET), -1);
}

TEST_F(Formats, WavHeaderSizesAndFlushing)
{
    struct Case {
        uint16_t channels;
        uint32_t rate;
        uint16_t expectChannels;
        uint32_t expectRate;
    };
    // A channel count and rate of 0 are written as mono at 44100 Hz; other values are written as
    // given.
    const Case cases[] = {{0, 0, 1, 44100}, {2, 22050, 2, 22050}, {1, 44100, 1, 44100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        const QString path = dir.filePath(QString("capture-%1-%2.wav").arg(c.channels).arg(c.rate));
        WavFormat format;
        format.channelCount = c.channels;
        format.sampleRate = c.rate;
        WavWriter writer;
        ASSERT_EQ(writer.open(path, format), 0);
        std::vector<int16_t> samples(1000);
        for (int i = 0; i < 1000; ++i)
            samples[size_t(i)] = int16_t(i * 37 - 18000);
        writer.write(samples.data(), 600);
        // Flushed: the samples are on disk before close, with sizes still 0.
        QByteArray before = readAll(path);
        // 600 samples are 1200 bytes after the 44-byte header. The RIFF size at offset 4 and the
        // data size at offset 40 stay 0 until close.
        ASSERT_EQ(before.size(), 44 + 1200);
        EXPECT_EQ(le32(before, 4), 0u);
        EXPECT_EQ(le32(before, 40), 0u);
        writer.write(samples.data() + 600, 400);
        writer.close();
        writer.close(); // a second close does nothing

        const QByteArray b = readAll(path);
        ASSERT_EQ(b.size(), 44 + 2000);
        EXPECT_EQ(b.left(4), "RIFF");
        // The RIFF size is the file length minus its first 8 bytes: 2044 − 8 = 2036.
        EXPECT_EQ(le32(b, 4), 2036u);
        EXPECT_EQ(b.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(le32(b, 16), 16u);
        EXPECT_EQ(le16(b, 20), 1);
        EXPECT_EQ(le16(b, 22), c.expectChannels);
        EXPECT_EQ(le32(b, 24), c.expectRate);
        // The byte rate is rate × 2 bytes × channels; for 22050 Hz stereo that is 88200. The block
        // align is 2 × channels.
        EXPECT_EQ(le32(b, 28), c.expectRate * 2 * c.expectChannels);
        EXPECT_EQ(le16(b, 32), 2 * c.expectChannels);
        EXPECT_EQ(le16(b, 34), 16);
        EXPECT_EQ(b.mid(36, 4), "data");
        EXPECT_EQ(le32(b, 40), 2000u);
        // Samples 599 and 600 lie on either side of the boundary between the two writes.
        for (int i : {0, 1, 599, 600, 999})
            EXPECT_EQ(int16_t(le16(b, 44 + 2 * i)), samples[size_t(i)]) << i;
    }
}

TEST_F(Formats, WavOpenRejectsWhatItCannotWrite)
{
    struct Case {
        const char* name;
        WavFormat format;
        int result;
    };
    // Starts from a default WavFormat and changes one field.
    auto with = [](auto change) { WavFormat f; change(f); return f; };
    // A change to the fmt layout (its size, the format tag or the bit depth) returns 2, an
    // unsupported channel count or rate returns 1, and a file that cannot be created returns 3.
    // The last case returns 2 because the bit depth is checked before the channel count.
    const Case cases[] = {
        {"fmt size", with([](WavFormat& f) { f.fmtSize = 18; }), 2},
        {"audio format", with([](WavFormat& f) { f.audioFormat = 3; }), 2},
        {"bits", with([](WavFormat& f) { f.bitsPerSample = 8; }), 2},
        {"channels", with([](WavFormat& f) { f.channelCount = 3; }), 1},
        {"rate", with([](WavFormat& f) { f.sampleRate = 48000; }), 1},
        {"bits before channels", with([](WavFormat& f) { f.bitsPerSample = 24; f.channelCount = 3; }), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString("%1.wav").arg(c.name));
        WavWriter writer;
        EXPECT_EQ(writer.open(path, c.format), c.result);
        EXPECT_FALSE(writer.isOpen());
        // A rejected format must leave no file behind, not even an empty one.
        EXPECT_FALSE(QFile::exists(path));
    }
    WavWriter writer;
    EXPECT_EQ(writer.open(dir.filePath("no/such/folder/x.wav"), WavFormat()), 3);
    EXPECT_FALSE(writer.isOpen());
}

} // namespace
