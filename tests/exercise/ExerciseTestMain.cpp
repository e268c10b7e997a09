#include "ExerciseTestSupport.h"

#include "score/MidiSynth.h"
#include "score/Score.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace exercisetest {

QStringList& failedAssertions()
{
    static QStringList s_failed;
    return s_failed;
}

std::unique_ptr<Score> makeScore(const QString& gmn, int tempo)
{
    auto score = std::make_unique<Score>();
    score->setTempo(tempo);
    if (!score->setGMNCode(gmn))
        return nullptr;
    score->setTempo(tempo);
    return score;
}

bool ensureSynth()
{
    static const bool s_ok = [] {
        const QString path = MidiSynth::findSoundFont(QStringLiteral(TONWICK_BINARY_ROOT "/content/install"));
        return !path.isEmpty() && MidiSynth::instance()->initialize(path) == MidiSynth::RC_OK;
    }();
    return s_ok;
}

bool ensureSoundBanks()
{
    static const bool s_ok = Score::initialize(QStringLiteral(TONWICK_SOURCE_ROOT "/content/install/score"), false);
    return s_ok;
}

class LogRecorder::Sink : public QsLogging::Destination {
public:
    explicit Sink(LogRecorder* owner) : m_owner(owner) {}
    void write(const QString& line) override
    {
        std::lock_guard<std::mutex> lock(m_owner->m_mutex);
        m_owner->m_lines.append(line);
        if (qEnvironmentVariableIsSet("EXERCISE_TEST_TRACE"))
            std::fprintf(stderr, "%s\n", qPrintable(line));
    }

private:
    LogRecorder* m_owner;
};

LogRecorder::LogRecorder(int level)
{
    QsLogging::Logger::instance().clearDestinations();
    QsLogging::Logger::instance().addDestination(new Sink(this));
    debugClearMutes();
    debugSetLevel(level);
}

LogRecorder::~LogRecorder()
{
    QsLogging::Logger::instance().clearDestinations();
    debugSetLevel(LOG_ERROR_LEVEL);
}

int LogRecorder::count(const QString& text) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const QString& line : m_lines)
        if (line.contains(text))
            ++n;
    return n;
}

QStringList LogRecorder::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

void LogRecorder::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

} // namespace exercisetest

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    debugSetLevel(LOG_ERROR_LEVEL);
    debugSetAssertHandler([](const char* expression, const char*, int, const char*, const QString&) {
        exercisetest::failedAssertions().append(QString::fromUtf8(expression));
    });
    return RUN_ALL_TESTS();
}
