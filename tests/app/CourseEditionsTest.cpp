// The real course (qml/content) in every edition: the trimming of start-up, the practice items each
// edition keeps, and a learner who completes every activity in course order from the first lesson
// to the closing page.
#include "app/Tonwick.h"
#include "framework/Database.h"
#include "framework/ElementState.h"
#include "framework/FrameworkModel.h"
#include "framework/StatisticsEngine.h"
#include "framework/UserSession.h"
#include "lms/LmsElement.h"
#include "lms/LmsPlugins.h"

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace edufrmwk;

namespace {

// The course is read in place from the source tree by every test, and the plugins load from its
// lms subfolder.
const QString kContent = QStringLiteral(TONWICK_SOURCE_ROOT "/qml/content");

// One test parameter: the edition code handed to trimToEdition and the inclusive range of grade
// numbers the trimmed course must keep. For example, 6 to 9 expects Grade 6 through Grade 9 and
// then Finale.
struct Edition {
    const char* sku;
    int firstGrade; // display number of the first grade kept
    int lastGrade;
};

// Depth-first pre-order, in which each element comes before its children and siblings keep list
// order. This is the course order the walk test compares against; only module elements are
// descended into.
void preOrder(LmsElement* e, QList<LmsElement*>& out)
{
    out << e;
    if (auto* m = qobject_cast<LmsModuleElement*>(e))
        for (LmsElement* c : m->getElementList())
            preOrder(c, out);
}

// Filters the pre-order list down to activities while keeping that order.
QList<LmsActivityElement*> activities(LmsCourse* course)
{
    QList<LmsElement*> all;
    preOrder(course, all);
    QList<LmsActivityElement*> out;
    for (LmsElement* e : all)
        if (auto* a = qobject_cast<LmsActivityElement*>(e))
            out << a;
    return out;
}

class CourseEditions : public ::testing::TestWithParam<Edition> {
protected:
    // Plugins load once for the whole suite, before the first SetUp loads a course.
    static void SetUpTestSuite() { LmsPlugins::load(kContent + QStringLiteral("/lms")); }
    void SetUp() override
    {
        // Each test gets a freshly loaded course, so trimming for one edition never carries into
        // the next parameter. A load result other than 0 ends the test before trimming.
        course = std::make_unique<LmsCourse>();
        ASSERT_EQ(course->load(kContent, false), 0) << "the course does not load";
        Tonwick::trimToEdition(course.get(), QString::fromLatin1(GetParam().sku));
    }
    std::unique_ptr<LmsCourse> course;
};

TEST_P(CourseEditions, KeepsItsGradesAndTheClosingPage)
{
    QStringList names;
    for (LmsElement* e : course->getElementList())
        names << e->getName();
    QStringList expected;
    for (int g = GetParam().firstGrade; g <= GetParam().lastGrade; ++g)
        expected << QStringLiteral("Grade %1").arg(g);
    expected << QStringLiteral("Finale");
    EXPECT_EQ(names, expected);

    // Every association still points into this edition's course.
    QSet<LmsElement*> kept;
    // The set holds every element still reachable after trimming. An association whose source went
    // out with a dropped grade therefore fails the contains check.
    QList<LmsElement*> all;
    preOrder(course.get(), all);
    for (LmsElement* e : all)
        kept.insert(e);
    for (LmsActivityElement* a : activities(course.get()))
        if (auto* qa = qobject_cast<LmsQuestionActivity*>(a))
            for (LmsQuestionAssociation* as : qa->associations()) {
                ASSERT_NE(as->source(), nullptr) << getCleanPath(a).toStdString();
                EXPECT_TRUE(kept.contains(as->source())) << getCleanPath(a).toStdString();
            }
}

TEST_P(CourseEditions, EveryPracticeItemInAtLeastTwoGrades)
{
    static const QStringList items = {
        "Beat Tapping", "Note Tapping", "Rhythm Tapping", "Rhythm Imitation", "Meter Recognition",
        "Pitch Comparison", "Pitch Singing", "Motion Recognition", "Scale Recognition", "Scale Singing",
        "Interval Recognition", "Interval Singing", "Harmonic Intervals", "Sight Singing", "Melody Imitation",
        "Arpeggio Singing", "Chord Recognition", "Inversion Recognition", "Cadence Recognition", "Chord Progressions"};
    // Matches names of the form "Exercise: <item> <digit>" and captures the item. The grade is
    // read as the activity's grandparent, so exercises must sit two levels below their grade.
    static const QRegularExpression name(QStringLiteral("^Exercise:\\s+(.+)\\s+\\d$"));
    QMap<QString, QSet<QString>> grades;
    for (LmsActivityElement* a : activities(course.get())) {
        const QRegularExpressionMatch m = name.match(a->getName());
        if (m.hasMatch())
            grades[m.captured(1)].insert(a->getParent()->getParent()->getName());
    }
    // QMap::value gives an empty set for an item never matched, so an item absent from the edition
    // fails with size 0.
    for (const QString& item : items)
        EXPECT_GE(grades.value(item).size(), 2) << item.toStdString() << " in " << GetParam().sku;
}

TEST_P(CourseEditions, LearnerWalksFromTheFirstLessonToTheClosingPage)
{
    // Hundreds of durable state writes: keep the store in memory-backed storage when there is one.
    QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/tonwick-editions-XXXXXX")
                                                                : QDir::tempPath() + QStringLiteral("/tonwick-editions-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    Database db;
    ASSERT_EQ(db.initialize(dir.filePath(QStringLiteral("learner.db"))), RC_OK);
    auto records = attachElementStates(course.get());
    FrameworkModel model(&db);
    StatisticsEngine stats;
    stats.set(&db);
    model.setStatisticsEngine(&stats);
    model.setCourse(course.get());
    std::unique_ptr<UserInfo> info;
    ASSERT_EQ(db.getUser(QStringLiteral("user"), info), RC_OK);
    UserSession session(std::move(info));
    model.setUserSession(&session);

    LmsActivityElement* current = model.getCurrentActivity();
    ASSERT_NE(current, nullptr);
    // A new learner starts at the rhythm lesson of the edition's first grade, for example
    // grade_6/rhythm/lesson when the edition begins at grade 6.
    EXPECT_EQ(getCleanPath(current), QStringLiteral("grade_%1/rhythm/lesson").arg(GetParam().firstGrade));

    // Completing each activity in turn leads through the whole edition in course order.
    const QList<LmsActivityElement*> expected = activities(course.get());
    QList<LmsActivityElement*> visited;
    // The guard allows at most one step more than there are activities, so a cycle in the
    // next-activity chain ends the loop and the size check below fails.
    for (int guard = 0; guard <= expected.size(); ++guard) {
        visited << current;
        model.setElementState(current, StateCompleted);
        // The closing page is named "#endofcourse#". Reaching it ends the walk before a next
        // activity is asked for, since none follows it.
        if (current->getName() == QLatin1String("#endofcourse#"))
            break;
        LmsActivityElement* next = model.getNextActivity(current);
        ASSERT_NE(next, nullptr);
        model.setCurrentActivity(next);
        current = next;
    }
    // Same count and the same paths step by step means every activity was visited once, in
    // pre-order.
    ASSERT_EQ(visited.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(getCleanPath(visited.at(i)), getCleanPath(expected.at(i))) << "step " << i;
    // Exams completed their grades; the closing page completed the course.
    for (LmsElement* grade : course->getElementList())
        EXPECT_EQ(model.getState(grade), StateCompleted) << grade->getName().toStdString();
    EXPECT_EQ(model.getState(course.get()), StateCompleted);
}

// The edition code becomes the test name suffix, so each failure names its edition.
INSTANTIATE_TEST_SUITE_P(Editions, CourseEditions,
                         ::testing::Values(Edition{"QTRv1", 1, 5}, Edition{"QTRv2", 6, 9}, Edition{"EDU", 1, 9},
                                           Edition{"VL", 1, 9}),
                         [](const ::testing::TestParamInfo<Edition>& info) { return std::string(info.param.sku); });

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    // The loader announces every directory at debug level; keep the test output to the point.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        // Debug messages are dropped; every other message is printed to stderr as plain text.
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(message));
    });
    return RUN_ALL_TESTS();
}
