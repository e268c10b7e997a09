/*
 * Tests for the course element tree: how elements join a parent module when constructed, how the
 * dirty flag and the change signals travel up and down, how children are removed and destroyed,
 * and how paths, titles and lookups come from each element's display name and ordered directory
 * name. Most tests build the small Tree fixture and first clear the course's modified flag, so
 * that the noise from construction is not counted, and then check one behaviour. The free
 * functions getCleanPath, findElementByCleanPath, getTitle, stateFromString and stateToString are
 * tested next to the member API.
 */
#include "lms/LmsElement.h"

#include "LmsTestSupport.h"

#include <memory>

namespace {

// Course / Grade 1 / Rhythm / Beat Tapping, plus a second grade with one learning page.
struct Tree {
    // Fields are initialised in declaration order, so the course exists before any module takes
    // course.get() as its parent. The raw pointers are never deleted here: each is destroyed with
    // its parent when the unique_ptr frees the course.
    std::unique_ptr<LmsCourse> course = std::make_unique<LmsCourse>();
    // The order prefixes 00, 01, 02 and 04 are what getCleanPath removes, giving
    // grade_1/rhythm/beat_tapping and grade_2/12_bar_blues.
    LmsModuleElement* grade = new LmsModuleElement("Grade 1", "00_grade_1", course.get());
    LmsModuleElement* subject = new LmsModuleElement("Rhythm", "01_rhythm", grade);
    LmsExerciseActivity* activity = new LmsExerciseActivity("Beat Tapping", "02_beat_tapping", subject);
    LmsModuleElement* grade2 = new LmsModuleElement("Grade 2", "01_grade_2", course.get());
    LmsLearningActivity* page = new LmsLearningActivity("Blues", "04_12_bar_blues", grade2);
};

} // namespace

TEST(LmsElement, ConstructionJoinsTheParentAndNotifiesUpwards)
{
    LmsCourse course;
    auto* grade = new LmsModuleElement("Grade 1", "00_grade_1", &course);
    // Constructing the grade has already dirtied the course. Clearing it here means courseModified
    // counts only the change caused by the two activities below.
    course.setModified(false);

    int gradeChanged = 0, courseModified = 0;
    QVector<int> gradeIndices, courseIndices;
    // The handlers are connected after the grade exists, so only the two activity constructions
    // that follow are counted.
    QObject::connect(grade, &LmsElement::changed, [&] { ++gradeChanged; });
    QObject::connect(grade, &LmsModuleElement::elementChanged, [&](int i) { gradeIndices << i; });
    QObject::connect(&course, &LmsModuleElement::elementChanged, [&](int i) { courseIndices << i; });
    QObject::connect(&course, &LmsCourse::modified, [&] { ++courseModified; });

    new LmsLearningActivity("A", "00_a", grade);
    auto* b = new LmsLearningActivity("B", "01_b", grade);

    EXPECT_EQ(b->getParent(), grade);
    EXPECT_EQ(grade->getElementList().size(), 2);
    EXPECT_EQ(grade->indexOf(b), 1);
    EXPECT_TRUE(grade->hasChildren());
    EXPECT_FALSE(b->hasChildren());
    // The grade itself changed twice; the course heard which of its children changed.
    EXPECT_EQ(gradeChanged, 2);
    EXPECT_TRUE(gradeIndices.isEmpty());
    // The index the course reports is 0, the grade's own position in the course, once for each
    // child added.
    EXPECT_EQ(courseIndices, (QVector<int>{0, 0}));
    // Dirty up to the root; the course reports the change of its flag once.
    EXPECT_TRUE(grade->isModified());
    // A newly constructed child stays clean; only its ancestors are marked.
    EXPECT_FALSE(b->isModified());
    EXPECT_TRUE(course.isModified());
    // Two child additions give one modified signal, because the course's flag goes from false to
    // true only once.
    EXPECT_EQ(courseModified, 1);
}

