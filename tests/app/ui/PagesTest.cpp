// A run through every page of the real program with the full course, at the minimum window size:
// each page shows, renders something, and the UI engine logs no warning (an unresolved property,
// a failed binding, a missing file). A screenshot of each page goes to docs/images.
#include "UiHarness.h"
#include "facades/QmlFacadeCourse.h"

#include <QQmlComponent>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

const QSize kMinimum(940, 630);

// Opens an activity the way the course map does.
void openActivity(const QString& name)
{
    QmlFacadeCourseItem* item = ui::courseItem(name);
    ASSERT_NE(item, nullptr) << name.toStdString();
    ui::openActivity(item);
    ASSERT_EQ(ui::currentPage(), QStringLiteral("activity"));
    ASSERT_EQ(QmlFacadeCourse::instance()->currentActivity(), item);
}

class Pages : public ui::WindowTest {
protected:
    static void SetUpTestSuite() { start(ui::Suite(kMinimum)); }
    // Shows `page`, checks it is the one on screen and saves its picture.
    static void visit(const QString& page, const QString& objectName, const QString& shot)
    {
        ui::showPage(page);
        EXPECT_EQ(ui::currentPage(), page);
        QQuickItem* item = ui::findItem(objectName);
        ASSERT_NE(item, nullptr) << objectName.toStdString();
        EXPECT_TRUE(ui::shown(item)) << objectName.toStdString();
        const QImage image = ui::screenshot(shot);
        EXPECT_EQ(image.size(), kMinimum);
        EXPECT_GT(ui::colourCount(image), 8) << shot.toStdString() << " looks blank";
    }
};

TEST_F(Pages, StartsAtTheCurrentActivity)
{
    // A fresh learner's current activity is the first lesson of the first grade.
    EXPECT_EQ(ui::currentPage(), QStringLiteral("activity"));
    QQuickItem* lesson = ui::findItem(QStringLiteral("learningPage"));
    ASSERT_NE(lesson, nullptr);
    EXPECT_TRUE(ui::shown(lesson));
    EXPECT_FALSE(ui::text(QStringLiteral("lessonText")).isEmpty());
    ui::screenshot(QStringLiteral("lesson"));
}

TEST_F(Pages, CourseMapShowsTheFirstGrade)
{
    visit(QStringLiteral("course"), QStringLiteral("courseMapPage"), QStringLiteral("course-map"));
    const QString first = QmlFacadeCourse::instance()->rootItem()->child(0)->name();
    EXPECT_EQ(ui::text(QStringLiteral("shownGradeTitle")), first);
    // The first lesson is current, the exercise after it locked.
    QQuickItem* lessonRow = nullptr;
    QmlFacadeCourseItem* lesson = QmlFacadeCourse::instance()->currentActivity();
    ASSERT_NE(lesson, nullptr);
    lessonRow = ui::findItem(QStringLiteral("activity_") + lesson->name());
    ASSERT_NE(lessonRow, nullptr);
    EXPECT_TRUE(lessonRow->isEnabled());
    QmlFacadeCourseItem* next = lesson->parentItem()->child(1);
    QQuickItem* nextRow = ui::findItem(QStringLiteral("activity_") + next->name());
    ASSERT_NE(nextRow, nullptr);
    EXPECT_FALSE(nextRow->isEnabled()) << "a locked activity cannot be opened";
}

TEST_F(Pages, KeyboardSwitchesPages)
{
    struct Case {
        Qt::Key key;
        const char* page;
    };
    const Case cases[] = {{Qt::Key_3, "statistics"}, {Qt::Key_2, "practice"}, {Qt::Key_4, "settings"}, {Qt::Key_1, "course"}};
    for (const Case& c : cases) {
        ui::key(c.key, Qt::ControlModifier);
        ui::settle(200);
        EXPECT_EQ(ui::currentPage(), QLatin1String(c.page));
    }
    ui::key(Qt::Key_F1);
    ui::settle(200);
    EXPECT_EQ(ui::currentPage(), QStringLiteral("help"));
}

