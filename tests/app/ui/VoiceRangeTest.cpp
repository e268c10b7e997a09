// The voice range in the real program: the learner measures it on the microphone check page by
// holding a low and a high note (a synthetic voice played into the virtual microphone), the
// range is stored, and a sung exercise then shows its melody moved into that range.
#include "UiHarness.h"
#include "exercise/ImitationQuestionEngine.h"
#include "exercise/calibration/InputCalibrator.h"
#include "facades/QmlFacadeCourse.h"
#include "score/Score.h"
#include "score/Transposition.h"
#include "settings/Settings.h"

#include <QProcess>
#include <cmath>
#include <gtest/gtest.h>

namespace {

const QSize kMinimum(940, 630);

// A steady sung vowel: a fundamental and five overtones, faded in and out.
QByteArray voice(int midi, double seconds)
{
    const double frequency = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
    const int n = int(seconds * 44100);
    QByteArray out(n * 2, '\0');
    auto* samples = reinterpret_cast<int16_t*>(out.data());
    const double fade = 0.03 * 44100;
    for (int i = 0; i < n; ++i) {
        const double t = i / 44100.0;
        double v = 0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(2.0 * M_PI * h * frequency * t) / h;
        const double envelope = std::min({1.0, i / fade, (n - i) / fade});
        samples[i] = int16_t(0.4 * 32767.0 * envelope * v / 2.45);
    }
    return out;
}

// Plays into the virtual microphone until played out (or the test ends).
class MicPlayer {
public:
    void play(const QByteArray& pcm)
    {
        m_process.start("pacat", {"-d", "mic", "--rate=44100", "--channels=1", "--format=s16le", "--latency-msec=20"});
        if (!m_process.waitForStarted(5000))
            return;
        m_process.write(pcm);
        m_process.closeWriteChannel();
    }
    ~MicPlayer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

private:
    QProcess m_process;
};

// Scrolls the page's flickable so that `item` is in view.
void scrollTo(QQuickItem* item)
{
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (p->property("contentY").isValid() && p->property("contentHeight").isValid()) {
            const double bottom = p->property("contentHeight").toDouble() - p->height();
            p->setProperty("contentY", std::max(0.0, bottom));
            ui::settle(200);
            return;
        }
    }
}

// The log lines of the voice range step and of the captures (shown when a step fails).
std::string stepLog()
{
    QStringList out;
    for (const QString& l : ui::logLines().lines())
        if (l.contains(QLatin1String("voice range")) || l.contains(QLatin1String("tw-calibrator")) || l.contains(QLatin1String("input stream")))
            out << l;
    return out.mid(std::max(0, int(out.size()) - 60)).join(QLatin1Char('\n')).toStdString();
}

class VoiceRange : public ui::WindowTest {
protected:
    static void SetUpTestSuite() { start(ui::Suite(kMinimum).needingSound()); }
};

