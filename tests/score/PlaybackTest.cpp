// Playing scores through the sound device of the headless environment (PulseAudio null sinks):
// the playback state machine, the interaction lock, and a recording of what was played.
#include "ScoreTestSupport.h"

#include "audio/AudioSequencer.h"
#include "score/PlaybackInstrument.h"
#include "score/QmlGlobals.h"
#include "score/Score.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Runs the event loop until the score stops playing or `ms` pass; false on a timeout.
bool waitUntilIdle(Score& score, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (score.playing() && timer.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return !score.playing();
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class Playback : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            GTEST_SKIP() << "no sound server (PULSE_SERVER unset): run under tools/headless";
        if (!scoretest::ensureSynth())
            GTEST_SKIP() << "no General MIDI SoundFont installed";
        ASSERT_TRUE(scoretest::ensureSoundBanks());
        scoretest::failedAssertions().clear();
    }
    void TearDown() override
    {
        EXPECT_EQ(QmlGlobals::instance()->lockDepth(), 0);
        EXPECT_TRUE(scoretest::failedAssertions().isEmpty()) << qPrintable(scoretest::failedAssertions().join(", "));
    }
};

TEST_F(Playback, PlayTwiceStopAndTheLock)
{
    ScoreProxy score;
    QmlGlobals* globals = QmlGlobals::instance();
    const QThread::Priority before = QThread::currentThread()->priority();
    EXPECT_FALSE(score.play()); // no notes
    EXPECT_EQ(globals->lockDepth(), 0);

    ASSERT_TRUE(score.setGMNCode(QStringLiteral("[ \\bpm<120> c1/4 d e f g a b c2 ]")));
    QSignalSpy playing(&score, &Score::playingChanged);
    ASSERT_TRUE(score.play());
    EXPECT_TRUE(score.playing());
    EXPECT_EQ(globals->lockDepth(), 1);
    EXPECT_FALSE(globals->interactionEnabled());
    EXPECT_FALSE(score.play()); // already playing: no second lock
    EXPECT_EQ(globals->lockDepth(), 1);
    EXPECT_FALSE(score.prepare());

    // The play position follows the sound, which leaves the device after its latency.
    QElapsedTimer timer;
    timer.start();
    while (score.playing() && score.currentNoteIndex() < 0 && timer.elapsed() < 3000)
        spin(10);
    if (score.playing())
        EXPECT_GE(score.currentNoteIndex(), 0) << "after " << timer.elapsed() << " ms";
    else
        std::cerr << "the stream ended early (a stuttering device?); stop is checked on an idle score" << std::endl;
    score.stop();
    EXPECT_FALSE(score.playing());
    EXPECT_EQ(score.currentNoteIndex(), -1);
    EXPECT_EQ(globals->lockDepth(), 0);
    EXPECT_EQ(playing.count(), 2);
    EXPECT_EQ(QThread::currentThread()->priority(), before == QThread::InheritPriority ? QThread::NormalPriority : before);
    score.stop(); // idle: nothing happens
    EXPECT_EQ(playing.count(), 2);
    spin(100);
    EXPECT_EQ(score.currentNoteIndex(), -1); // no late marker moves it again

    // The next play sequences afresh and runs to its end by itself.
    ASSERT_TRUE(score.setGMNCode(QStringLiteral("[ \\bpm<240> c1/8 d ]")));
    ASSERT_TRUE(score.play());
    EXPECT_TRUE(waitUntilIdle(score, 8000));
    EXPECT_EQ(globals->lockDepth(), 0);
    EXPECT_EQ(score.sequencer()->getDuration(), 0.0);
}

