// The shared player's preparation of a file, without a device.
#include "OggFixture.h"

#include "audio/AudioBuffer.h"
#include "audio/AudioPlayer.h"
#include "debug/Debugging.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The fixture captures the player's log lines and counts each playFinished signal.
class Player : public ::testing::Test {
protected:
    void SetUp() override
    {
        QsLogging::Logger::instance().clearDestinations();
        QsLogging::Logger::instance().addDestination(new twtest::LineSink(&lines));
        // The lambda counts each emission, so a test can show that a stop or a failure emitted
        // nothing.
        QObject::connect(&player, &AudioPlayer::playFinished, [this] { ++finished; });
    }
    void TearDown() override { QsLogging::Logger::instance().clearDestinations(); }

    AudioPlayer player;
    QStringList lines;
    int finished = 0;
};

TEST_F(Player, PrepareLaysOutTheTrimmedFileAsTheOnlyRegion)
{
    ASSERT_EQ(player.prepare(audiotest::toneFixturePath(), 0.0, 0.0), 0);
    // The sequencer then holds only the 1 s trimmed region. Its duration of 1.1 s adds the 0.1 s
    // of tail that the sequencer puts after its last region.
    ASSERT_EQ(player.prepare(audiotest::toneFixturePath(), 2.0, 1.0), 0); // replaces the first
    const AudioSequencer& seq = player.sequencer();
    ASSERT_EQ(seq.outputRegions().size(), 1u);
    EXPECT_TRUE(seq.inputRegions().empty());
    EXPECT_TRUE(seq.markerRegions().empty());
    EXPECT_EQ(seq.outputRegions()[0]->getPosition(), 0.0);
    EXPECT_TRUE(seq.outputRegions()[0]->ownsBuffer());
    EXPECT_NEAR(seq.outputRegions()[0]->getDuration(), 1.0, 1e-9);
    EXPECT_NEAR(seq.getDuration(), 1.1, 1e-9);
}

TEST_F(Player, UnreadableFilesAreRefused)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("answer.wav");
    {
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
    }
    struct Case {
        QString url;
        int status;
    };
    // The status codes expected in the failure line are 4 for the bare RIFF stub, and 1 for both
    // the missing file and the empty name.
    const Case cases[] = {{wav, 4}, {dir.filePath("gone.ogg"), 1}, {"", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        lines.clear();
        EXPECT_EQ(player.prepare(c.url, 0.0, 0.0), AudioPlayer::ResultFailed);
        EXPECT_EQ(player.playFile(c.url, 0.0, 0.0), AudioPlayer::ResultFailed); // nothing prepared: tries again
        // Two lines are expected, one from prepare() and one from playFile().
        EXPECT_EQ(lines.filter(QString("failed to play %1 (afStatus=%2)").arg(c.url).arg(c.status)).size(), 2)
            << lines.join('\n').toStdString();
        EXPECT_EQ(player.sequencer().getDuration(), 0.0);
    }
    player.stop(); // nothing plays: nothing happens
    // Processing events delivers any queued signal, so a finished count of 0 shows that stop()
    // emitted nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 0);
}

} // namespace

int main(int argc, char** argv)
{
    // The application object is created before any test, since the tests process Qt events through
    // it.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
