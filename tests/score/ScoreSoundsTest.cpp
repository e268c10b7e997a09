// The score's sound banks when their files are missing or damaged: one message naming the folder
// and every unusable file, and the sounds that are there still load. A process of its own:
// the banks load once per process.
#include "score/Score.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "debug/Debugging.h"

namespace {

TEST(ScoreSounds, MissingAndDamagedFilesGiveOneMessageNamingThem)
{
    QTemporaryDir assets;
    // Score::initialize gets the temporary folder's root (see below), so the copied sounds must
    // sit in its "sounds" subfolder.
    const QString sounds = assets.filePath(QStringLiteral("sounds"));
    ASSERT_TRUE(QDir().mkpath(sounds));
    const QDir source(QStringLiteral(TONWICK_SOURCE_ROOT "/content/install/score/sounds"));
    for (const QString& name : source.entryList({QStringLiteral("*.ogg")}, QDir::Files))
        ASSERT_TRUE(QFile::copy(source.filePath(name), sounds + QLatin1Char('/') + name));
    // Two files removed become missing: one counting syllable and one solfege syllable.
    ASSERT_TRUE(QFile::remove(sounds + QStringLiteral("/counting-trip.ogg")));
    ASSERT_TRUE(QFile::remove(sounds + QStringLiteral("/solfege-Ti.ogg")));
    {
        // Truncate drops the copied bytes, leaving only text that starts like an Ogg page but
        // cannot be decoded.
        QFile damaged(sounds + QStringLiteral("/counting-3.ogg"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("OggS but not really an Ogg Vorbis stream");
    }

    struct Failure {
        std::string expression, message;
    };
    std::vector<Failure> failures;
    // Failed assertions are recorded here instead of reaching the default handler. Null texts
    // become empty strings, since a std::string cannot be built from a null pointer.
    const AssertHandler previous = debugSetAssertHandler(
        [&](const char* expression, const char*, int, const char* message, const QString&) {
            failures.push_back({expression ? expression : "", message ? message : ""});
        });
    // Loading fails because of the gaps, yet the usable files are still loaded, as checked below.
    EXPECT_FALSE(Score::initialize(assets.path(), false));
    // Restored before any check, so a failing ASSERT cannot leave the capturing lambda installed
    // with its dangling reference to failures.
    debugSetAssertHandler(previous);

    // Three bad files still give a single failure.
    ASSERT_EQ(failures.size(), 1u) << "one message for the whole bank";
    const QString message = QString::fromStdString(failures[0].message);
    // The folder appears with native separators, so on Windows the path holds backslashes.
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(sounds))) << failures[0].message;
    for (const char* name : {"counting-trip.ogg", "solfege-Ti.ogg", "counting-3.ogg"})
        EXPECT_TRUE(message.contains(QLatin1String(name))) << name << " not named: " << failures[0].message;
    // A file that loaded is not listed.
    EXPECT_FALSE(message.contains(QStringLiteral("counting-1.ogg"))) << failures[0].message;
    // The whole report arrives through the existence check's expression, even though it also names
    // the damaged file.
    EXPECT_EQ(failures[0].expression, "QFile(filePath).exists()");

    // What is there is usable; what is not has no sound (the overlays skip it).
    EXPECT_NE(Score::countingSound(QStringLiteral("1")), nullptr);
    EXPECT_NE(Score::solfegeSound(QStringLiteral("Do")), nullptr);
    EXPECT_EQ(Score::countingSound(QStringLiteral("trip")), nullptr);
    EXPECT_EQ(Score::countingSound(QStringLiteral("3")), nullptr);
    EXPECT_EQ(Score::solfegeSound(QStringLiteral("Ti")), nullptr);
}

TEST(ScoreSounds, ProblemTextIsEmptyWhenAllAreThere)
{
    // The third list holds undecodable files. With both lists empty the text is empty; with only
    // damaged files it says nothing of missing ones.
    EXPECT_TRUE(Score::scoreSoundsProblem(QStringLiteral("/x/sounds"), {}, {}).isEmpty());
    const QString onlyDamaged = Score::scoreSoundsProblem(QStringLiteral("/x/sounds"), {}, {QStringLiteral("a.ogg")});
    EXPECT_TRUE(onlyDamaged.contains(QStringLiteral("cannot be decoded: a.ogg"))) << onlyDamaged.toStdString();
    EXPECT_FALSE(onlyDamaged.contains(QStringLiteral("missing"))) << onlyDamaged.toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Set before QGuiApplication is constructed, so the test runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