// A sound device that stops asking for audio (the virtual speaker suspended mid-run) must not
// leave the score playing and the interface locked: the run ends by itself, with an error line.
TEST_F(Playback, StalledDeviceStillEndsThePlaybackAndFreesTheLock)
{
    const QString pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    if (pactl.isEmpty())
        GTEST_SKIP() << "pactl not installed";
    ScoreProxy score;
    ASSERT_TRUE(score.setGMNCode(QStringLiteral("[ \\bpm<240> c1/8 d e f ]")));
    ASSERT_TRUE(score.play());
    // Suspended once the stream runs; a stream that dies in its warm-up ends the run as well.
    QElapsedTimer timer;
    timer.start();
    while (score.playing() && score.currentNoteIndex() < 0 && timer.elapsed() < 3000)
        spin(10);
    ASSERT_EQ(QProcess::execute(pactl, {QStringLiteral("suspend-sink"), QStringLiteral("speaker"), QStringLiteral("1")}), 0);
    const bool ended = waitUntilIdle(score, 10000);
    EXPECT_EQ(QProcess::execute(pactl, {QStringLiteral("suspend-sink"), QStringLiteral("speaker"), QStringLiteral("0")}), 0);
    EXPECT_TRUE(ended);
    EXPECT_EQ(QmlGlobals::instance()->lockDepth(), 0);
    EXPECT_EQ(score.currentNoteIndex(), -1);
    // And the device back, the next playback runs to its end.
    ASSERT_TRUE(score.play());
    EXPECT_TRUE(waitUntilIdle(score, 8000));
    EXPECT_EQ(QmlGlobals::instance()->lockDepth(), 0);
}

TEST_F(Playback, DisabledPlaybackIsSilent)
{
    Score score;
    ASSERT_TRUE(score.setGMNCode(QStringLiteral("[ \\bpm<240> c1/4 d e f ]")));
    score.setPlaybackEnabled(false);
    QSignalSpy current(&score, &Score::currentNoteIndexChanged);
    ASSERT_TRUE(score.play());
    EXPECT_TRUE(waitUntilIdle(score, 8000));
    // No markers: the play position is never followed, only reset at the end.
    EXPECT_EQ(current.count(), 1);
}

// --- the recorded end-to-end run --------------------------------------------------------

struct Onset {
    double time;
    double energy;
};

// Onsets of a mono recording: 5 ms frames whose energy jumps well above the frames before.
std::vector<Onset> findOnsets(const std::vector<int16_t>& s, int rate)
{
    const int frame = rate / 200;
    std::vector<double> e;
    for (size_t i = 0; i + frame <= s.size(); i += size_t(frame)) {
        double sum = 0;
        for (int k = 0; k < frame; ++k)
            sum += double(s[i + size_t(k)]) * s[i + size_t(k)];
        e.push_back(sum / frame);
    }
    double peak = 0;
    for (double v : e)
        peak = std::max(peak, v);
    std::vector<Onset> out;
    const double floor = peak * 1e-3;
    // The monitor of an idle sink delivers nothing, so a recording may begin with the first sound.
    for (size_t i = 0; i < e.size(); ++i) {
        double past = 0;
        for (size_t k = 1; k <= 4 && k <= i; ++k)
            past = std::max(past, e[i - k]);
        if (e[i] > floor && e[i] > 6 * past + 1e-9) {
            const double t = double(i) * frame / rate;
            if (out.empty() || t - out.back().time > 0.15)
                out.push_back({t, e[i]});
        }
    }
    return out;
}

double dominantFrequency(const std::vector<int16_t>& s, int rate, double from, double seconds)
{
    const size_t first = size_t(from * rate);
    const size_t n = size_t(seconds * rate);
    double best = 0, bestF = 0;
    for (double f = 200; f < 500; f += 0.5) {
        double re = 0, im = 0;
        for (size_t i = 0; i < n && first + i < s.size(); ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
            re += w * s[first + i] * std::cos(2 * M_PI * f * double(i) / rate);
            im += w * s[first + i] * std::sin(2 * M_PI * f * double(i) / rate);
        }
        if (re * re + im * im > best) {
            best = re * re + im * im;
            bestF = f;
        }
    }
    return bestF;
}

struct Take {
    std::vector<int> indices; // currentNoteIndex as it changed
    int lockWhilePlaying = -1;
    int lockAfter = -1;
    bool finished = false;
    std::vector<int16_t> samples; // mono, 44100 Hz
};

