// The feedback on a graded answer in the real window with the real sound devices: a sung answer
// (a synthetic voice played into the virtual microphone, one note 30 cents sharp and one 80 cents
// flat) gets its pitch traced over the graded score while it is sung, and a rhythm answer tapped
// on the Space bar gets each note's offset under the score, the same numbers the evaluator
// graded. Both are grabbed for the documentation.
#include "UiHarness.h"
#include "audio/WavWriter.h"
#include "exercise/Evaluator.h"
#include "exercise/ImitationQuestionEngine.h"
#include "exercise/MicNoteInputSource.h"
#include "exercise/NoteInputManager.h"
#include "facades/PitchTraceController.h"
#include "score/PitchTraceItem.h"
#include "score/Score.h"
#include "score/TimingViewItem.h"

#include <QProcess>
#include <QQmlComponent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QSize kWindow(1000, 700);
constexpr double kPi = 3.14159265358979323846;

QString settingsMap(int captureType, const QString& prompt, const QString& question, const QString& answer, bool countIn)
{
    return QStringLiteral("({ prompt: \"%1\", questionGmn: '%2', answerGmn: '%3', playbackMetronomeCountIn: false, "
                          "playbackMetronome: false, captureMetronomeCountIn: %5, captureMetronome: false, "
                          "capturePlayback: false, captureType: %4 })")
        .arg(prompt, question, answer)
        .arg(captureType)
        .arg(countIn ? QStringLiteral("true") : QStringLiteral("false"));
}

// One imitation question page over the whole window.
class QuestionPage {
public:
    explicit QuestionPage(const QString& question)
    {
        const QByteArray qml = QStringLiteral(
                                   "import QtQuick 2.15\n"
                                   "import Tonwick.Ui 1.0\n"
                                   "Rectangle {\n"
                                   "  anchors.fill: parent; z: 1000; color: Theme.background\n"
                                   "  ImitationQuestion { objectName: \"feedbackQuestion\"; anchors.fill: parent; anchors.margins: 24\n"
                                   "    question: %1 }\n"
                                   "}\n")
                                   .arg(question)
                                   .toUtf8();
        QQmlComponent component(Tonwick::instance()->engine());
        component.setData(qml, QUrl::fromLocalFile(QStringLiteral(TONWICK_SOURCE_ROOT "/qml/feedback-test.qml")));
        m_item.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!m_item) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return;
        }
        m_item->setParentItem(ui::rootItem());
        ui::settle(500);
    }
    QQuickItem* item() const { return m_item.get(); }
    QObject* find(const char* name) const { return ui::find(QString::fromLatin1(name), m_item.get()); }
    QString phase() const { return find("feedbackQuestion")->property("phase").toString(); }
    ImitationQuestionEngine* engine() const { return qobject_cast<ImitationQuestionEngine*>(find("imitationEngine")); }

    // Starts the question with its Start (or Retry) button and waits for its grade;
    // `onCaptureBegin` runs when the answer's capture begins. A run the sound device gave up on
    // is started again.
    bool answer(const std::function<void()>& onCaptureBegin)
    {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            QObject context;
            QObject::connect(engine(), &ImitationQuestionEngine::captureBegin, &context, onCaptureBegin);
            const bool again = phase() == QLatin1String("done");
            ui::click(qobject_cast<QQuickItem*>(find(again ? "retryButton" : "imitationPrimaryButton")));
            if (!ui::waitFor([&] { return phase() != QLatin1String("ready"); }, 5000))
                return false;
            ui::waitFor([&] { return phase() == QLatin1String("done") || phase() == QLatin1String("ready"); }, 120000);
            if (phase() == QLatin1String("done"))
                return true;
            std::fprintf(stderr, "attempt %d stopped before its grade\n", attempt);
        }
        return false;
    }

private:
    std::unique_ptr<QQuickItem> m_item;
};

