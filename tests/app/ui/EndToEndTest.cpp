// A learner's first exercise, end to end, in the real program on a fresh data directory: the
// course page shows the first grade; the first exercise opens from it; a keyboard rhythm question
// is answered by Space key presses at the written onsets; the mark shows; the answer and the mark
// are in the store; the next activity is open; the statistics show the new rating; and a changed
// setting is still there when the program starts again.
#include "UiHarness.h"
#include "app/AppConstants.h"
#include "facades/QmlFacadeCourse.h"
#include "framework/FrameworkManager.h"
#include "facades/RoleItemModel.h"
#include "score/Score.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

QString programPath;
const QSize kMinimum(940, 630);
const char* const kSecondRun = "TONWICK_UI_E2E_DATA";

// The program's data directory: a fresh one on the first start, the first one's on the second.
QString dataHome() { return qEnvironmentVariable("XDG_DATA_HOME"); }

QString dbPath() { return dataHome() + QStringLiteral("/" TONWICK_APP_NAME "/" TONWICK_APP_NAME ".db"); }

// Rows of a query on the program's store, each row's columns joined by "|".
QStringList query(const QString& sql)
{
    QStringList rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("<cannot open ") + dbPath() + ">"};
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList cols;
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                cols << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
            rows << cols.join(QLatin1Char('|'));
        }
    } else {
        rows << QStringLiteral("<bad query: ") + QString::fromUtf8(sqlite3_errmsg(db)) + ">";
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// Presses Space at the written onsets of the answer. The note input times an answer from the
// start of the capture (the "captureBegin" marker) less the engine's lead-in of 2 s, so that 0 is
// the moment the first note is due; the taps follow that clock, which also holds when a loaded
// machine delivers the later markers late.
class Tapper : public QObject {
    Q_OBJECT
public:
    static constexpr double kLeadIn = 2.0;
    QList<double> onsets;
    QList<qint64> sentAt; // ms after the first note was due
    bool captureBegan = false;
    bool cued = false;
public slots:
    void onCaptureBegin()
    {
        captureBegan = true;
        m_clock.start();
        for (double onset : onsets)
            QTimer::singleShot(int(std::lround((kLeadIn + onset) * 1000)), Qt::PreciseTimer, this, [this] {
                sentAt << m_clock.elapsed() - qint64(kLeadIn * 1000);
                ui::key(Qt::Key_Space);
            });
    }
    void onUserInputBegin() { cued = true; }

private:
    QElapsedTimer m_clock;
};

class EndToEnd : public ui::WindowTest {
protected:
    static void SetUpTestSuite() { start(ui::Suite(kMinimum).onFixtureCourse().inQTRv2Only().warningsSinceStart()); }
};

TEST_F(EndToEnd, ALearnersFirstExercise)
{
    if (qEnvironmentVariableIsSet(kSecondRun))
        GTEST_SKIP() << "the first start only";

    // The course page shows the first grade, its first exercise open and the next one locked.
    ui::click(ui::findItem(QStringLiteral("navCourse")));
    ui::settle(300);
    ASSERT_EQ(ui::currentPage(), QStringLiteral("course"));
    EXPECT_EQ(ui::text(QStringLiteral("shownGradeTitle")), QStringLiteral("Grade 1"));
    QQuickItem* firstRow = ui::findItem(QStringLiteral("activity_Exercise: Beat Tapping 1"));
    QQuickItem* nextRow = ui::findItem(QStringLiteral("activity_Exercise: Note Tapping 1"));
    ASSERT_NE(firstRow, nullptr);
    ASSERT_NE(nextRow, nullptr);
    EXPECT_TRUE(firstRow->isEnabled());
    EXPECT_FALSE(nextRow->isEnabled());
    QmlFacadeCourseItem* next = ui::courseItem(QStringLiteral("Exercise: Note Tapping 1"));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->state(), QmlFacadeCourseItem::Locked);

    // Open the first exercise from the map and start its run.
    ui::click(firstRow);
    ui::settle(400);
    ASSERT_EQ(ui::currentPage(), QStringLiteral("activity"));
    QQuickItem* start = ui::findItem(QStringLiteral("startRunButton"));
    ASSERT_TRUE(ui::shown(start));
    ui::click(start);
    ASSERT_TRUE(ui::waitFor([] { return ui::findItem(QStringLiteral("imitationQuestion")) != nullptr; }, 5000));
    ui::settle(300);
    QObject* question = ui::find(QStringLiteral("imitationQuestion"));
    QObject* engine = ui::find(QStringLiteral("imitationEngine"));
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(question->property("usesKeyboard").toBool()) << "rhythm answers come from the keyboard by default";

    // The answer's written onsets.
    auto* answer = engine->property("answerScore").value<Score*>();
    ASSERT_NE(answer, nullptr);
    Tapper tapper;
    for (const NoteInfo& n : answer->noteInfoList())
        tapper.onsets << n.timeSegment.start;
    ASSERT_EQ(tapper.onsets.size(), 4);
    ASSERT_TRUE(QObject::connect(engine, SIGNAL(captureBegin()), &tapper, SLOT(onCaptureBegin())));
    ASSERT_TRUE(QObject::connect(engine, SIGNAL(userInputBegin()), &tapper, SLOT(onUserInputBegin())));

    // Start the question from the keyboard (the Start button has the focus) and tap along. A
    // sound device that gives up under load stops the question with a message; the learner (and
    // this test) starts it again.
    int attempts = 0;
    while (attempts < 5 && question->property("phase").toString() != QLatin1String("done")) {
        ++attempts;
        tapper.sentAt.clear();
        ui::key(Qt::Key_Return);
        ASSERT_TRUE(ui::waitFor([&] { return question->property("phase").toString() != QLatin1String("ready"); }, 5000));
        ASSERT_TRUE(ui::waitFor([&] {
            const QString phase = question->property("phase").toString();
            return phase == QLatin1String("done") || phase == QLatin1String("ready");
        },
                                120000))
            << "phase " << question->property("phase").toString().toStdString() << "\n"
            << ui::logLines().dump();
        if (question->property("phase").toString() == QLatin1String("ready")) {
            EXPECT_FALSE(question->property("deviceProblem").toString().isEmpty());
            std::printf("attempt %d: %s\n", attempts, qPrintable(question->property("deviceProblem").toString()));
        }
    }
    ASSERT_EQ(question->property("phase").toString(), QStringLiteral("done")) << ui::logLines().dump();
    EXPECT_TRUE(tapper.captureBegan);
    EXPECT_TRUE(tapper.cued) << "the \"now\" cue came";
    ASSERT_EQ(tapper.sentAt.size(), 4);

    // The mark and the per-note outcomes show; every tap was graded for its timing, none missed.
    const double outcome = question->property("outcome").toDouble();
    EXPECT_TRUE(ui::shown(ui::findItem(QStringLiteral("questionMark"))));
    EXPECT_EQ(ui::text(QStringLiteral("questionMark")), QString::number(std::lround(outcome * 100)) + " %");
    auto* outcomes = engine->property("outcomeModel").value<RoleItemModel*>();
    ASSERT_NE(outcomes, nullptr);
    ASSERT_EQ(outcomes->rowCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const int grade = outcomes->get(i).value(QStringLiteral("outcome")).toInt();
        std::printf("note %d: due at %.0f ms, Space sent at %lld ms, graded %d\n", i, tapper.onsets[i] * 1000,
                    static_cast<long long>(tapper.sentAt[i]), grade);
        EXPECT_TRUE(grade >= 1 && grade <= 5) << "note " << i << " graded " << grade << " (taps sent at "
                                              << tapper.sentAt[i] << " ms)";
    }
    EXPECT_GE(outcome, 0.6);
    ui::screenshot(QStringLiteral("imitation-graded"));

    // Finish the run: the run's mark shows.
    ui::click(ui::findItem(QStringLiteral("imitationPrimaryButton")));
    ASSERT_TRUE(ui::waitFor([] { return ui::shown(ui::findItem(QStringLiteral("runMark"))); }, 5000));
    EXPECT_EQ(ui::text(QStringLiteral("runMark")), QString::number(std::lround(outcome * 100)) + " %");
    ui::screenshot(QStringLiteral("exercise-result"));

    // The store holds the answer (one per tag of the question) and the mark.
    const QStringList answers = query(QStringLiteral("SELECT variant, correctness FROM answers"));
    ASSERT_EQ(answers.size(), 1) << answers.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(answers[0].section(QLatin1Char('|'), 0, 0), QStringLiteral("grade_1/rhythm/tapping@2/4"));
    EXPECT_NEAR(answers[0].section(QLatin1Char('|'), 1, 1).toDouble(), outcome, 1e-9);
    const QStringList marks = query(QStringLiteral("SELECT path, mark FROM marks"));
    ASSERT_EQ(marks.size(), 1) << marks.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(marks[0].section(QLatin1Char('|'), 0, 0), QStringLiteral("grade_1/rhythm/tapping"));
    EXPECT_NEAR(marks[0].section(QLatin1Char('|'), 1, 1).toDouble(), outcome, 1e-9);

    // The exercise is completed and the next one is open, in the facade, the store and the map.
    EXPECT_EQ(ui::courseItem(QStringLiteral("Exercise: Beat Tapping 1"))->state(), QmlFacadeCourseItem::Completed);
    EXPECT_EQ(next->state(), QmlFacadeCourseItem::Unlocked);
    EXPECT_EQ(query(QStringLiteral("SELECT state FROM element_state WHERE path = 'grade_1/rhythm/tapping_again'")),
              QStringList{QStringLiteral("UNLOCKED")});
    ui::key(Qt::Key_1, Qt::ControlModifier);
    ui::settle(300);
    EXPECT_TRUE(ui::findItem(QStringLiteral("activity_Exercise: Note Tapping 1"))->isEnabled());
    ui::showPage(QStringLiteral("activity"));
    // Continue goes on to it.
    ui::click(ui::findItem(QStringLiteral("continueButton")));
    ui::settle(400);
    EXPECT_EQ(QmlFacadeCourse::instance()->currentActivity(), next);

    // The statistics show the new rating.
    const QStringList ratings = query(QStringLiteral("SELECT rating FROM ratings ORDER BY id"));
    ASSERT_FALSE(ratings.isEmpty());
    ui::key(Qt::Key_3, Qt::ControlModifier);
    ui::settle(500);
    ASSERT_EQ(ui::currentPage(), QStringLiteral("statistics"));
    EXPECT_EQ(ui::text(QStringLiteral("currentRating")), QStringLiteral("Rating: ") + ratings.last());
    EXPECT_EQ(ui::find(QStringLiteral("statisticsPage"))->property("ratingPoints").toInt(), ratings.size() + 1);
    ui::screenshot(QStringLiteral("statistics-after"));

    // A setting changed from the keyboard is stored at once...
    ui::key(Qt::Key_4, Qt::ControlModifier);
    ui::settle(400);
    QQuickItem* volume = ui::findItem(QStringLiteral("volumeSlider"));
    ASSERT_NE(volume, nullptr);
    const double before = volume->property("value").toDouble();
    volume->forceActiveFocus();
    ui::key(Qt::Key_Left);
    ui::settle(200);
    const double after = volume->property("value").toDouble();
    EXPECT_NEAR(after, before - 0.05, 1e-6);
    EXPECT_EQ(query(QStringLiteral("SELECT value FROM settings WHERE name = 'output_volume'")),
              QStringList{QString::number(after)});

    // ...and is still there when the program starts again on the same data.
    // The first program hands its data directory over as a restart does; it only waits from here.
    edufrmwk::FrameworkManager::instance()->releaseDataDirectory();
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kSecondRun), QString::number(after));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(programPath, {QStringLiteral("--gtest_filter=EndToEnd.SecondStart")});
    ASSERT_TRUE(second.waitForStarted(10000));
    // Keep this window's event loop going while the second program runs.
    ASSERT_TRUE(ui::waitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
    const QByteArray out = second.readAll();
    EXPECT_EQ(second.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

TEST_F(EndToEnd, SecondStart)
{
    if (!qEnvironmentVariableIsSet(kSecondRun))
        GTEST_SKIP() << "started by ALearnersFirstExercise on its data";
    const double volume = qEnvironmentVariable(kSecondRun).toDouble();
    // Progress survived: the second exercise is current and opens at start.
    QmlFacadeCourseItem* current = QmlFacadeCourse::instance()->currentActivity();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->name(), QStringLiteral("Exercise: Note Tapping 1"));
    EXPECT_EQ(ui::courseItem(QStringLiteral("Exercise: Beat Tapping 1"))->state(), QmlFacadeCourseItem::Completed);
    // The setting shows on the settings page as it was left.
    ui::key(Qt::Key_4, Qt::ControlModifier);
    ui::settle(400);
    QQuickItem* slider = ui::findItem(QStringLiteral("volumeSlider"));
    ASSERT_NE(slider, nullptr);
    EXPECT_NEAR(slider->property("value").toDouble(), volume, 1e-6);
}

} // namespace

int main(int argc, char** argv)
{
    programPath = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    ui::RunOptions options;
    // The second start uses the first one's data directory.
    options.freshDataHome = !qEnvironmentVariableIsSet(kSecondRun);
    // Each run is its own instance: the single-instance key includes the data directory's name.
    options.instanceKey = [] {
        return QStringLiteral(TONWICK_APP_NAME) + QFileInfo(dataHome()).fileName() + QString::number(QCoreApplication::applicationPid());
    };
    return ui::runTests(argc, argv, options);
}

#include "EndToEndTest.moc"