// Tab reaches the course map's "Continue" and Enter opens the current activity: no mouse needed.
TEST_F(Pages, KeyboardAloneOpensTheCurrentActivity)
{
    ui::showPage(QStringLiteral("course"));
    Tonwick* w = Tonwick::instance();
    bool reached = false;
    for (int i = 0; i < 40 && !reached; ++i) {
        ui::key(Qt::Key_Tab);
        ui::settle(30);
        reached = w->activeFocusItem() && w->activeFocusItem()->objectName() == QLatin1String("continueCourseButton");
    }
    ASSERT_TRUE(reached) << "Tab never reached the course map's Continue button";
    ui::key(Qt::Key_Return);
    ui::settle(400);
    EXPECT_EQ(ui::currentPage(), QStringLiteral("activity"));
}

// Switching between the main pages only shows pages built in the background after start-up. The
// figure is printed; the bound here is a generous sanity check (the target lives in the benchmark).
TEST_F(Pages, SwitchingShowsPagesAtOnce)
{
    Tonwick* w = Tonwick::instance();
    qint64 worst = 0;
    for (int round = 0; round < 2; ++round) {
        for (const char* page : {"practice", "statistics", "settings", "course"}) {
            bool swapped = false;
            const QMetaObject::Connection c = QObject::connect(w, &QQuickWindow::frameSwapped, [&] { swapped = true; });
            QElapsedTimer t;
            t.start();
            QMetaObject::invokeMethod(ui::rootItem(), "show", Q_ARG(QVariant, QString::fromLatin1(page)));
            w->update();
            ASSERT_TRUE(ui::waitFor([&] { return swapped; }, 5000)) << page;
            worst = std::max(worst, t.elapsed());
            std::printf("  show %s: %lld ms\n", page, static_cast<long long>(t.elapsed()));
            QObject::disconnect(c);
            ui::settle(100);
        }
    }
    std::printf("slowest switch between main pages: %lld ms\n", static_cast<long long>(worst));
    EXPECT_LT(worst, 1000);
}

TEST_F(Pages, MainPages)
{
    visit(QStringLiteral("practice"), QStringLiteral("practicePage"), QStringLiteral("practice"));
    visit(QStringLiteral("statistics"), QStringLiteral("statisticsPage"), QStringLiteral("statistics"));
    EXPECT_EQ(ui::text(QStringLiteral("currentRating")), QStringLiteral("Rating: 0"));
    visit(QStringLiteral("settings"), QStringLiteral("settingsPage"), QStringLiteral("settings"));
    visit(QStringLiteral("calibration"), QStringLiteral("calibrationPage"), QStringLiteral("calibration"));
    visit(QStringLiteral("help"), QStringLiteral("helpPage"), QStringLiteral("help"));
    visit(QStringLiteral("about"), QStringLiteral("aboutPage"), QStringLiteral("about"));
    QQuickItem* splash = ui::findItem(QStringLiteral("splashImage"));
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->property("status").toInt(), 1) << "the splash picture did not load";
}

// The microphone check on a silent microphone (the headless environment's "mic" with nothing
// played into it): calibrating fails with the calibrator's reason on the page, and the stored
// setting stays "not calibrated".
TEST_F(Pages, CalibrationOfASilentMicrophoneSaysWhy)
{
    ui::showPage(QStringLiteral("calibration"));
    QQuickItem* calibrate = ui::findItem(QStringLiteral("calibrateButton"));
    ASSERT_TRUE(ui::shown(calibrate));
    ui::click(calibrate);
    ui::settle(200);
    EXPECT_FALSE(calibrate->isEnabled()) << "one calibration at a time";
    ASSERT_TRUE(ui::waitFor([calibrate] { return calibrate->isEnabled(); }, 15000));
    ui::settle(200);
    EXPECT_TRUE(ui::text(QStringLiteral("calibrationResult")).contains(QStringLiteral("Could not detect your input")))
        << ui::text(QStringLiteral("calibrationResult")).toStdString();
    ui::showPage(QStringLiteral("settings"));
    EXPECT_TRUE(ui::text(QStringLiteral("calibrationState")).startsWith(QStringLiteral("Not calibrated")));
}

