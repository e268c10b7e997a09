// Start-up's SoundFont search: candidates in order, a missing or damaged file passed over, every
// path tried in the log, and a clear text when none works. A process of its own: the synth loads
// one SoundFont per process.
#include "debug/Debugging.h"
#include "score/MidiSynth.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class Lines : public QsLogging::Destination {
public:
    explicit Lines(QStringList* out) : m_out(out) {}
    void write(const QString& line) override { m_out->append(line); }

private:
    QStringList* m_out;
};

QString systemSoundFont()
{
    for (const QString& c : MidiSynth::soundFontCandidates(QString()))
        if (QFile::exists(c))
            return c;
    return QString();
}

TEST(SoundFontSearch, CandidatesComeInOrderWithoutRepeats)
{
    const QStringList c = MidiSynth::soundFontCandidates(QStringLiteral("/opt/res/FluidR3_GM.sf2"), QStringLiteral("/opt/res"));
    ASSERT_GE(c.size(), 3);
    EXPECT_EQ(c.at(0), QStringLiteral("/opt/res/FluidR3_GM.sf2"));
    EXPECT_EQ(c.count(QStringLiteral("/opt/res/FluidR3_GM.sf2")), 1) << "the configured file and the resource link coincide";
    EXPECT_TRUE(c.contains(QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2")));
    EXPECT_LT(c.indexOf(QStringLiteral("/usr/share/sounds/sf2/FluidR3_GM.sf2")),
              c.indexOf(QStringLiteral("/usr/share/sounds/sf2/default-GM.sf2")));
    for (const QString& p : c)
        EXPECT_FALSE(p.isEmpty());
    // No configured file: the list starts with the resource folder's link.
    EXPECT_EQ(MidiSynth::soundFontCandidates(QString(), QStringLiteral("/opt/res")).at(0),
              QStringLiteral("/opt/res/FluidR3_GM.sf2"));
}

TEST(SoundFontSearch, MissingAndDamagedFilesArePassedOverAndLogged)
{
    const QString good = systemSoundFont();
    if (good.isEmpty())
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.sf2"));
    // A damaged copy: the header of a real SoundFont, cut short.
    const QString damaged = dir.filePath(QStringLiteral("damaged.sf2"));
    {
        QFile in(good);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QFile out(damaged);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(in.read(64 * 1024));
    }
    const QString text = dir.filePath(QStringLiteral("notes.sf2"));
    {
        QFile out(text);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("not a soundfont\n");
    }

    QStringList log;
    QsLogging::Logger::instance().addDestination(new Lines(&log));
    MidiSynth* synth = MidiSynth::instance();

    // None works: a failure, every path named in the log, and a text for the learner.
    QString loaded = QStringLiteral("untouched");
    const QStringList bad{missing, text, damaged};
    EXPECT_NE(synth->initializeFirstUsable(bad, &loaded), MidiSynth::RC_OK);
    EXPECT_EQ(loaded, QStringLiteral("untouched"));
    EXPECT_FALSE(synth->isInitialized());
    int at = 0;
    for (const QString& p : bad) {
        bool found = false;
        for (; at < log.size() && !found; ++at)
            found = log.at(at).contains(QStringLiteral("loading soundfont ") + p);
        EXPECT_TRUE(found) << "not tried in order: " << p.toStdString() << "\n"
                           << log.join('\n').toStdString();
    }
    for (const QString& line : log)
        EXPECT_FALSE(line.trimmed().endsWith(QStringLiteral("loading soundfont"))) << "a line without a path";
    const QString message = MidiSynth::unavailableText(bad);
    EXPECT_TRUE(message.contains(QStringLiteral("unavailable"))) << message.toStdString();
    for (const QString& p : bad)
        EXPECT_TRUE(message.contains(p)) << message.toStdString();

    // The damaged file first, then a good one: the good one is used.
    log.clear();
    EXPECT_EQ(synth->initializeFirstUsable({damaged, missing, good}, &loaded), MidiSynth::RC_OK);
    EXPECT_EQ(loaded, good);
    EXPECT_TRUE(synth->isInitialized());
    EXPECT_GE(log.filter(damaged).size(), 1);
    QsLogging::Logger::instance().clearDestinations();
}

} // namespace
