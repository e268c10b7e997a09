// Imitation questions played for real in the headless sound environment: PulseAudio with the
// virtual speaker `speaker` and the virtual microphone `mic` (its monitor is the default source).
// The learner is the test: it taps the keyboard at the written onsets, sings into the microphone
// (a voice rendered by the MIDI synthesizer, played with `paplay -d mic`), or lets the program
// listen to its own playback. A run the sound server starved, or whose test singer came in late, is
// tried again.
#include "ExerciseTestSupport.h"

#include "audio/Audio.h"
#include "audio/AudioBuffer.h"
#include "audio/WavWriter.h"
#include "exercise/calibration/CalibrationSettings.h"
#include "exercise/calibration/LatencyCalibrator.h"
#include "exercise/ImitationQuestionEngine.h"
#include "exercise/MicNoteInputSource.h"
#include "exercise/NoteInput.h"
#include "exercise/NoteInputManager.h"
#include "score/MidiSynth.h"
#include "score/RoleItemModel.h"
#include "score/Score.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>

namespace {

using exercisetest::makeScore;

QVariantMap settingsOf(int captureType, bool countIns, bool capturePlayback)
{
    return QVariantMap{{"playbackMetronomeCountIn", countIns}, {"playbackMetronome", false}, {"captureMetronomeCountIn", countIns}, {"captureMetronome", false}, {"capturePlayback", capturePlayback}, {"captureType", captureType}};
}

QString rowsText(const QList<int>& rows)
{
    QStringList out;
    for (int r : rows)
        out << QString::number(r);
    return out.join(' ');
}

// Where a take's notes came (seconds from userInputBegin), for the message of a failed check.
std::string timesText(const QList<double>& times)
{
    QStringList out;
    for (double t : times)
        out << QString::number(t, 'f', 3);
    return ("notes at " + out.join(' ')).toStdString();
}

// --- a sung answer: a small standard MIDI file in a voice program, rendered by the synthesizer.

void putVarLen(QByteArray& out, uint32_t value)
{
    uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = uint8_t(value & 0x7f);
        value >>= 7;
    } while (value);
    while (n-- > 0)
        out.append(char(bytes[n] | (n ? 0x80 : 0)));
}

void putBE(QByteArray& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
}

struct SungNote {
    int key;       // MIDI key
    double start;  // s
    double length; // s
};

// Writes the notes as a one-track MIDI file in General MIDI program `program` (0-based).
bool writeMidi(const QString& path, const std::vector<SungNote>& notes, int program)
{
    const int division = 480;
    const double ticksPerSecond = division * 2.0; // 120 bpm
    QByteArray track;
    putVarLen(track, 0);
    track.append("\xff\x51\x03", 3);
    putBE(track, 500000, 3);
    putVarLen(track, 0);
    track.append(char(0xc0));
    track.append(char(program));
    struct Ev {
        uint32_t tick;
        bool on;
        int key;
    };
    std::vector<Ev> events;
    for (const SungNote& n : notes) {
        events.push_back({uint32_t(n.start * ticksPerSecond), true, n.key});
        events.push_back({uint32_t((n.start + n.length) * ticksPerSecond), false, n.key});
    }
    std::stable_sort(events.begin(), events.end(), [](const Ev& a, const Ev& b) {
        return a.tick < b.tick || (a.tick == b.tick && !a.on && b.on);
    });
    uint32_t now = 0;
    for (const Ev& e : events) {
        putVarLen(track, e.tick - now);
        now = e.tick;
        track.append(char(e.on ? 0x90 : 0x80));
        track.append(char(e.key));
        track.append(char(e.on ? 100 : 0));
    }
    putVarLen(track, division);
    track.append("\xff\x2f\x00", 3);

    QByteArray file("MThd", 4);
    putBE(file, 6, 4);
    putBE(file, 0, 2);
    putBE(file, 1, 2);
    putBE(file, division, 2);
    file.append("MTrk", 4);
    putBE(file, uint32_t(track.size()), 4);
    file.append(track);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(file) == file.size();
}

