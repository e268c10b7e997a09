#include "ScoreTestSupport.h"

#include "audio/AudioBuffer.h"
#include "debug/Debugging.h"
#include "notation/GmnParser.h"
#include "notation/MidiExport.h"
#include "score/MidiSynth.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <thread>

namespace {

QString writeMidi(const QTemporaryDir& dir, const QString& gmn, int tempo = 120)
{
    const gmn::ParseResult parsed = gmn::parseGmn(gmn);
    EXPECT_TRUE(parsed.ok()) << qPrintable(parsed.error.toString());
    gmn::MidiParams params;
    params.tempo = tempo;
    const QString path = dir.filePath(QStringLiteral("t.mid"));
    EXPECT_TRUE(gmn::writeMidiFile(*parsed.score, path, params));
    return path;
}

// Frequency of the strongest partial by a coarse scan of the left channel's spectrum.
double dominantFrequency(const AudioBuffer& b, int64_t firstFrame, int frames)
{
    double best = 0, bestF = 0;
    for (double f = 100; f < 1000; f += 0.5) {
        double re = 0, im = 0;
        for (int i = 0; i < frames; ++i) {
            const double s = b.getSamples()[size_t(2 * (firstFrame + i))];
            re += s * std::cos(2 * M_PI * f * i / 44100.0);
            im += s * std::sin(2 * M_PI * f * i / 44100.0);
        }
        const double m = re * re + im * im;
        if (m > best) {
            best = m;
            bestF = f;
        }
    }
    return bestF;
}

// Must run first: the synth of this process is not initialised yet.
TEST(MidiSynth, A_RenderingBeforeInitializeReturnsNotInitialized)
{
    QTemporaryDir dir;
    const QString midi = writeMidi(dir, QStringLiteral("[ c1/4 ]"));
    QStringList lines;
    debugSetLevel(LOG_TRACE_LEVEL);
    QsLogging::Logger::instance().addDestination(new twtest::LineSink(&lines));
    AudioBuffer buffer;
    EXPECT_EQ(MidiSynth::instance()->renderToAudioBuffer(midi, &buffer), MidiSynth::RC_NOT_INITIALIZED);
    QsLogging::Logger::instance().clearDestinations();
    debugSetLevel(LOG_ERROR_LEVEL);
    EXPECT_EQ(buffer.getSampleCount(), 0);
    QStringList synthLines = lines.filter(QStringLiteral("midi-synth"));
    ASSERT_EQ(synthLines.size(), 1) << qPrintable(lines.join(QLatin1Char('\n')));
    EXPECT_TRUE(synthLines.first().contains(QStringLiteral("entered"))) << qPrintable(synthLines.first());
}

TEST(MidiSynth, B_RejectsAFileThatIsNotASoundFont)
{
    QTemporaryDir dir;
    const QString bogus = dir.filePath(QStringLiteral("bogus.sf2"));
    QFile f(bogus);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF\0\0\0\0WAVEfmt ", 16);
    f.close();
    EXPECT_EQ(MidiSynth::instance()->initialize(bogus), MidiSynth::RC_NOT_A_SOUNDFONT);
    EXPECT_EQ(MidiSynth::instance()->initialize(dir.filePath(QStringLiteral("missing.sf2"))), MidiSynth::RC_NOT_A_SOUNDFONT);
    EXPECT_FALSE(MidiSynth::instance()->isInitialized());
}

TEST(MidiSynth, C_RendersNotesAtTheirPitchAndLength)
{
    if (!scoretest::ensureSynth())
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    QTemporaryDir dir;
    // At tempo 120 a quarter lasts 0.5 s: a4 (440 Hz) then c1 (261.6 Hz).
    const QString midi = writeMidi(dir, QStringLiteral("[ a1/4 c1/4 ]"));
    AudioBuffer buffer;
    buffer.getSamples().assign(10, 7); // rendering appends
    ASSERT_EQ(MidiSynth::instance()->renderToAudioBuffer(midi, &buffer), MidiSynth::RC_OK);
    EXPECT_EQ(buffer.getSamples()[0], 7);
    const double seconds = buffer.getDuration();
    // The music ends with its last event: the second quarter's note-off at 0.9 s, its end of
    // track at 1.0 s. Released notes are not left ringing on for seconds.
    EXPECT_GT(seconds, 0.89);
    EXPECT_LT(seconds, 1.05);
    // ... and fade out instead of stopping with a click.
    EXPECT_EQ(buffer.getSamples()[size_t(buffer.getSampleCount() - 2)], 0);
    EXPECT_NEAR(dominantFrequency(buffer, 4410, 8192), 440.0, 3.0);
    EXPECT_NEAR(dominantFrequency(buffer, 22050 + 4410, 8192), 261.6, 3.0);

    // A second rendering starts from silence: nothing of the first one rings on into its
    // opening rest.
    QTemporaryDir dir2;
    const QString rest = writeMidi(dir2, QStringLiteral("[ _/2 c1/4 ]"));
    AudioBuffer again;
    ASSERT_EQ(MidiSynth::instance()->renderToAudioBuffer(rest, &again), MidiSynth::RC_OK);
    ASSERT_GT(again.getSampleCount(), 44100);
    int peak = 0;
    for (int64_t i = 0; i < 2 * 19845; ++i)
        peak = std::max(peak, std::abs(int(again.getSamples()[size_t(i)])));
    EXPECT_LT(peak, 50);
}

TEST(MidiSynth, D_AMissingMidiFileFails)
{
    if (!scoretest::ensureSynth())
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    AudioBuffer buffer;
    EXPECT_EQ(MidiSynth::instance()->renderToAudioBuffer(QStringLiteral("/nonexistent/x.mid"), &buffer), MidiSynth::RC_FAILED);
    EXPECT_EQ(buffer.getSampleCount(), 0);
}

TEST(MidiSynth, E_ConcurrentRenderingsAreSerialised)
{
    if (!scoretest::ensureSynth())
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    QTemporaryDir dir;
    const QString midi = writeMidi(dir, QStringLiteral("[ e1/8 g c2 ]"), 240);
    AudioBuffer reference;
    ASSERT_EQ(MidiSynth::instance()->renderToAudioBuffer(midi, &reference), MidiSynth::RC_OK);
    AudioBuffer a, b;
    int rcA = -1, rcB = -1;
    std::thread ta([&] { rcA = MidiSynth::instance()->renderToAudioBuffer(midi, &a); });
    std::thread tb([&] { rcB = MidiSynth::instance()->renderToAudioBuffer(midi, &b); });
    ta.join();
    tb.join();
    EXPECT_EQ(rcA, MidiSynth::RC_OK);
    EXPECT_EQ(rcB, MidiSynth::RC_OK);
    // Each rendering had the synthesizer to itself: both sound like the one made alone (the
    // chorus and dither keep their own phase, so the samples are not identical).
    const auto envelope = [](const AudioBuffer& r) {
        std::vector<double> e;
        for (size_t i = 0; i + 4410 <= r.getSamples().size(); i += 4410) {
            double sum = 0;
            for (size_t k = i; k < i + 4410; ++k)
                sum += double(r.getSamples()[k]) * r.getSamples()[k];
            e.push_back(std::sqrt(sum / 4410));
        }
        return e;
    };
    const std::vector<double> expected = envelope(reference);
    for (const AudioBuffer* r : {&a, &b}) {
        ASSERT_EQ(r->getSampleCount(), reference.getSampleCount());
        const std::vector<double> e = envelope(*r);
        for (size_t i = 0; i < e.size(); ++i)
            EXPECT_NEAR(e[i], expected[i], 0.1 * expected[i] + 20) << "50 ms block " << i;
    }
}

// A standard MIDI file of one track: a violin (program 40) plays a4 for a quarter on channel 1,
// with a closed hi-hat (key 42) on the percussion channel; then a flute (program 73) plays c5.
QString writeProgramChangeMidi(const QTemporaryDir& dir)
{
    const unsigned char events[] = {
        0x00, 0xC0, 40,          // violin
        0x00, 0x90, 69, 100,     // a4 on
        0x00, 0x99, 42, 100,     // hi-hat on
        0x83, 0x60, 0x80, 69, 0, // 480 ticks later: a4 off
        0x00, 0x89, 42, 0,       // hi-hat off
        0x00, 0xC0, 73,          // flute
        0x00, 0x90, 72, 100,     // c5 on
        0x83, 0x60, 0x80, 72, 0, // c5 off
        0x00, 0xFF, 0x2F, 0x00,  // end of track
    };
    QByteArray file("MThd\0\0\0\x06\0\0\0\x01\x01\xE0", 14); // format 0, one track, 480 ticks a quarter
    file += "MTrk";
    const int length = int(sizeof events);
    file += char((length >> 24) & 0xFF);
    file += char((length >> 16) & 0xFF);
    file += char((length >> 8) & 0xFF);
    file += char(length & 0xFF);
    file += QByteArray(reinterpret_cast<const char*>(events), length);
    const QString path = dir.filePath(QStringLiteral("programs.mid"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file);
    return path;
}

// Samples read on demand (at start-up only those of the presets the channels hold; the others
// when a program change selects them) render what reading them all at once renders, to the last
// bit's rounding: the process's default piano, and instruments selected in the middle of a
// rendering.
TEST(MidiSynth, F_OnDemandSampleLoadingRendersAsTheFullLoad)
{
    const QString soundFont = scoretest::soundFontPath();
    if (soundFont.isEmpty())
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    QTemporaryDir dir;
    const QString piano = writeMidi(dir, QStringLiteral("[ e1/8 g c2 {c1/4, e, g} ]"), 160);
    const QString programs = writeProgramChangeMidi(dir);

    MidiSynth onDemand;
    MidiSynth all;
    ASSERT_EQ(onDemand.initialize(soundFont, MidiSynth::SampleLoading::OnDemand), MidiSynth::RC_OK);
    ASSERT_EQ(all.initialize(soundFont, MidiSynth::SampleLoading::All), MidiSynth::RC_OK);
    for (const QString& midi : {piano, programs, piano}) {
        AudioBuffer a, b;
        ASSERT_EQ(onDemand.renderToAudioBuffer(midi, &a), MidiSynth::RC_OK) << qPrintable(midi);
        ASSERT_EQ(all.renderToAudioBuffer(midi, &b), MidiSynth::RC_OK) << qPrintable(midi);
        ASSERT_EQ(a.getSampleCount(), b.getSampleCount()) << qPrintable(midi);
        ASSERT_GT(a.getSampleCount(), 44100) << qPrintable(midi);
        int peak = 0;
        int difference = 0;
        for (size_t i = 0; i < a.getSamples().size(); ++i) {
            peak = std::max(peak, std::abs(int(a.getSamples()[i])));
            difference = std::max(difference, std::abs(int(a.getSamples()[i]) - int(b.getSamples()[i])));
        }
        EXPECT_GT(peak, 1000) << qPrintable(midi) << ": the rendering is silent";
        // The same samples, the same voices: at most the rounding of the last bit differs.
        EXPECT_LE(difference, 1) << qPrintable(midi);
    }
    // Both instruments of the second file sound: the violin's a4, then the flute's c5.
    AudioBuffer violinThenFlute;
    ASSERT_EQ(onDemand.renderToAudioBuffer(programs, &violinThenFlute), MidiSynth::RC_OK);
    EXPECT_NEAR(dominantFrequency(violinThenFlute, 8820, 8192), 440.0, 4.0);
    EXPECT_NEAR(dominantFrequency(violinThenFlute, 22050 + 8820, 8192), 523.3, 4.0);
}

} // namespace