Take recordPlayback(const QString& parec)
{
    Take take;
    QTemporaryDir dir;
    const QString rawPath = dir.filePath(QStringLiteral("speaker.raw"));
    QProcess recorder;
    recorder.start(parec, {QStringLiteral("-d"), QStringLiteral("speaker.monitor"), QStringLiteral("--raw"),
                           QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"), QStringLiteral("--channels=1"),
                           QStringLiteral("--latency-msec=10"), rawPath});
    if (!recorder.waitForStarted(3000))
        return take;
    spin(300);

    ScoreProxy score;
    if (!score.setGMNCode(QStringLiteral("[ \\meter<\"4/4\"> \\countIn c1/4 d e f | g/1 ]")))
        return take;
    score.setTempo(120);
    QObject::connect(&score, &Score::currentNoteIndexChanged, [&] { take.indices.push_back(score.currentNoteIndex()); });
    if (!score.play())
        return take;
    take.lockWhilePlaying = QmlGlobals::instance()->lockDepth();
    take.finished = waitUntilIdle(score, 20000);
    take.lockAfter = QmlGlobals::instance()->lockDepth();
    spin(300);
    recorder.terminate();
    recorder.waitForFinished(3000);

    if (qEnvironmentVariableIsSet("SCORE_TEST_KEEP"))
        QFile::copy(rawPath, QString::fromLocal8Bit(qgetenv("SCORE_TEST_KEEP")));
    QFile raw(rawPath);
    if (raw.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = raw.readAll();
        take.samples.resize(size_t(bytes.size() / 2));
        memcpy(take.samples.data(), bytes.constData(), take.samples.size() * 2);
    }
    return take;
}

// Empty when the recording holds four clicks and then C4, D4, E4, F4, G4, each onset 0.5 s
// (a quarter at 120) after the one before within 15 ms; otherwise what is wrong.
std::string judgeRecording(const std::vector<int16_t>& samples)
{
    if (samples.size() < size_t(44100 * 4))
        return "recording too short";
    const std::vector<Onset> onsets = findOnsets(samples, 44100);
    std::string found = "onsets at";
    for (const Onset& o : onsets)
        found += " " + std::to_string(o.time);
    if (onsets.size() != 9)
        return "expected 9 onsets; " + found;
    for (size_t i = 1; i < onsets.size(); ++i) {
        const double d = onsets[i].time - onsets[i - 1].time;
        if (std::abs(d - 0.5) > 0.015)
            return "onset " + std::to_string(i) + " is " + std::to_string(d) + " s after the one before; " + found;
    }
    const double expected[] = {261.63, 293.66, 329.63, 349.23, 392.0};
    for (int n = 0; n < 5; ++n) {
        const double f = dominantFrequency(samples, 44100, onsets[size_t(4 + n)].time + 0.03, 0.2);
        if (std::abs(f - expected[n]) > expected[n] * 0.02)
            return "note " + std::to_string(n) + " sounds at " + std::to_string(f) + " Hz";
    }
    // The count-in clicks are not pitched like the first note.
    const double clickF = dominantFrequency(samples, 44100, onsets[0].time, 0.05);
    if (std::abs(clickF - expected[0]) < 10.0)
        return "the first click sounds like the first note";
    return std::string();
}

TEST_F(Playback, RecordedPlaybackMatchesTheScore)
{
    const QString parec = QStandardPaths::findExecutable(QStringLiteral("parec"));
    if (parec.isEmpty())
        GTEST_SKIP() << "parec not installed";
    // A loaded machine can make the virtual devices stutter; the sound is judged on the best of
    // three takes, everything else on every take.
    std::string verdict;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Take take = recordPlayback(parec);
        ASSERT_TRUE(take.finished);
        EXPECT_EQ(take.indices, (std::vector<int>{0, 1, 2, 3, 4, -1}));
        EXPECT_EQ(take.lockWhilePlaying, 1);
        EXPECT_EQ(take.lockAfter, 0);
        verdict = judgeRecording(take.samples);
        if (verdict.empty())
            break;
        std::cerr << "take " << attempt + 1 << ": " << verdict << std::endl;
    }
    EXPECT_EQ(verdict, std::string());
}