// Renders the notes to a mono WAV file for `paplay`, after `leadIn` seconds of silence.
bool renderVoice(const QString& dir, const std::vector<SungNote>& notes, double leadIn, QString* wavPath)
{
    const QString midi = dir + "/answer.mid";
    if (!writeMidi(midi, notes, 53)) // General MIDI program 53 (0-based): Voice Oohs
        return false;
    AudioBuffer buffer(2);
    if (MidiSynth::instance()->renderToAudioBuffer(midi, &buffer) != MidiSynth::RC_OK)
        return false;
    std::vector<int16_t> mono(size_t(leadIn * 44100), 0);
    const auto& s = buffer.getSamples();
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        mono.push_back(s[i]);
    *wavPath = dir + "/answer.wav";
    WavWriter writer;
    if (writer.open(*wavPath, WavFormat()) != WavWriter::OpenOk)
        return false;
    writer.write(mono.data(), mono.size());
    writer.close();
    return true;
}

// The notes of a score as a singer would give them: each one sounding 90 % of its length.
std::vector<SungNote> sungNotes(const Score& score)
{
    std::vector<SungNote> out;
    for (const NoteInfo& n : score.noteInfoList()) {
        if (n.note == Pitch::NONE)
            continue;
        const int key = int(n.note) + 12 * (n.octave + 3) + 12;
        out.push_back({key, n.timeSegment.start, 0.9 * (n.timeSegment.end - n.timeSegment.start)});
    }
    return out;
}

// --- one question, played through to its grade.

struct Take {
    bool finished = false;
    bool starved = false;    // the sound server underran or the stream died
    bool lateSinger = false; // the test's singer (paplay) started late: its own start-up under load
    double score = -1;
    QList<int> rows;
    QString inputGmn;
    QList<double> noteTimes; // detected notes, seconds from the expected first note
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        twtest::recordedAssertions().clear();
        if (!std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "no PULSE_SERVER: run under tools/headless";
        ASSERT_TRUE(Audio::initialize());
        if (Audio::getOutputDevice() < 0 || Audio::getInputDevice() < 0)
            GTEST_SKIP() << "no sound devices";
        Audio::setOutputVolume(1.0);
        ASSERT_TRUE(exercisetest::ensureSynth()) << "no General MIDI SoundFont";
        exercisetest::ensureSoundBanks();
        NoteInputManager::instance()->initialize();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        setDefaultSource("mic.monitor");
        EXPECT_TRUE(twtest::recordedAssertions().isEmpty()) << qPrintable(twtest::recordedAssertions().join(", "));
    }

    static bool setDefaultSource(const char* name)
    {
        return QProcess::execute("pactl", {"set-default-source", name}) == 0;
    }

    // Plays the question; `learner` is called with the seconds since userInputBegin (negative
    // before it) every few milliseconds until the engine reports its grade.
    Take play(ImitationQuestionEngine& engine, const std::function<void(double)>& learner)
    {
        twtest::LogCapture log(qEnvironmentVariableIsSet("EXERCISE_TEST_TRACE") ? LOG_DEBUG_LEVEL : LOG_WARN_LEVEL);
        Take run;
        QElapsedTimer sinceUserInput;
        QObject context;
        QObject::connect(&engine, &ImitationQuestionEngine::userInputBegin, &context, [&] { sinceUserInput.start(); });
        QObject::connect(&engine, &ImitationQuestionEngine::finished, &context, [&](double s) {
            run.finished = true;
            run.score = s;
        });
        // Notes of an earlier capture still on their way count for nothing, as for the input.
        unsigned capture = 0;
        QObject::connect(NoteInputManager::instance()->micSource(), &MicNoteInputSource::noteDetected, &context,
                         [&](unsigned id, int, int, double time) {
                             if (id > capture) {
                                 capture = id;
                                 run.noteTimes.clear();
                             }
                             if (id == capture)
                                 run.noteTimes << time - 2.0;
                         });
        bool streamEnded = false;
        QObject::connect(engine.sequencer(), &AudioSequencer::finished, &context, [&] { streamEnded = true; });

        if (engine.start() != 0)
            return run;
        QElapsedTimer total;
        total.start();
        QElapsedTimer afterEnd;
        while (!run.finished && total.elapsed() < 90000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            learner(sinceUserInput.isValid() ? sinceUserInput.nsecsElapsed() / 1e9 : -1.0);
            if (streamEnded && !afterEnd.isValid())
                afterEnd.start();
            if (afterEnd.isValid() && afterEnd.elapsed() > 3000)
                break; // the stream ended and no grade came: it died on the way
        }
        engine.abort();
        for (int i = 0; i < engine.outcomeModel()->rowCount(); ++i)
            run.rows << engine.outcomeModel()->get(i).value("outcome").toInt();
        run.inputGmn = engine.inputScore() ? engine.inputScore()->gmnCode() : QString();
        run.starved = !run.finished || log.count("unexpectedly high") > 0 || log.count("stream") > 0;
        if (qEnvironmentVariableIsSet("EXERCISE_TEST_DUMP"))
            for (const QString& line : log.lines())
                std::fprintf(stderr, "LOG %s\n", qPrintable(line));
        return run;
    }

