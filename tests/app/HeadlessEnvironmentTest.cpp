// Proof that the headless environment carries sound both ways: what a program plays to the
// default output reaches the `speaker` sink, and what is played into the `mic` sink reaches a
// PortAudio input stream.
#include <portaudio.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// One sample rate shared by the tones, the recorder arguments, the WAV header and the Goertzel
// frequency.
constexpr int Rate = 44100;

// Mono float samples: 1.2 s at 44100 Hz gives 52920 samples.
std::vector<float> tone(double frequency, double seconds, float amplitude = 0.5f)
{
    std::vector<float> samples(size_t(seconds * Rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * float(std::sin(2 * M_PI * frequency * double(i) / Rate));
    return samples;
}

// Power of one frequency (Goertzel).
double power(const std::vector<float>& x, size_t from, size_t count, double frequency)
{
    // Runs the second-order recurrence over at most count samples starting at from, stopping at
    // the end of x. The return value is the squared magnitude at that frequency, so a larger value
    // means more of that tone.
    const double w = 2 * M_PI * frequency / Rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count && i < x.size(); ++i) {
        const double s = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The strongest frequency between 100 and 2000 Hz, in 2 Hz steps, over the loudest half second.
double dominantFrequency(const std::vector<float>& x)
{
    // The window is half a second, 22050 samples; shorter input reports 0.
    const size_t window = Rate / 2;
    if (x.size() < window)
        return 0;
    size_t best = 0;
    double bestEnergy = -1;
    // Windows advance by a quarter window, so neighbours overlap by three quarters. On equal
    // energy, the earliest window is kept.
    for (size_t from = 0; from + window <= x.size(); from += window / 4) {
        double e = 0;
        for (size_t i = from; i < from + window; ++i)
            e += double(x[i]) * x[i];
        if (e > bestEnergy) {
            bestEnergy = e;
            best = from;
        }
    }
    // A total energy under 22.05 over the window, a mean square under 1e-3, counts as silence.
    if (bestEnergy < 1e-3 * window)
        return 0; // silence
    double peak = 0, peakPower = -1;
    // Scans 951 candidates from 100 to 2000 Hz; on equal power, the lowest frequency is kept.
    for (double f = 100; f <= 2000; f += 2) {
        const double p = power(x, best, window, f);
        if (p > peakPower) {
            peakPower = p;
            peak = f;
        }
    }
    return peak;
}

// Pairs PortAudio initialisation with termination, which runs only when initialisation succeeded.
// ok() must be checked before any stream is opened.
class PortAudioSession {
public:
    PortAudioSession() : m_ok(Pa_Initialize() == paNoError) {}
    ~PortAudioSession()
    {
        if (m_ok)
            Pa_Terminate();
    }
    bool ok() const { return m_ok; }

private:
    bool m_ok;
};

class HeadlessEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            GTEST_SKIP() << "no PULSE_SERVER: run under tools/headless";
    }
};

TEST_F(HeadlessEnvironment, ToneToTheDefaultOutputReachesTheSpeakerSink)
{
    // The recording goes to a file: a pipe nobody reads while the tone plays would fill up.
    QTemporaryDir dir;
    const QString recording = dir.filePath(QStringLiteral("speaker.raw"));
    QProcess recorder;
    recorder.setStandardOutputFile(recording);
    recorder.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("speaker.monitor"), QStringLiteral("--raw"),
                                             QStringLiteral("--format=float32le"), QStringLiteral("--rate=44100"),
                                             QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    ASSERT_TRUE(recorder.waitForStarted(5000)) << "parec did not start";
    // Waits 300 ms after start so the recorder is already running when playback begins.
    QThread::msleep(300);

    {
        PortAudioSession pa;
        ASSERT_TRUE(pa.ok());
        const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
        ASSERT_NE(device, paNoDevice) << "PortAudio sees no default output";
        PaStreamParameters out{};
        out.device = device;
        out.channelCount = 1;
        out.sampleFormat = paFloat32;
        // Uses the device's high-latency default, which favours a larger buffer over quick
        // response.
        out.suggestedLatency = Pa_GetDeviceInfo(device)->defaultHighOutputLatency;
        PaStream* stream = nullptr;
        ASSERT_EQ(Pa_OpenStream(&stream, nullptr, &out, Rate, 1024, paNoFlag, nullptr, nullptr), paNoError);
        ASSERT_EQ(Pa_StartStream(stream), paNoError);
        const std::vector<float> a = tone(880, 1.2);
        // Writes 1024-frame blocks, matching the stream's buffer size, with a shorter last block:
        // 52920 samples make 51 full blocks and one of 696.
        for (size_t i = 0; i < a.size(); i += 1024)
            Pa_WriteStream(stream, a.data() + i, unsigned(std::min<size_t>(1024, a.size() - i)));
        Pa_StopStream(stream); // drains what was written
        Pa_CloseStream(stream);
    }
    // The recorder keeps running 300 ms after playback so the tail reaches the file before it is
    // terminated.
    QThread::msleep(300);
    recorder.terminate();
    recorder.waitForFinished(3000);
    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    // Only whole floats are kept; a partial sample left by termination is dropped.
    std::vector<float> recorded(size_t(raw.size()) / sizeof(float));
    std::memcpy(recorded.data(), raw.constData(), recorded.size() * sizeof(float));
    // More than one second of recording is required before the frequency is judged.
    ASSERT_GT(recorded.size(), size_t(Rate)) << "parec recorded too little: " << recorded.size();
    EXPECT_NEAR(dominantFrequency(recorded), 880, 6);
}

// Writes 16-bit mono PCM at Rate. The byte rate is Rate*2, the block align is 2, and the RIFF size
// is 36 plus the data bytes, for example 36 + 176400 for a 2 s tone.
bool writeWav(const QString& path, const std::vector<float>& samples)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream s(&f);
    s.setByteOrder(QDataStream::LittleEndian);
    const quint32 dataBytes = quint32(samples.size() * 2);
    s.writeRawData("RIFF", 4);
    s << quint32(36 + dataBytes);
    s.writeRawData("WAVEfmt ", 8);
    s << quint32(16) << quint16(1) << quint16(1) << quint32(Rate) << quint32(Rate * 2) << quint16(2) << quint16(16);
    s.writeRawData("data", 4);
    s << dataBytes;
    // Each float is scaled by 32767 and rounded; the 0.5 amplitude tone stays well inside the
    // 16-bit range.
    for (float v : samples)
        s << qint16(std::lround(v * 32767));
    return s.status() == QDataStream::Ok;
}