TEST(LmsElement, DirtyFlagPropagatesUpWhenSetAndDownWhenCleared)
{
    Tree t;
    // Clearing at the root also clears every descendant, as the loop checks, so the test starts
    // from an all-clean tree.
    t.course->setModified(false);
    for (LmsElement* e : {static_cast<LmsElement*>(t.course.get()), static_cast<LmsElement*>(t.grade),
                          static_cast<LmsElement*>(t.subject), static_cast<LmsElement*>(t.activity)})
        EXPECT_FALSE(e->isModified()) << e->getName().toStdString();

    t.activity->setModified(true);
    EXPECT_TRUE(t.subject->isModified());
    EXPECT_TRUE(t.grade->isModified());
    EXPECT_TRUE(t.course->isModified());
    // Marking follows only the chain of ancestors, so the sibling branch under grade2 stays clean.
    EXPECT_FALSE(t.grade2->isModified());

    // Clearing a module clears below it, not above.
    t.subject->setModified(false);
    EXPECT_FALSE(t.activity->isModified());
    EXPECT_TRUE(t.grade->isModified());

    // Clearing an already clean module does not reach its children.
    t.activity->setModified(true);
    t.subject->setModified(false);
    t.subject->setModified(false);
    EXPECT_FALSE(t.activity->isModified());

    // The grade is still dirty from the second marking of the activity; clearing the course
    // reaches it.
    t.course->setModified(false);
    EXPECT_FALSE(t.grade->isModified());
}

TEST(LmsElement, SettersNotifyOnlyOnRealChanges)
{
    Tree t;
    t.course->setModified(false);
    // subjectIndex starts at -2 so that a missing emission can be told apart from any real index,
    // including -1.
    int activityChanged = 0, subjectIndex = -2;
    QObject::connect(t.activity, &LmsElement::changed, [&] { ++activityChanged; });
    QObject::connect(t.subject, &LmsModuleElement::elementChanged, [&](int i) { subjectIndex = i; });

    t.activity->setIntroText("Tap along");
    EXPECT_EQ(activityChanged, 1);
    // The subject reports index 0, the activity's position in its element list.
    EXPECT_EQ(subjectIndex, 0);
    EXPECT_TRUE(t.course->isModified());
    t.activity->setIntroText("Tap along");
    // Setting the same text a second time emits nothing, so the count stays at 1.
    EXPECT_EQ(activityChanged, 1);
    t.activity->setIntroGraphic("common:pictures/a.png");
    t.activity->setIntroGraphic("common:pictures/a.png");
    // The graphic setter follows the same rule: two identical calls add only one emission.
    EXPECT_EQ(activityChanged, 2);
    EXPECT_EQ(t.activity->getIntroGraphic(), "common:pictures/a.png");

    // Icons only emit changed(); they do not dirty the tree.
    t.course->setModified(false);
    int gradeChanged = 0;
    QObject::connect(t.grade, &LmsElement::changed, [&] { ++gradeChanged; });
    t.grade->setEnabledIcon("_enabled_icon.png");
    t.grade->setDisabledIcon("_disabled_icon.png");
    EXPECT_EQ(gradeChanged, 2);
    EXPECT_FALSE(t.grade->isModified());
}

TEST(LmsElement, ChildrenAreDestroyedWithTheirModuleAndRemovalIsBounded)
{
    QVector<QString> destroyed; // outlives the course, whose children report into it
    LmsCourse course;
    for (int i = 0; i < 6; ++i) {
        // The directory names are 00_m to 05_m, from the zero-padded arg(i, 2, 10, '0').
        auto* m = new LmsModuleElement(QString("M%1").arg(i), QString("%1_m").arg(i, 2, 10, QChar('0')), &course);
        auto* leaf = new LmsLearningActivity(QString("L%1").arg(i), "00_leaf", m);
        QObject::connect(leaf, &QObject::destroyed, [&destroyed, i] { destroyed << QString("L%1").arg(i); });
    }
    // Past the end is clamped rather than crashing.
    EXPECT_EQ(course.removeElements(5, 4), 1);
    EXPECT_EQ(course.getElementList().size(), 5);
    EXPECT_EQ(destroyed, QVector<QString>{"L5"});
    // Removing two from the front deletes M0 and M1, so M2 comes first.
    EXPECT_EQ(course.removeElements(0, 2), 2);
    EXPECT_EQ(course.getElementList().first()->getName(), "M2");
    // A negative start with a count of zero removes nothing and returns 0.
    EXPECT_EQ(course.removeElements(-3, 0), 0);

    // Deleting an element directly takes it out of its parent's list.
    delete course.getElementList().first();
    // Six modules, minus one, minus two, minus the deleted M2, leaves 2, with M3 first.
    EXPECT_EQ(course.getElementList().size(), 2);
    EXPECT_EQ(course.getElementList().first()->getName(), "M3");
}