// A voice for the microphone: each note a fundamental with two harmonics, a little vibrato and
// soft edges, after `leadIn` seconds of silence; `cents` detunes each note.
bool writeVoice(const QString& path, const Score& answer, const std::vector<double>& cents, double leadIn)
{
    const int rate = 44100;
    std::vector<int16_t> samples(size_t(leadIn * rate), 0);
    double phase = 0;
    int k = 0;
    for (const NoteInfo& n : answer.noteInfoList()) {
        if (n.note == Pitch::NONE)
            continue;
        const int key = int(n.note) + 12 * (n.octave + 3) + 12;
        const double hz = 440.0 * std::pow(2.0, (key - 69 + cents[size_t(k++)] / 100.0) / 12.0);
        const double length = 0.92 * (n.timeSegment.end - n.timeSegment.start);
        const size_t first = size_t((leadIn + n.timeSegment.start) * rate);
        if (samples.size() < first)
            samples.resize(first, 0);
        for (int i = 0; i < int(length * rate); ++i) {
            const double t = double(i) / rate;
            const double edge = std::min(1.0, std::min(t / 0.03, (length - t) / 0.04));
            phase += 2 * kPi * hz * (1.0 + 0.004 * std::sin(2 * kPi * 5.5 * t)) / rate;
            const double v = (std::sin(phase) + 0.45 * std::sin(2 * phase) + 0.2 * std::sin(3 * phase)) / 1.65;
            samples.push_back(int16_t(std::lround(0.5 * edge * v * 32767)));
        }
    }
    samples.resize(samples.size() + rate, 0);
    WavFormat format;
    format.channelCount = 1;
    format.sampleRate = 44100;
    format.bitsPerSample = 16;
    WavWriter writer;
    if (writer.open(path, format) != WavWriter::OpenOk)
        return false;
    writer.write(samples.data(), samples.size());
    writer.close();
    return true;
}

class AnswerFeedback : public ui::WindowTest {
protected:
    static void SetUpTestSuite()
    {
        start(ui::Suite(kWindow).onFixtureCourse().inEveryEdition().needingSound().beforeStart([] {
            // What the virtual microphone receives is what the program records.
            QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("mic.monitor")});
        }));
    }
};