// What the speaker played while `gmn` played once: mono, 44100 Hz; empty when the recorder or
// the playback could not start.
std::vector<int16_t> recordScore(const QString& parec, const QString& gmn)
{
    std::vector<int16_t> samples;
    QTemporaryDir dir;
    const QString rawPath = dir.filePath(QStringLiteral("speaker.raw"));
    QProcess recorder;
    recorder.start(parec, {QStringLiteral("-d"), QStringLiteral("speaker.monitor"), QStringLiteral("--raw"),
                           QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"), QStringLiteral("--channels=1"),
                           QStringLiteral("--latency-msec=10"), rawPath});
    if (!recorder.waitForStarted(3000))
        return samples;
    spin(300);
    ScoreProxy score;
    const bool played = score.setGMNCode(gmn) && score.play() && waitUntilIdle(score, 20000);
    spin(300);
    recorder.terminate();
    recorder.waitForFinished(3000);
    QFile raw(rawPath);
    if (played && raw.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = raw.readAll();
        samples.resize(size_t(bytes.size() / 2));
        memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    }
    return samples;
}

// How much of a held note's loudness is left late in it: the loudness 1.0-1.4 s after the first
// sound over that 0.1-0.5 s after it; -1 without a sound.
double sustainOf(const std::vector<int16_t>& s)
{
    size_t onset = 0;
    while (onset < s.size() && std::abs(int(s[onset])) < 300)
        ++onset;
    auto rms = [&](double from, double to) {
        double sum = 0;
        size_t n = 0;
        for (size_t i = onset + size_t(from * 44100); i < onset + size_t(to * 44100) && i < s.size(); ++i, ++n)
            sum += double(s[i]) * s[i];
        return n ? std::sqrt(sum / double(n)) : 0.0;
    };
    const double early = rms(0.1, 0.5);
    if (onset >= s.size() || early <= 0)
        return -1;
    return rms(1.0, 1.4) / early;
}

// The playback instrument is what the learner hears: a held A on the piano dies away, on the
// flute it is blown on, both at 440 Hz; the change needs no restart.
TEST_F(Playback, TheChosenInstrumentIsHeard)
{
    const QString parec = QStandardPaths::findExecutable(QStringLiteral("parec"));
    if (parec.isEmpty())
        GTEST_SKIP() << "parec not installed";
    const QString held = QStringLiteral("[ \\meter<\"4/4\"> \\bpm<60> a1/2 ]");
    struct Heard {
        double sustain = -1;
        double pitch = 0;
    };
    // A loaded machine can make the virtual devices stutter, which garbles a take: up to three
    // takes each, until one sounds at 440 Hz with the instrument's decay. Without the program
    // reaching the synthesiser no take of the flute is blown on.
    auto hear = [&](int program, const std::function<bool(double)>& decays) {
        EXPECT_TRUE(playbackinstrument::setProgram(program));
        Heard heard;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::vector<int16_t> take = recordScore(parec, held);
            size_t onset = 0;
            while (onset < take.size() && std::abs(int(take[onset])) < 300)
                ++onset;
            heard.sustain = sustainOf(take);
            heard.pitch = heard.sustain < 0 ? 0.0 : dominantFrequency(take, 44100, double(onset) / 44100 + 0.2, 0.4);
            std::cout << "program " << program << " take " << attempt + 1 << ": sustain " << heard.sustain << ", "
                      << heard.pitch << " Hz" << std::endl;
            if (std::abs(heard.pitch - 440.0) < 9.0 && decays(heard.sustain))
                break;
        }
        return heard;
    };
    const Heard piano = hear(0, [](double sustain) { return sustain >= 0 && sustain < 0.6; });
    const Heard flute = hear(73, [](double sustain) { return sustain > 0.8; });
    (void)playbackinstrument::setProgram(playbackinstrument::kDefaultProgram);
    EXPECT_NEAR(piano.pitch, 440.0, 9.0);
    EXPECT_NEAR(flute.pitch, 440.0, 9.0);
    EXPECT_GE(piano.sustain, 0.0);
    EXPECT_LT(piano.sustain, 0.6);
    EXPECT_GT(flute.sustain, 0.8);
}

} // namespace