TEST_F(Pages, SignIn)
{
    // The classroom edition's first page, shown here over the main page.
    QQmlEngine* engine = Tonwick::instance()->engine();
    QQmlComponent component(engine, QUrl::fromLocalFile(QStringLiteral(TONWICK_SOURCE_ROOT "/qml/Tonwick/Ui/SignInPage.qml")));
    QObject* object = component.create(engine->rootContext());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    auto* page = qobject_cast<QQuickItem*>(object);
    auto* overlay = new QQuickItem(ui::rootItem());
    // Below the header, as the classroom edition shows it.
    overlay->setY(58);
    overlay->setSize(QSizeF(ui::rootItem()->width(), ui::rootItem()->height() - 58));
    overlay->setZ(100);
    QQmlEngine::setObjectOwnership(overlay, QQmlEngine::CppOwnership);
    auto* backdrop = qobject_cast<QQuickItem*>(ui::find(QStringLiteral("mainPage")));
    ASSERT_NE(backdrop, nullptr);
    page->setParentItem(overlay);
    page->setSize(overlay->size());
    // An opaque background like the main page's.
    QQmlComponent bg(engine);
    bg.setData("import QtQuick 2.15; import Tonwick.Ui 1.0; Rectangle { anchors.fill: parent; color: Theme.background }", QUrl());
    auto* background = qobject_cast<QQuickItem*>(bg.create(engine->rootContext()));
    ASSERT_NE(background, nullptr) << bg.errorString().toStdString();
    background->setParentItem(overlay);
    background->setZ(-1);
    ui::settle(200);
    EXPECT_TRUE(ui::findItem(QStringLiteral("signInButton")) != nullptr);
    ui::screenshot(QStringLiteral("sign-in"));
    delete page;
    delete background;
    delete overlay;
}

TEST_F(Pages, ActivityPages)
{
    struct Case {
        const char* activity;
        const char* pageName;
        const char* shot;
    };
    const Case cases[] = {
        {"Exercise: Beat Tapping 6", "exercisePage", "exercise"},
        {"Rhythm Quiz", "quizPage", "quiz"},
        {"Grade 6 Exam", "examPage", "exam"},
    };
    for (const Case& c : cases) {
        openActivity(QString::fromLatin1(c.activity));
        QQuickItem* page = ui::findItem(QString::fromLatin1(c.pageName));
        ASSERT_NE(page, nullptr) << c.pageName;
        EXPECT_TRUE(ui::shown(page)) << c.pageName;
        EXPECT_TRUE(ui::shown(ui::findItem(QStringLiteral("startRunButton")))) << c.pageName;
        ui::screenshot(QString::fromLatin1(c.shot));
    }
}

TEST_F(Pages, ImitationQuestion)
{
    openActivity(QStringLiteral("Exercise: Beat Tapping 6"));
    // Enter starts the run: the Start button has the focus.
    ui::key(Qt::Key_Return);
    ASSERT_TRUE(ui::waitFor([] { return ui::findItem(QStringLiteral("imitationQuestion")) != nullptr; }, 5000));
    ui::settle(300);
    EXPECT_EQ(ui::text(QStringLiteral("questionCounter")), QStringLiteral("Question 1 of 8"));
    // Enter again starts the question: it plays, the controls wait, Escape stops it.
    ui::key(Qt::Key_Return);
    ASSERT_TRUE(ui::waitFor([] { return ui::find(QStringLiteral("imitationQuestion"))->property("phase") == QStringLiteral("listen"); }, 3000));
    ui::settle(1500);
    EXPECT_TRUE(ui::shown(ui::findItem(QStringLiteral("busyNotice")))) << "the interaction lock shows why controls wait";
    EXPECT_FALSE(ui::findItem(QStringLiteral("navStatistics"))->isEnabled()) << "navigation waits while a question runs";
    ui::screenshot(QStringLiteral("imitation"));
    ui::key(Qt::Key_Escape);
    ASSERT_TRUE(ui::waitFor([] { return ui::find(QStringLiteral("imitationQuestion"))->property("phase") == QStringLiteral("ready"); }, 3000));
    ui::settle(300);
    EXPECT_TRUE(ui::findItem(QStringLiteral("navStatistics"))->isEnabled());
}