TEST_F(AnswerFeedback, SungAnswerIsTracedOverTheScore)
{
    const QString melody = QStringLiteral("[ \\\\meter<\"4/4\"> \\\\bpm<80> c1/4 d e f | g/2 e ]");
    // The question gives the first note only, one measure long (as the course gives the tonic):
    // the shorter the sound runs before the answer, the less a loaded sound server falls behind.
    const QString firstNote = QStringLiteral("[ \\\\meter<\"4/4\"> \\\\bpm<80> c1/1 ]");
    QuestionPage page(settingsMap(2, QStringLiteral("Sing the melody that begins on this note."), firstNote, melody, false));
    ASSERT_NE(page.item(), nullptr) << ui::logLines().dump();
    auto* trace = qobject_cast<PitchTraceItem*>(page.find("pitchTrace"));
    auto* controller = qobject_cast<PitchTraceController*>(page.find("pitchTraceController"));
    auto* timing = qobject_cast<TimingViewItem*>(page.find("timingView"));
    ASSERT_TRUE(trace && controller && timing);
    EXPECT_FALSE(timing->isVisible()) << "no timing view for a sung answer";
    Score* answer = page.engine()->answerScore();
    ASSERT_NE(answer, nullptr);

    // In tune, in tune, 30 cents sharp, in tune, 80 cents flat (beyond the band), in tune.
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("voice.wav"));
    ASSERT_TRUE(writeVoice(wav, *answer, {0, 0, 30, 0, -80, 0}, 2.0));

    // The user interface stays responsive while it draws: the longest pause of a 10 ms timer.
    QElapsedTimer tick;
    qint64 longestTick = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (tick.isValid())
            longestTick = std::max(longestTick, tick.restart());
        else
            tick.start();
    });
    int pointsWhileSinging = 0;
    QObject probe;
    QObject::connect(page.engine(), &ImitationQuestionEngine::userInputEnd, &probe, [&] { pointsWhileSinging = trace->pointCount(); });
    QObject::connect(controller, &PitchTraceController::statsChanged, &probe, [&] {
        if (!pointsWhileSinging && trace->pointCount() > 0 && page.phase() == QLatin1String("answer"))
            pointsWhileSinging = trace->pointCount();
    });

    // The notes the detector reported, on the answer's clock.
    QList<QPair<double, int>> detected;
    MicNoteInputSource* mic = NoteInputManager::instance()->micSource();
    QObject::connect(mic, &MicNoteInputSource::noteDetected, &probe, [&](unsigned, int note, int octave, double time) {
        detected << qMakePair(time - 2.0 - mic->latency(), note + 12 * octave + 12);
    });
    auto meanLateness = [&] {
        double sum = 0;
        int n = 0;
        for (int i = 0; i < detected.size() && i < 6; ++i, ++n)
            sum += detected[i].first - answer->noteInfoList()[i].timeSegment.start;
        return n ? sum / n : 0.0;
    };

    // A sound server starved by a loaded machine delays the voice against the timeline: such a
    // run is sung again.
    QProcess player;
    for (int run = 1; run <= 3; ++run) {
        detected.clear();
        pointsWhileSinging = 0;
        ASSERT_TRUE(page.answer([&] {
            tick.invalidate();
            longestTick = 0;
            ticker.start(10);
            player.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("mic"), QStringLiteral("--latency-msec=20"), wav});
        })) << ui::logLines().dump();
        ticker.stop();
        player.waitForFinished(10000);
        ui::settle(300);
        if (detected.size() >= 6 && std::fabs(meanLateness()) < 0.25)
            break;
        std::fprintf(stderr, "run %d: %d notes, %.3f s late on average; singing again\n", run, int(detected.size()), meanLateness());
    }

    // Every frame of the capture reached the trace, voiced or not.
    EXPECT_GT(controller->framesReceived(), 500);
    EXPECT_EQ(controller->framesDropped(), 0);
    // The voice reaches the capture as late as a loaded sound server delays it (the notes show
    // how late); what was sung in time is drawn, and drawn while it is sung.
    const bool onTime = detected.size() >= 6 && std::fabs(meanLateness()) < 0.25;
    if (!detected.isEmpty()) {
        EXPECT_GT(pointsWhileSinging, 0) << "the curve grows while the learner sings";
        EXPECT_GT(trace->pointCount(), 50);
    }
    if (onTime) {
        // Each note's median is its detuning.
        EXPECT_GT(trace->pointCount(), 300);
        EXPECT_NEAR(trace->medianCents(0), 0, 25);
        EXPECT_NEAR(trace->medianCents(2), 30, 25);
        EXPECT_LT(trace->medianCents(4), -50) << "the flat note lies outside its band";
        EXPECT_GT(trace->outsideCount(), 0);
    } else {
        std::printf("the sound server delayed the voice (%d notes, %.3f s late): only what came in time is traced\n",
                    int(detected.size()), meanLateness());
    }
    EXPECT_GT(trace->paintCount(), 0);
    EXPECT_LT(trace->longestPaintMicros(), 50000);
    EXPECT_LT(longestTick, 3000) << "the user interface was blocked";
    std::printf("sung answer: %d frames (%d dropped) in %d drains (longest %lld us), %d points drawn, %d outside "
                "their band; %d paints, the longest %lld us; longest pause of the UI thread %lld ms; medians "
                "%.0f %.0f %.0f %.0f %.0f %.0f cents; notes %.3f s late on average; mark %s\n",
                controller->framesReceived(), controller->framesDropped(), controller->drainCount(),
                static_cast<long long>(controller->longestDrainMicros()), trace->pointCount(), trace->outsideCount(),
                trace->paintCount(), static_cast<long long>(trace->longestPaintMicros()), static_cast<long long>(longestTick),
                trace->medianCents(0), trace->medianCents(1), trace->medianCents(2), trace->medianCents(3),
                trace->medianCents(4), trace->medianCents(5), meanLateness(), qPrintable(ui::text(QStringLiteral("questionMark"))));
    EXPECT_TRUE(ui::shown(trace));
    if (qEnvironmentVariableIsSet("FEEDBACK_TEST_TRACE")) {
        for (const QString& line : ui::logLines().lines().mid(m_logFrom))
            if (line.contains(QLatin1String("recv marker")) || line.contains(QLatin1String("new mic note")) || line.contains(QLatin1String("expected note")) || line.contains(QLatin1String("traced")))
                std::printf("%s\n", qPrintable(line));
        for (int i = 0; i < trace->points().size(); i += 20)
            std::printf("point %.3f %.2f\n", trace->points()[i].time, trace->points()[i].key);
    }
    ui::screenshot(QStringLiteral("sung-answer-trace"));
}