    // A run that fails its check is tried again when the sound server starved it or the test's
    // own singer came in late.
    void playChecked(const char* what, const std::function<Take()>& attempt, const std::function<bool(const Take&)>& good,
                     Take* out)
    {
        for (int i = 1; i <= 3; ++i) {
            *out = attempt();
            if (good(*out))
                return;
            if ((!out->starved && !out->lateSinger) || i == 3)
                break;
            std::fprintf(stderr, "%s: attempt %d %s; trying again\n", what, i,
                         out->starved ? "starved by the sound server" : "sung late by the test's player");
        }
    }

    static double meanOffset(const Take& run, const Score& answer)
    {
        QList<double> onsets;
        for (const NoteInfo& n : answer.noteInfoList())
            if (n.note != Pitch::NONE)
                onsets << n.timeSegment.start;
        double sum = 0;
        int n = 0;
        for (int i = 0; i < run.noteTimes.size() && i < onsets.size(); ++i, ++n)
            sum += run.noteTimes[i] - onsets[i];
        return n ? sum / n : 0.0;
    }

    QTemporaryDir dir;
};

const char* const kRhythm = "[ \\meter<\"4/4\"> c1/4 c/8 c c/4 _ | c/2 c/4 c ]"; // a rest in it
const char* const kMelody = "[ \\meter<\"4/4\"> c1/4 d e f | g/2 e ]";

TEST_F(EndToEnd, KeyboardRhythm)
{
    ASSERT_TRUE(NoteInputManager::instance()->selectSource("clapping", "keyboard"));
    auto question = makeScore(kRhythm, 120);
    auto answer = makeScore(kRhythm, 120);
    auto input = makeScore(kRhythm, 120);
    ASSERT_TRUE(question && answer && input);
    ImitationQuestionEngine engine;
    engine.setQuestionScore(question.get());
    engine.setAnswerScore(answer.get());
    engine.setInputScore(input.get());
    engine.setSettingsMap(settingsOf(1, true, false));

    QList<double> onsets;
    QList<int> notes;
    for (int i = 0; i < answer->noteInfoList().size(); ++i)
        if (answer->noteInfoList()[i].note != Pitch::NONE) {
            onsets << answer->noteInfoList()[i].timeSegment.start;
            notes << i;
        }
    ASSERT_EQ(onsets.size(), 7);

    // Taps `shift` seconds off the written onsets, the first `count` of them.
    auto tapping = [&](double shift, int count) {
        return [&engine, &onsets, shift, count, next = 0](double t) mutable {
            if (next < count && t >= onsets[next] + shift) {
                engine.handleKeyPress();
                ++next;
            }
        };
    };
    auto rowsAre = [&](const Take& r, QList<int> want) {
        return r.finished && r.rows == want;
    };

    // On time: every note PERFECT; the rest gets no grade.
    Take run;
    const QList<int> perfect{1, 1, 1, 1, 0, 1, 1, 1};
    playChecked(
        "on time", [&] { return play(engine, tapping(0.0, 7)); }, [&](const Take& r) { return rowsAre(r, perfect); }, &run);
    EXPECT_EQ(rowsText(run.rows), rowsText(perfect));
    EXPECT_DOUBLE_EQ(run.score, 1.0);
    EXPECT_EQ(run.inputGmn.count("color=\"green\""), 7) << qPrintable(run.inputGmn);
    EXPECT_EQ(run.inputGmn.count("color=\"red\""), 0);

    // A tenth of a second late: LATE.
    const QList<int> late{3, 3, 3, 3, 0, 3, 3, 3};
    playChecked(
        "late", [&] { return play(engine, tapping(0.1, 7)); }, [&](const Take& r) { return rowsAre(r, late); }, &run);
    EXPECT_EQ(rowsText(run.rows), rowsText(late));
    EXPECT_DOUBLE_EQ(run.score, 0.75);

    // Only the first three tapped: the others WRONG when the answer's time is over.
    const QList<int> missing{1, 1, 1, 10, 0, 10, 10, 10};
    playChecked(
        "missing", [&] { return play(engine, tapping(0.0, 3)); }, [&](const Take& r) { return rowsAre(r, missing); }, &run);
    EXPECT_EQ(rowsText(run.rows), rowsText(missing));
    EXPECT_DOUBLE_EQ(run.score, 3.0 / 7);
    EXPECT_EQ(run.inputGmn.count("color=\"red\""), 4) << qPrintable(run.inputGmn);
}

