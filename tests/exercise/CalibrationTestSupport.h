// Shared by the calibration tests: the headless sound devices, a recorder of calibration
// results, log capture and waiting on the event loop.
#pragma once

#include "debug/Debugging.h"
#include "exercise/calibration/CalibrationSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QVariant>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

namespace calibtest {

class Capture : public QsLogging::Destination {
public:
    // The list belongs to the caller and must outlive this destination.
    explicit Capture(QStringList* lines) : m_lines(lines) {}
    void write(const QString& line) override { m_lines->append(line); }

private:
    QStringList* m_lines;
};

inline bool anyLineContains(const QStringList& lines, const QString& text)
{
    for (const QString& l : lines)
        if (l.contains(text))
            return true;
    return false;
}

inline bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    // Each pass handles events for up to 5 ms, so the predicate is rechecked often until it holds
    // or ms elapse.
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Checking once more lets a condition that became true during the last pass still count.
    return done();
}

inline bool haveSound()
{
    // Sound tests run only when the environment names a PulseAudio server.
    return !qEnvironmentVariableIsEmpty("PULSE_SERVER");
}

// Runs a PulseAudio client command; its standard output, trimmed.
inline QString pulse(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    // Waits at most 15 seconds, and whatever output has arrived is returned either way.
    p.waitForFinished(15000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Records every calibration result and keeps the log.
class CalibrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        written.clear();
        // The map keeps the last value for each name, while order records every write, repeats
        // included.
        calibrationsettings::setWriter([this](const QString& name, const QVariant& value) {
            written.insert(name, value);
            order << name;
        });
        QsLogging::Logger::instance().clearDestinations();
        QsLogging::Logger::instance().addDestination(new Capture(&lines));
        debugClearMutes();
        debugSetLevel(LOG_TRACE_LEVEL);
        // Failed assertions are collected instead of being handled, and TearDown fails the test if
        // any were seen.
        debugSetAssertHandler([this](const char* expression, const char*, int, const char*, const QString&) {
            assertions << QString::fromUtf8(expression);
        });
    }
    void TearDown() override
    {
        calibrationsettings::setWriter(nullptr);
        // A do-nothing handler is installed rather than the one SetUp replaced.
        debugSetAssertHandler([](const char*, const char*, int, const char*, const QString&) {});
        QsLogging::Logger::instance().clearDestinations();
        debugSetLevel(LOG_INFO_LEVEL);
        EXPECT_TRUE(assertions.isEmpty()) << assertions.join(", ").toStdString();
    }

    QMap<QString, QVariant> written;
    QStringList order;
    QStringList lines;
    QStringList assertions;
};

} // namespace calibtest

namespace calibtest {

// Plays mono 16-bit samples into a PulseAudio sink (the virtual microphone is "mic") until
// stopped or played out.
class SinkPlayer {
public:
    void play(const QString& sink, const std::vector<int16_t>& samples)
    {
        // pacat plays raw 44100 Hz mono signed 16-bit little-endian audio onto the sink, with a 20
        // ms latency.
        m_process.start("pacat", {"-d", sink, "--rate=44100", "--channels=1", "--format=s16le", "--latency-msec=20"});
        // If pacat does not start within 5 seconds, nothing plays and no error is raised.
        if (!m_process.waitForStarted(5000))
            return;
        // Two bytes per sample.
        m_process.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 2));
        // Closing standard input lets pacat exit once the samples have played out.
        m_process.closeWriteChannel();
    }
    ~SinkPlayer()
    {
        // A player destroyed mid-playback kills pacat so sound does not carry on into the next
        // test.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

private:
    QProcess m_process;
};

inline std::vector<int16_t> sine(double frequency, double seconds, double amplitude)
{
    // The sample count is seconds times 44100, truncated: 0.5 s gives 22050 samples.
    std::vector<int16_t> out(size_t(seconds * 44100));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(amplitude * 32767.0 * std::sin(2.0 * M_PI * frequency * double(i) / 44100.0));
    return out;
}

} // namespace calibtest