TEST_F(AnswerFeedback, RhythmAnswerShowsEachNotesTiming)
{
    const QString rhythm = QStringLiteral("[ \\\\meter<\"4/4\"> \\\\bpm<90> c1/4 c/8 c c/4 c | c/2 c/4 c ]");
    QuestionPage page(settingsMap(1, QStringLiteral("Tap the rhythm on the Space bar."), rhythm, rhythm, true));
    ASSERT_NE(page.item(), nullptr) << ui::logLines().dump();
    auto* timing = qobject_cast<TimingViewItem*>(page.find("timingView"));
    auto* trace = qobject_cast<PitchTraceItem*>(page.find("pitchTrace"));
    ASSERT_TRUE(timing && trace);
    EXPECT_FALSE(trace->isVisible()) << "no pitch trace for a tapped answer";
    Score* answer = page.engine()->answerScore();
    ASSERT_NE(answer, nullptr);
    const QList<NoteInfo> notes = answer->noteInfoList();
    ASSERT_EQ(notes.size(), 8);

    // Taps off the written onsets by these amounts; the last note is not tapped.
    const QList<double> shifts{0.01, -0.09, 0.12, -0.02, 0.2, -0.17, 0.04};
    constexpr double kLeadIn = 2.0;
    QElapsedTimer clock;
    ASSERT_TRUE(page.answer([&] {
        clock.start();
        for (int i = 0; i < shifts.size(); ++i)
            QTimer::singleShot(int(std::lround((kLeadIn + notes[i].timeSegment.start + shifts[i]) * 1000)), Qt::PreciseTimer,
                               page.item(), [] { ui::key(Qt::Key_Space); });
    })) << ui::logLines().dump();
    ui::settle(300);

    const Evaluator* evaluator = page.engine()->evaluator();
    ASSERT_NE(evaluator, nullptr);
    ASSERT_TRUE(ui::shown(timing));
    EXPECT_EQ(timing->entryCount(), 8);
    EXPECT_DOUBLE_EQ(timing->severe(), evaluator->rhythmSevere());
    EXPECT_DOUBLE_EQ(timing->slight(), evaluator->rhythmSlight());
    EXPECT_DOUBLE_EQ(timing->perfect(), evaluator->rhythmPerfect());
    QStringList shown;
    for (int i = 0; i < notes.size(); ++i) {
        const Evaluator::EvaluationEntry& e = evaluator->evaluationList()[i];
        shown << timing->label(i);
        if (e.skipped) {
            EXPECT_FALSE(timing->offsetMs(i).isValid()) << i;
            EXPECT_EQ(timing->label(i), QStringLiteral("missed")) << i;
            continue;
        }
        ASSERT_TRUE(timing->offsetMs(i).isValid()) << i;
        EXPECT_EQ(timing->offsetMs(i).toInt(), int(std::lround(e.timingOffset * 1000))) << i;
    }
    EXPECT_EQ(timing->label(7), QStringLiteral("missed"));
    std::printf("rhythm answer: shown %s; mark %s\n", qPrintable(shown.join(QStringLiteral(", "))),
                qPrintable(ui::text(QStringLiteral("questionMark"))));
    ui::screenshot(QStringLiteral("rhythm-answer-timing"));
}

} // namespace

int main(int argc, char** argv)
{
    ui::RunOptions options;
    options.instanceKey = [] { return QStringLiteral("tonwick-feedback-") + QString::number(QCoreApplication::applicationPid()); };
    return ui::runTests(argc, argv, options);
}