TEST_F(Pages, RecognitionQuestion)
{
    openActivity(QStringLiteral("Exercise: Meter Recognition 6"));
    ui::key(Qt::Key_Return);
    ASSERT_TRUE(ui::waitFor([] { return ui::findItem(QStringLiteral("recognitionQuestion")) != nullptr; }, 5000));
    QObject* question = ui::find(QStringLiteral("recognitionQuestion"));
    const QVariantMap map = question->property("question").toMap();
    const QStringList choices = map.value(QStringLiteral("choices")).toStringList();
    ASSERT_GE(choices.size(), 2);
    // Pick a wrong choice by its digit: the feedback names the right one.
    int wrong = 0;
    while (choices[wrong] == map.value(QStringLiteral("answer")).toString())
        ++wrong;
    ui::key(Qt::Key(Qt::Key_1 + wrong));
    ui::settle(300);
    EXPECT_EQ(question->property("chosen").toString(), choices[wrong]);
    EXPECT_TRUE(ui::text(QStringLiteral("feedbackText")).contains(map.value(QStringLiteral("answer")).toString()));
    ui::screenshot(QStringLiteral("recognition"));
}

// Last: a lesson's Continue completes it and opens the next activity; "reset all progress" asks
// first, and Yes starts the course again.
TEST_F(Pages, LessonContinuesAndResetStartsAgain)
{
    QmlFacadeCourse* course = QmlFacadeCourse::instance();
    QmlFacadeCourseItem* lesson = course->rootItem()->child(0)->child(0)->child(0);
    QmlFacadeCourseItem* exercise = lesson->parentItem()->child(1);
    openActivity(lesson->name());
    ui::click(ui::findItem(QStringLiteral("continueButton")));
    ui::settle(500);
    EXPECT_EQ(lesson->state(), QmlFacadeCourseItem::Completed);
    EXPECT_EQ(course->currentActivity(), exercise);
    EXPECT_TRUE(ui::shown(ui::findItem(QStringLiteral("exercisePage"))));

    ui::showPage(QStringLiteral("course"));
    QQuickItem* reset = ui::findItem(QStringLiteral("resetProgressButton"));
    ASSERT_NE(reset, nullptr);
    QObject* dialog = ui::find(QStringLiteral("resetDialog"));
    ASSERT_NE(dialog, nullptr);
    // Escape declines.
    ui::click(reset);
    ui::settle(400);
    EXPECT_TRUE(dialog->property("visible").toBool());
    ui::screenshot(QStringLiteral("reset-confirmation"));
    ui::key(Qt::Key_Escape);
    ui::settle(400);
    EXPECT_FALSE(dialog->property("visible").toBool());
    EXPECT_EQ(lesson->state(), QmlFacadeCourseItem::Completed);
    // Yes resets.
    ui::click(reset);
    ui::settle(400);
    QMetaObject::invokeMethod(dialog, "accept");
    ui::settle(500);
    EXPECT_NE(lesson->state(), QmlFacadeCourseItem::Completed);
    EXPECT_EQ(exercise->state(), QmlFacadeCourseItem::Locked);
    EXPECT_EQ(course->currentActivity(), lesson);
}

} // namespace

int main(int argc, char** argv) { return ui::runTests(argc, argv); }