TEST_F(EndToEnd, MicrophonePitch)
{
    ASSERT_TRUE(NoteInputManager::instance()->selectSource("singing", "mic"));
    ASSERT_TRUE(setDefaultSource("mic.monitor"));
    auto question = makeScore(kMelody, 80);
    auto answer = makeScore(kMelody, 80);
    auto input = makeScore(kMelody, 80);
    ASSERT_TRUE(question && answer && input);
    ImitationQuestionEngine engine;
    engine.setQuestionScore(question.get());
    engine.setAnswerScore(answer.get());
    engine.setInputScore(input.get());
    engine.setSettingsMap(settingsOf(2, false, false));

    std::vector<SungNote> right = sungNotes(*answer);
    ASSERT_EQ(right.size(), 6u);
    std::vector<SungNote> wrong = right;
    wrong[3].key += 6; // f sung as b: a tritone off
    // The singer starts with userInputBegin: the recording begins with the 2 s from captureBegin
    // to it, so that starting the player takes none of the singer's time.
    QString rightWav, wrongWav;
    ASSERT_TRUE(renderVoice(dir.path(), right, 2.0, &rightWav));
    QDir().mkpath(dir.path() + "/wrong");
    ASSERT_TRUE(renderVoice(dir.path() + "/wrong", wrong, 2.0, &wrongWav));

    auto sing = [&](const QString& wav) {
        QProcess player;
        QObject context;
        QObject::connect(&engine, &ImitationQuestionEngine::captureBegin, &context, [&] {
            player.start("paplay", {"-d", "mic", "--latency-msec=20", wav});
        });
        Take r = play(engine, [](double) {});
        player.waitForFinished(10000);
        // Where the notes were sung, as the grading places them: the stream's own round trip off.
        const MicNoteInputSource* mic = NoteInputManager::instance()->micSource();
        for (double& t : r.noteTimes)
            t -= mic->roundTripMoveAt(t + 2.0) + mic->latency();
        // The voice starts 2 s into the file; paplay's start-up on a busy machine can delay it by
        // a good part of a beat, which no learner's timing would show.
        r.lateSinger = !r.noteTimes.isEmpty() && r.noteTimes.first() > 0.15;
        return r;
    };
    const QList<int> allRight{1, 1, 1, 1, 1, 1};
    Take run;
    playChecked(
        "sung right", [&] { return sing(rightWav); },
        [&](const Take& r) { return r.finished && r.rows == allRight; }, &run);
    EXPECT_EQ(rowsText(run.rows), rowsText(allRight)) << timesText(run.noteTimes);
    EXPECT_DOUBLE_EQ(run.score, 1.0);
    const double offsetRight = meanOffset(run, *answer);

    const QList<int> oneWrong{1, 1, 1, 10, 1, 1};
    playChecked(
        "one wrong", [&] { return sing(wrongWav); },
        [&](const Take& r) { return r.finished && r.rows == oneWrong; }, &run);
    EXPECT_EQ(rowsText(run.rows), rowsText(oneWrong)) << timesText(run.noteTimes);
    EXPECT_EQ(run.inputGmn.count("color=\"red\""), 1) << qPrintable(run.inputGmn);
    EXPECT_TRUE(run.inputGmn.contains("b1")) << qPrintable(run.inputGmn);
    const double offsetWrong = meanOffset(run, *answer);
    std::fprintf(stderr, "microphone: mean onset offset %.3f s (right answer), %.3f s (one wrong note)\n", offsetRight,
                 offsetWrong);
    RecordProperty("mean_onset_offset_ms", int(1000 * (offsetRight + offsetWrong) / 2));
}