TEST_F(HeadlessEnvironment, ToneIntoTheMicReachesAPortAudioInput)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    // A 660 Hz tone of 2 s is written as a WAV, which paplay then plays into the mic sink.
    ASSERT_TRUE(writeWav(wav, tone(660, 2.0)));

    PortAudioSession pa;
    ASSERT_TRUE(pa.ok());
    const PaDeviceIndex device = Pa_GetDefaultInputDevice();
    ASSERT_NE(device, paNoDevice) << "PortAudio sees no default input";
    PaStreamParameters in{};
    in.device = device;
    in.channelCount = 1;
    in.sampleFormat = paFloat32;
    in.suggestedLatency = Pa_GetDeviceInfo(device)->defaultHighInputLatency;
    PaStream* stream = nullptr;
    ASSERT_EQ(Pa_OpenStream(&stream, &in, nullptr, Rate, 1024, paNoFlag, nullptr, nullptr), paNoError);
    // The input stream starts before paplay so that capture begins ahead of the tone.
    ASSERT_EQ(Pa_StartStream(stream), paNoError);

    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("mic"), wav});
    ASSERT_TRUE(player.waitForStarted(5000));
    // Capture lasts 2.5 s, 110250 samples, half a second longer than the tone. Blocking reads of
    // 1024 frames fill it.
    std::vector<float> captured(size_t(Rate * 2.5));
    for (size_t i = 0; i < captured.size(); i += 1024)
        Pa_ReadStream(stream, captured.data() + i, unsigned(std::min<size_t>(1024, captured.size() - i)));
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    player.waitForFinished(5000);
    // A failing paplay shows its stderr.
    EXPECT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
    EXPECT_NEAR(dominantFrequency(captured), 660, 6);
}

} // namespace