TEST(LmsElement, CleanPathRemovesOneOrderPrefixPerDirectory)
{
    struct Case {
        QStringList dirs;
        QString clean;
    };
    // Each case lists directory names from the top down. The last name becomes a learning activity
    // and the others become nested modules.
    const Case cases[] = {
        {{"00_grade_1", "01_rhythm", "02_beat_tapping"}, "grade_1/rhythm/beat_tapping"},
        {{"01_grade_2", "04_12_bar_blues"}, "grade_2/12_bar_blues"},
        {{"04_12_bar_blues"}, "12_bar_blues"},
        {{"00_a", "_b"}, "a/b"},          // an empty digit run still goes
        {{"07_x_1_2", "3_y"}, "x_1_2/y"}, // later digits and underscores stay
        {{"00_grade_1\\01_rhythm\\02_beat_tapping"}, "grade_1/rhythm/beat_tapping"},
    };
    for (const Case& c : cases) {
        LmsCourse course;
        LmsModuleElement* parent = &course;
        LmsElement* last = nullptr;
        for (int i = 0; i < c.dirs.size(); ++i) {
            // Every name except the last becomes a module and the next parent; the chained
            // assignment updates parent and last together.
            if (i + 1 < c.dirs.size())
                last = parent = new LmsModuleElement("m", c.dirs[i], parent);
            else
                last = new LmsLearningActivity("a", c.dirs[i], parent);
        }
        EXPECT_EQ(getCleanPath(last), c.clean) << c.dirs.join('|').toStdString();
    }
    LmsCourse course;
    // The course itself has no directory, so its clean path is empty.
    EXPECT_EQ(getCleanPath(&course), QString());
}

TEST(LmsElement, PathsOfTheTree)
{
    Tree t;
    const QString sep = QDir::separator();
    // The course is the root of relative paths, so its own relative path is empty. Deeper elements
    // join their directory names with the platform separator.
    EXPECT_EQ(t.course->getPath(true), QString());
    EXPECT_EQ(t.subject->getPath(true), "00_grade_1" + sep + "01_rhythm");
    EXPECT_EQ(t.activity->getPath(true), "00_grade_1" + sep + "01_rhythm" + sep + "02_beat_tapping");
    // Not loaded: no course path, so the absolute path is the relative one.
    EXPECT_EQ(t.grade->getPath(false), "00_grade_1");
}