TEST_F(EndToEnd, LoopbackSelfTest)
{
    ASSERT_TRUE(NoteInputManager::instance()->selectSource("singing", "mic"));
    ASSERT_TRUE(setDefaultSource("speaker.monitor"));
    auto question = makeScore(kMelody, 100);
    auto answer = makeScore(kMelody, 100);
    ASSERT_TRUE(question && answer);
    ImitationQuestionEngine engine;
    engine.setQuestionScore(question.get());
    engine.setAnswerScore(answer.get());
    engine.setSettingsMap(settingsOf(2, false, true));

    const QList<int> allRight{1, 1, 1, 1, 1, 1};
    Take run;
    playChecked(
        "loopback", [&] { return play(engine, [](double) {}); },
        [&](const Take& r) { return r.finished && r.rows == allRight; }, &run);
    EXPECT_EQ(rowsText(run.rows), rowsText(allRight)) << timesText(run.noteTimes);
    EXPECT_DOUBLE_EQ(run.score, 1.0);
    const double offset = meanOffset(run, *answer);
    std::fprintf(stderr, "loopback: mean onset offset %.3f s over %d notes\n", offset, int(run.noteTimes.size()));
    RecordProperty("mean_onset_offset_ms", int(1000 * offset));
}

// The program listens to its own rhythm through a loopback that holds it back 200 ms on its way to
// the microphone: far beyond the 75 ms of a PERFECT onset. The round trip measured through the
// same path first, and stored as the input latency, brings every onset back in time.
TEST_F(EndToEnd, LoopbackRhythmWithMeasuredLatency)
{
    int rc = 0;
    QProcess load;
    load.start("pactl", {"load-module", "module-loopback", "source=speaker.monitor", "sink=mic", "latency_msec=200",
                         "adjust_time=1"});
    load.waitForFinished(15000);
    rc = load.exitCode();
    const QString module = QString::fromUtf8(load.readAllStandardOutput()).trimmed();
    ASSERT_EQ(rc, 0) << "cannot load a loopback";
    struct Unload {
        QString module;
        ~Unload() { QProcess::execute("pactl", {"unload-module", module}); }
    } unload{module};
    ASSERT_TRUE(setDefaultSource("mic.monitor"));
    // The loopback reaches its delay within a few seconds of loading.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 4000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    // Measured the way the learner does on the calibration page, and stored as the setting
    // "input_latency_ms", which the microphone source applies.
    MicNoteInputSource* mic = NoteInputManager::instance()->micSource();
    calibrationsettings::setWriter([mic](const QString& name, const QVariant& value) {
        if (name == "input_latency_ms")
            mic->setLatency(value.toDouble() / 1000.0, value.toDouble() != 0.0);
    });
    struct Restore {
        MicNoteInputSource* mic;
        ~Restore()
        {
            calibrationsettings::setWriter(nullptr);
            mic->setLatency(0.0);
        }
    } restore{mic};
    double roundTripMs = -1;
    for (int attempt = 1; attempt <= 2 && roundTripMs < 0; ++attempt) {
        LatencyCalibrator calibrator;
        QSignalSpy measured(&calibrator, &LatencyCalibrator::roundTripMeasured);
        QSignalSpy failed(&calibrator, &LatencyCalibrator::failed);
        calibrator.measureRoundTrip();
        QElapsedTimer wait;
        wait.start();
        while (measured.isEmpty() && failed.isEmpty() && wait.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!measured.isEmpty())
            roundTripMs = measured.first().at(0).toDouble();
        else
            std::fprintf(stderr, "latency measurement %d failed: %s\n", attempt,
                         failed.isEmpty() ? "no answer" : qPrintable(failed.first().at(0).toString()));
    }
    ASSERT_GT(roundTripMs, 150.0) << "the loopback's delay was not measured";
    std::fprintf(stderr, "loopback rhythm: measured round trip %.1f ms, correction %.1f ms\n", roundTripMs,
                 1000.0 * mic->latency());

    ASSERT_TRUE(NoteInputManager::instance()->selectSource("clapping", "mic"));
    if (qEnvironmentVariableIsSet("EXERCISE_TEST_DUMP") && mic->detector())
        mic->detector()->setDiagnosticFlags(2 | 4 | 8);
    auto question = makeScore(kRhythm, 100);
    auto answer = makeScore(kRhythm, 100);
    ASSERT_TRUE(question && answer);
    ImitationQuestionEngine engine;
    engine.setQuestionScore(question.get());
    engine.setAnswerScore(answer.get());
    engine.setSettingsMap(settingsOf(1, false, true));

    const QList<int> perfect{1, 1, 1, 1, 0, 1, 1, 1};
    Take run;
    // A sound server starved by a busy machine delays the output mid-stream, and what the
    // program hears then lies nowhere near its timeline: such runs are tried again.
    for (int round = 1; round <= 2; ++round) {
        playChecked(
            "loopback rhythm", [&] { return play(engine, [](double) {}); },
            [&](const Take& r) { return r.finished && r.rows == perfect; }, &run);
        if ((run.finished && run.rows == perfect) || !run.starved)
            break;
    }
    EXPECT_EQ(rowsText(run.rows), rowsText(perfect));
    EXPECT_DOUBLE_EQ(run.score, 1.0);

    // The onsets as graded: each heard time less the corrections, against the written one.
    QList<double> onsets;
    for (const NoteInfo& n : answer->noteInfoList())
        if (n.note != Pitch::NONE)
            onsets << n.timeSegment.start;
    // Each written onset against the nearest note heard (an extra note the grading passed over
    // counts for nothing).
    QList<double> heard;
    for (double t : run.noteTimes) // a slip of the output during the take moved the notes after it
        heard << t - mic->roundTripMoveAt(t + 2.0) - mic->latency();
    double sum = 0, worst = 0;
    QStringList errors;
    int n = 0;
    for (double onset : onsets) {
        double nearest = 1e9;
        for (double t : heard)
            if (std::abs(t - onset) < std::abs(nearest - onset))
                nearest = t;
        const double error = nearest - onset;
        if (std::abs(error) > 0.15)
            continue;
        ++n;
        sum += std::abs(error);
        worst = std::max(worst, std::abs(error));
        errors << QString::number(1000.0 * error, 'f', 1);
    }
    EXPECT_EQ(n, 7) << "onsets heard: " << run.noteTimes.size();
    // Without the correction every onset would be some 200 ms late; with it they lie within the
    // detector's own spread.
    EXPECT_LE(n ? sum / n : 1.0, 0.025);
    std::fprintf(stderr,
                 "loopback rhythm: grades %s; residual onset error (ms) %s: mean %.1f, max %.1f; the output slipped "
                 "%.1f ms during the take\n",
                 qPrintable(rowsText(run.rows)), qPrintable(errors.join(' ')), n ? 1000.0 * sum / n : -1.0,
                 1000.0 * worst, 1000.0 * mic->roundTripMoveAt(1e9));
    RecordProperty("residual_onset_error_mean_ms", int(std::lround(n ? 1000.0 * sum / n : -1.0)));
    RecordProperty("residual_onset_error_max_ms", int(std::lround(1000.0 * worst)));
}

} // namespace