TEST_F(VoiceRange, MeasuredOnTheMicrophonePageAndUsedBySungExercises)
{
    Settings* settings = Settings::instance();
    EXPECT_EQ(settings->voice_range_low(), 0) << "a fresh store has no range";
    ui::showPage(QStringLiteral("calibration"));
    QQuickItem* card = ui::findItem(QStringLiteral("voiceRangeCard"));
    ASSERT_NE(card, nullptr);
    scrollTo(card);
    EXPECT_TRUE(ui::text(QStringLiteral("voiceRangeResult")).startsWith(QStringLiteral("Not measured")));
    QQuickItem* button = ui::findItem(QStringLiteral("voiceRangeButton"));
    ASSERT_TRUE(ui::shown(button));
    VoiceRangeCalibrator* calibrator = InputCalibrator::instance()->voiceRange();

    // A baritone: A2 held, then E4. The sound server may drop input under load, so the notes
    // are long and played as one take (the step only changes the prompt: the lowest and highest
    // held notes of the whole take count).
    ui::click(button);
    ASSERT_TRUE(ui::waitFor([&] { return calibrator->step() == QLatin1String("low"); }, 3000));
    EXPECT_TRUE(ui::text(QStringLiteral("voiceRangePrompt")).startsWith(QStringLiteral("Sing your lowest")));
    ASSERT_TRUE(ui::waitFor([&] { return calibrator->capturing(); }, 20000)) << stepLog();
    MicPlayer player;
    player.play(voice(45, 3.0) + QByteArray(int(0.4 * 44100) * 2, '\0') + voice(64, 4.0));
    EXPECT_TRUE(ui::waitFor([&] { return calibrator->lowNote() == 45; }, 30000)) << calibrator->lowNote() << "\n"
                                                                                 << stepLog();
    ui::click(button);
    ASSERT_EQ(calibrator->step(), QStringLiteral("high"));
    EXPECT_TRUE(ui::waitFor([&] { return calibrator->highNote() == 64; }, 30000)) << calibrator->highNote() << "\n"
                                                                                  << stepLog();
    ui::waitFor([] { return ui::text(QStringLiteral("voiceRangeHeard")) == QLatin1String("Hearing E4"); }, 1000);
    EXPECT_EQ(ui::text(QStringLiteral("voiceRangeResult")), QStringLiteral("Held so far: A2 to E4"));
    ui::screenshot(QStringLiteral("voice-range"));
    ui::click(button);
    ASSERT_TRUE(ui::waitFor([&] { return calibrator->step() == QLatin1String("done"); }, 3000)) << calibrator->failReason().toStdString() << "\n"
                                                                                                << stepLog();
    ui::settle(200);
    EXPECT_EQ(settings->voice_range_low(), 45);
    EXPECT_EQ(settings->voice_range_high(), 64);
    EXPECT_TRUE(ui::text(QStringLiteral("voiceRangeResult")).startsWith(QStringLiteral("\u2713 Your range: A2 to E4")))
        << ui::text(QStringLiteral("voiceRangeResult")).toStdString();

    // A sung exercise shows its melody moved into the range before Start is pressed.
    QmlFacadeCourseItem* exercise = ui::courseItem(QStringLiteral("Exercise: Melody Imitation 6"));
    ASSERT_NE(exercise, nullptr);
    ui::openActivity(exercise);
    ui::key(Qt::Key_Return);
    ASSERT_TRUE(ui::waitFor([] { return ui::findItem(QStringLiteral("imitationQuestion")) != nullptr; }, 5000));
    ui::settle(500);
    QObject* engine = ui::find(QStringLiteral("imitationEngine"));
    ASSERT_NE(engine, nullptr);
    const QVariantMap question = engine->property("settings").toMap();
    const QString answer = Score::postProcessGmn(question.value(QStringLiteral("answerGmn")).toString());
    const music::VoiceRange range{45, 64};
    const int shift = music::voiceShift(music::gmnMidiKeys(answer), range);
    EXPECT_EQ(engine->property("transposition").toInt(), shift) << answer.toStdString();
    auto* answerScore = qvariant_cast<Score*>(engine->property("answerScore"));
    ASSERT_NE(answerScore, nullptr);
    EXPECT_EQ(answerScore->gmnCode(), music::transposeGmn(answer, shift));
    for (int k : music::gmnMidiKeys(answerScore->gmnCode()))
        EXPECT_TRUE(k >= range.low && k <= range.high) << k;
    EXPECT_EQ(ui::shown(ui::findItem(QStringLiteral("transpositionNote"))), shift != 0);
    ui::screenshot(QStringLiteral("voice-range-question"));

    // Forgetting the range puts sung questions back as written.
    ui::showPage(QStringLiteral("calibration"));
    calibrator->forget();
    EXPECT_EQ(settings->voice_range_low(), 0);
    EXPECT_FALSE(ImitationQuestionEngine::voiceRange().measured());
}

} // namespace

int main(int argc, char** argv) { return ui::runTests(argc, argv); }