TEST(LmsElement, FindElementByDisplayNames)
{
    Tree t;
    struct Case {
        const char* path;
        LmsElement* expected;
    };
    // Names are matched exactly and case-sensitively. A trailing slash, a lower-case name, a space
    // after a slash and a subject name used at the top level all find nothing.
    const Case cases[] = {
        {"", nullptr},
        {"Grade 1", t.grade},
        {"  Grade 1 ", t.grade}, // only the first part is trimmed
        {"Grade 1/", nullptr},
        {"grade 1", nullptr},
        {"Grade 1/Rhythm", t.subject},
        {"Grade 1/ Rhythm", nullptr},
        {" Grade 1/Rhythm/Beat Tapping", t.activity},
        {"Grade 1/Rhythm/Beat Tapping/More", nullptr}, // nothing below an activity
        {"Grade 2/Blues", t.page},
        {"Rhythm", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.course->findElement(c.path), c.expected) << c.path;
}

TEST(LmsElement, FindElementByCleanPath)
{
    Tree t;
    struct Case {
        const char* path;
        LmsElement* expected;
    };
    // Lookups use the names with their prefixes removed, so the prefixed 00_grade_1 does not
    // match. An empty segment between two slashes also matches nothing.
    const Case cases[] = {
        {"", nullptr},
        {"grade_1", t.grade},
        {"grade_1/rhythm", t.subject},
        {"grade_1/rhythm/beat_tapping", t.activity},
        {"grade_1/rhythm/beat_tapping/x", nullptr},
        {"grade_2/12_bar_blues", t.page},
        {"grade_1//rhythm", nullptr},
        {"00_grade_1", nullptr},
        {"rhythm", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findElementByCleanPath(t.course.get(), c.path), c.expected) << c.path;
    // Every element is found again under its own clean path.
    for (LmsElement* e : {static_cast<LmsElement*>(t.grade), static_cast<LmsElement*>(t.activity),
                          static_cast<LmsElement*>(t.page)})
        EXPECT_EQ(findElementByCleanPath(t.course.get(), getCleanPath(e)), e);
}

TEST(LmsElement, TitlesAndCoursePath)
{
    Tree t;
    // Titles join display names with " / " and leave out the course. Passing an ancestor as the
    // second argument starts the title below that ancestor.
    EXPECT_EQ(getTitle(t.activity), "Grade 1 / Rhythm / Beat Tapping");
    EXPECT_EQ(getTitle(t.grade), "Grade 1");
    EXPECT_EQ(getTitle(t.activity, t.grade), "Rhythm / Beat Tapping");
    EXPECT_EQ(getTitle(t.course.get()), "Course");

    // A tree without a course on top keeps its top module in the title and has no course path.
    LmsModuleElement loose("Loose", "00_loose", nullptr);
    // The leaf is on the heap and belongs to the stack module loose, which destroys it when the
    // test ends.
    auto* leaf = new LmsLearningActivity("Leaf", "00_leaf", &loose);
    EXPECT_EQ(getTitle(leaf), "Loose / Leaf");
    EXPECT_EQ(getCoursePath(leaf), QString());
    EXPECT_EQ(getCoursePath(t.course.get()), QString());
}

TEST(LmsElement, StateTextRoundTrip)
{
    const struct {
        const char* text;
        ElementStateValue value;
    } cases[] = {
        {"NONE", StateNone},
        {"locked", StateLocked},
        {"Unlocked", StateUnlocked},
        {"ABORTED", StateAborted},
        {"completed", StateCompleted},
        {"INVALID", StateInvalid},
        {"DONE", StateInvalid},
        {"", StateInvalid},
        {" COMPLETED", StateInvalid},
    };
    // Parsing ignores case but not surrounding spaces. Unknown words and padded text become
    // StateInvalid.
    for (const auto& c : cases)
        EXPECT_EQ(stateFromString(c.text), c.value) << c.text;
    // Every value from StateNone to StateInvalid survives a round trip, and an out-of-range number
    // prints as INVALID.
    for (int v = StateNone; v <= StateInvalid; ++v)
        EXPECT_EQ(stateFromString(stateToString(v)), v);
    EXPECT_EQ(stateToString(StateCompleted), "COMPLETED");
    EXPECT_EQ(stateToString(42), "INVALID");
}

TEST(LmsElement, StateRecordIsHeldButNotOwned)
{
    struct Record : LmsElement::State {
        explicit Record(bool* gone) : gone(gone) {}
        ~Record() override { *gone = true; }
        bool* gone;
    };
    bool gone = false;
    // The record lives outside the inner block and must outlive the course. gone staying false
    // shows that destroying the course did not delete it.
    Record record(&gone);
    {
        LmsCourse course;
        EXPECT_EQ(course.getState(), nullptr);
        course.setState(&record);
        EXPECT_EQ(course.getState(), &record);
    }
    EXPECT_FALSE(gone);
}

// Expands to a main that creates a QCoreApplication before running the tests.
LMS_TEST_MAIN()
