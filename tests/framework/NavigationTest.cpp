/*
 * Drives the navigation model over the fixture course: which elements a first login unlocks, how
 * states and the selected activity are stored and restored, how completing an element climbs to
 * its parents and unlocks what follows, and which activity getNextActivity offers from a given
 * one. Tests use the model's setters when they want propagation and storage, and put, which writes
 * an element's record only, when they need an exact pattern of states to search. Parameterised
 * tables name each rule and case, and a seeded random test checks one property over many state
 * patterns.
 */
#include "CourseFixture.h"

#include <QCoreApplication>
#include <random>

using namespace edufrmwk;
using fwtest::column;
using fwtest::CourseTest;

namespace {

// Every element of the fixture course in pre-order, by clean path.
const QStringList kAllPaths = {
    "",
    "grade_1", "grade_1/rhythm", "grade_1/rhythm/beat", "grade_1/rhythm/echo", "grade_1/rhythm/quiz",
    "grade_1/melody", "grade_1/melody/steps", "grade_1/melody/leaps", "grade_1/exam",
    "grade_2", "grade_2/rhythm", "grade_2/rhythm/syncopation", "grade_2/rhythm/quiz", "grade_2/empty",
    "grade_2/harmony", "grade_2/harmony/intro", "grade_2/harmony/chords",
    "grade_3", "grade_3/theory", "grade_3/theory/scales"};

// Keeps every notification code it is given, in arrival order; the flags passed to Observer choose
// which kinds it receives, as the session-only recorder shows.
struct Recorder : FrameworkModel::Observer {
    Recorder(const QString& name, int flags) : Observer(name, flags) {}
    void notify(FrameworkModel*, int what) override { seen.append(what); }
    QList<int> seen;
};

class NavigationTest : public CourseTest {
protected:
    // The in-memory state of every element agrees with its stored row.
    void expectStoreAgrees()
    {
        // Covers the root too, under the empty path, and compares state strings, so any element
        // whose stored row differs from its record fails with its path.
        for (const QString& path : kAllPaths)
            EXPECT_EQ(storedState(path), stateToString(state(path))) << path.toStdString();
    }
    // A snapshot of every element's state as text, for comparing before and after a restart or a
    // series of steps.
    QMap<QString, QString> allStates() const
    {
        QMap<QString, QString> out;
        for (const QString& path : kAllPaths)
            out[path] = stateToString(state(path));
        return out;
    }
    // Writes a state into the element's record only (searches read nothing else).
    void put(const QString& path, ElementStateValue value) { ElementState::of(at(path))->setState(value); }
    // Bypasses the model, so nothing propagates or is stored; the search tests rely on that to lay
    // out exact patterns.
    void putAll(ElementStateValue value)
    {
        for (const QString& path : kAllPaths)
            put(path, value);
    }
    QString next(const QString& from) { return getCleanPath(model.getNextActivity(activity(from))); }
    int journalRows() { return column(db, "SELECT count(*) FROM journal").value(0).toInt(); }
    QStringList lines;
};

TEST_F(NavigationTest, FirstLoginLocksEverythingThenOpensTheFirstGrade)
{
    Recorder all("all", FrameworkModel::NotifyUserSession | FrameworkModel::NotifyModule | FrameworkModel::NotifyActivity);
    Recorder sessionOnly("session", FrameworkModel::NotifyUserSession);
    model.addObserver(&all);
    model.addObserver(&all); // present once only
    model.addObserver(&sessionOnly);
    twtest::captureLog(&lines);
    login();

    // One row per element, the root's under the empty path.
    QStringList stored = column(db, "SELECT path FROM element_state");
    // Sorted on both sides because the query names no order.
    std::sort(stored.begin(), stored.end());
    QStringList expected = kAllPaths;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stored, expected);

    // A first login locks everything, then opens the first grade, both of its subjects and the
    // first activity of each; the grade's own exam stays locked.
    const QStringList unlocked = {"grade_1", "grade_1/rhythm", "grade_1/rhythm/beat", "grade_1/melody",
                                  "grade_1/melody/steps"};
    for (const QString& path : kAllPaths)
        EXPECT_EQ(state(path), unlocked.contains(path) ? StateUnlocked : StateLocked) << path.toStdString();
    expectStoreAgrees();

    EXPECT_EQ(model.getCurrentActivity(), activity("grade_1/rhythm/beat"));
    EXPECT_EQ(model.getCurrentModule(), module("grade_1/rhythm"));
    EXPECT_EQ(db.getSelectedElement(userId), "grade_1/rhythm/beat");
    EXPECT_TRUE(fwtest::anyLineContains(lines, "setting initial activity to grade_1/rhythm/beat"));
    // The first login tells of module and activity before the session itself.
    EXPECT_EQ(all.seen, QList<int>({FrameworkModel::NotifyModule, FrameworkModel::NotifyActivity,
                                    FrameworkModel::NotifyUserSession}));
    EXPECT_EQ(sessionOnly.seen, QList<int>({FrameworkModel::NotifyUserSession}));

    // Moving to another subject tells of the module first; within it, of the activity only.
    all.seen.clear();
    model.removeObserver(&sessionOnly);
    // steps lies in another subject, so module and activity are notified; leaps shares its
    // subject, so only the activity is.
    model.setCurrentActivity(activity("grade_1/melody/steps"));
    model.setCurrentActivity(activity("grade_1/melody/leaps"));
    EXPECT_EQ(all.seen, QList<int>({FrameworkModel::NotifyModule, FrameworkModel::NotifyActivity,
                                    FrameworkModel::NotifyActivity}));
    EXPECT_EQ(model.getCurrentModule(), module("grade_1/melody"));
    // Each selection is written to the store at once.
    EXPECT_EQ(db.getSelectedElement(userId), "grade_1/melody/leaps");
    // sessionOnly was removed before these moves and so heard nothing more.
    EXPECT_EQ(sessionOnly.seen.size(), 1);
}

TEST_F(NavigationTest, SecondLoginRestoresStatesAndSelection)
{
    login();
    set("grade_1/rhythm/beat", StateCompleted);
    set("grade_1/melody/steps", StateLocked); // the grade is open: logging in again must not reopen it
    // The selection is moved to echo so the restart has an activity other than the initial one to
    // restore.
    model.setCurrentActivity(activity("grade_1/rhythm/echo"));
    const QMap<QString, QString> before = allStates();
    const int rows = column(db, "SELECT count(*) FROM element_state").value(0).toInt();

    // A restart: a fresh course and model on the same store.
    auto course2 = fwtest::buildCourse();
    auto records2 = attachElementStates(course2.get());
    // A second model on the same database, given only the course and the stored user.
    FrameworkModel model2(&db);
    model2.setCourse(course2.get());
    std::unique_ptr<UserInfo> info;
    ASSERT_EQ(db.getUser("user", info), RC_OK);
    UserSession session(std::move(info));
    model2.setUserSession(&session);

    for (const QString& path : kAllPaths) {
        // The root has the empty path and is the course itself; every other element is found by
        // its clean path.
        LmsElement* e = path.isEmpty() ? course2.get() : findElementByCleanPath(course2.get(), path);
        EXPECT_EQ(stateToString(model2.getState(e)), before[path]) << path.toStdString();
    }
    EXPECT_EQ(getCleanPath(model2.getCurrentActivity()), "grade_1/rhythm/echo");
    EXPECT_EQ(getCleanPath(model2.getCurrentModule()), "grade_1/rhythm");
    // Restoring reads the stored rows and adds none.
    EXPECT_EQ(column(db, "SELECT count(*) FROM element_state").value(0).toInt(), rows);
}

// Setting a state an element already has writes nothing to the journal and propagates nothing,
// though the change is still logged.
TEST_F(NavigationTest, EqualStateStoresAndPropagatesNothing)
{
    login();
    set("grade_1/rhythm/beat", StateCompleted);
    ASSERT_EQ(state("grade_1/rhythm/echo"), StateUnlocked);
    set("grade_1/rhythm/echo", StateLocked);

    db.setJournaling(true);
    // Debug level is captured so the state-change lines below are seen.
    twtest::captureLog(&lines, LOG_DEBUG_LEVEL);
    set("grade_1/rhythm/beat", StateCompleted);
    set("grade_1/melody", StateUnlocked);
    EXPECT_EQ(journalRows(), 0);
    EXPECT_EQ(state("grade_1/rhythm/echo"), StateLocked); // not unlocked again
    EXPECT_TRUE(fwtest::anyLineContains(lines, "state change (grade_1/rhythm/beat) : COMPLETED"));
    EXPECT_TRUE(fwtest::anyLineContains(lines, "state change (grade_1/melody) : UNLOCKED"));

    // A real change is stored and journalled once.
    set("grade_1/rhythm/echo", StateAborted);
    EXPECT_EQ(journalRows(), 1);
    EXPECT_EQ(storedState("grade_1/rhythm/echo"), "ABORTED");
    expectStoreAgrees();
}

struct Progression {
    const char* name;
    QList<QPair<QString, ElementStateValue>> steps; // applied in order after the first login
    QMap<QString, ElementStateValue> expected;      // states that differ from the first login's
};
// Lets gtest print a case by its name.
void PrintTo(const Progression& c, std::ostream* os) { *os << c.name; }

class ProgressionTest : public NavigationTest, public ::testing::WithParamInterface<Progression> {};

// Each step goes through the model, so propagation and storage happen; every element not named in
// expected keeps its first-login state.
TEST_P(ProgressionTest, CompletionClimbsAndUnlocks)
{
    login();
    const QMap<QString, QString> initial = allStates();
    for (const auto& step : GetParam().steps)
        set(step.first, step.second);
    for (const QString& path : kAllPaths) {
        const QString want = GetParam().expected.contains(path) ? stateToString(GetParam().expected[path])
                                                                : initial[path];
        EXPECT_EQ(stateToString(state(path)), want) << path.toStdString();
    }
    expectStoreAgrees();
}

// Completing beat unlocks its next sibling echo; a completed sibling is passed over, so completing
// beat after echo unlocks quiz, while an aborted sibling stops the unlocking. Completing quiz
// completes rhythm on its own, but melody completes only once steps and leaps both are, and that
// opens exam though rhythm is still open. Completing exam completes grade_1 and opens grade_2,
// each of its subjects with children and their first activities. In the last grade, completion
// climbs to the grade and unlocks nothing.
const Progression kProgressions[] = {
    {"NextSiblingUnlocks",
     {{"grade_1/rhythm/beat", StateCompleted}},
     {{"grade_1/rhythm/beat", StateCompleted}, {"grade_1/rhythm/echo", StateUnlocked}}},
    {"TestCompletesItsSubjectOnly",
     {{"grade_1/rhythm/quiz", StateCompleted}},
     {{"grade_1/rhythm/quiz", StateCompleted}, {"grade_1/rhythm", StateCompleted}}},
    {"GradeTestCompletesGradeAndOpensTheNext",
     {{"grade_1/exam", StateCompleted}},
     {{"grade_1/exam", StateCompleted}, {"grade_1", StateCompleted}, {"grade_2", StateUnlocked}, {"grade_2/rhythm", StateUnlocked}, {"grade_2/rhythm/syncopation", StateUnlocked}, {"grade_2/harmony", StateUnlocked}, {"grade_2/harmony/intro", StateUnlocked}}},
    {"LastActivityWithOpenSiblingsUnlocksNothing",
     {{"grade_1/melody/leaps", StateCompleted}},
     {{"grade_1/melody/leaps", StateCompleted}}},
    {"AbortedNextSiblingStays",
     {{"grade_1/rhythm/echo", StateAborted}, {"grade_1/rhythm/beat", StateCompleted}},
     {{"grade_1/rhythm/echo", StateAborted}, {"grade_1/rhythm/beat", StateCompleted}}},
    {"CompletedNextSiblingStays",
     {{"grade_1/rhythm/echo", StateCompleted}, {"grade_1/rhythm/beat", StateCompleted}},
     {{"grade_1/rhythm/beat", StateCompleted}, {"grade_1/rhythm/echo", StateCompleted}, {"grade_1/rhythm/quiz", StateUnlocked}}},
    {"UnlockedNextSiblingStays",
     {{"grade_1/rhythm/echo", StateUnlocked}, {"grade_1/rhythm/beat", StateCompleted}, {"grade_1/rhythm/echo", StateCompleted}},
     {{"grade_1/rhythm/beat", StateCompleted}, {"grade_1/rhythm/echo", StateCompleted}, {"grade_1/rhythm/quiz", StateUnlocked}}},
    {"CompleteSubjectOpensTheGradeTest",
     {{"grade_1/melody/steps", StateCompleted}, {"grade_1/melody/leaps", StateCompleted}},
     {{"grade_1/melody/steps", StateCompleted}, {"grade_1/melody/leaps", StateCompleted}, {"grade_1/melody", StateCompleted}, {"grade_1/exam", StateUnlocked}}},
    {"LastGradeCompletesWithoutUnlocking",
     {{"grade_3/theory/scales", StateCompleted}},
     {{"grade_3/theory/scales", StateCompleted}, {"grade_3/theory", StateCompleted}, {"grade_3", StateCompleted}}},
};

// Tests are named after each case's name field.
INSTANTIATE_TEST_SUITE_P(Rules, ProgressionTest, ::testing::ValuesIn(kProgressions),
                         [](const ::testing::TestParamInfo<Progression>& info) { return info.param.name; });

// unlockModule ignores a module that is not locked; on a locked grade it unlocks the grade, each
// subject with children and each such subject's first activity, leaving later activities and the
// childless subject locked.
TEST_F(NavigationTest, UnlockModuleActsOnLockedModulesOnly)
{
    login();
    set("grade_2", StateAborted);
    model.unlockModule(module("grade_2"));
    EXPECT_EQ(state("grade_2/rhythm"), StateLocked);

    set("grade_2", StateLocked);
    model.unlockModule(module("grade_2"));
    EXPECT_EQ(state("grade_2"), StateUnlocked);
    EXPECT_EQ(state("grade_2/rhythm/syncopation"), StateUnlocked);
    EXPECT_EQ(state("grade_2/rhythm/quiz"), StateLocked);
    EXPECT_EQ(state("grade_2/empty"), StateLocked); // no children: left alone
    EXPECT_EQ(state("grade_2/harmony/intro"), StateUnlocked);
    EXPECT_EQ(state("grade_2/harmony/chords"), StateLocked);
    expectStoreAgrees();
}

TEST_F(NavigationTest, CountCompletedCountsActivitiesThroughSubModules)
{
    login();
    set("grade_1/rhythm/beat", StateCompleted);
    set("grade_1/melody/leaps", StateCompleted);
    set("grade_1/exam", StateCompleted); // also completes the grade: modules are not counted
    set("grade_3/theory/scales", StateCompleted);
    // grade_1 counts beat, leaps and exam, 3, reaching into its subjects; the course adds scales
    // for 4, though completing scales also completed theory and grade_3.
    EXPECT_EQ(model.countCompleted(module("grade_1")), 3);
    EXPECT_EQ(model.countCompleted(module("grade_1/melody")), 1);
    EXPECT_EQ(model.countCompleted(module("grade_2")), 0);
    EXPECT_EQ(model.countCompleted(course.get()), 4);
}

struct NextCase {
    const char* name;
    QList<QPair<QString, ElementStateValue>> states; // everything else is locked
    const char* from;
    const char* expected;
    const char* logLine; // expected in the log when given
};
void PrintTo(const NextCase& c, std::ostream* os) { *os << c.name; }

class NextActivityTest : public NavigationTest, public ::testing::WithParamInterface<NextCase> {};

TEST_P(NextActivityTest, Chooses)
{
    login();
    // Every element, root included, is locked first and then given the case's states through its
    // record only, so no rule alters the pattern.
    putAll(StateLocked);
    for (const auto& s : GetParam().states)
        put(s.first, s.second);
    // Capture starts after login so only the search's own lines are checked.
    twtest::captureLog(&lines);
    EXPECT_EQ(next(GetParam().from), GetParam().expected);
    if (GetParam().logLine) {
        EXPECT_TRUE(fwtest::anyLineContains(lines, GetParam().logLine)) << lines.join("\n").toStdString();
    }
}

const auto U = StateUnlocked;
const auto C = StateCompleted;
const auto A = StateAborted;

// A later subject is tried before earlier activities of the current one (quiz gives leaps, not
// echo), and an earlier subject before the grade's later exam (leaps gives echo, not exam);
// completed and aborted activities are skipped. An unlocked subject inside a locked grade is not
// searched. With grade_2 completed, chords finds echo in grade_1 by a global search. From exam,
// held by the grade itself, only later grades are searched, and with none open the next activity
// in course order is taken though it is locked.
const NextCase kNextCases[] = {
    {"NextInSubject", {{"grade_1", U}, {"grade_1/rhythm", U}, {"grade_1/rhythm/echo", U}}, "grade_1/rhythm/beat", "grade_1/rhythm/echo", nullptr},
    {"SkipsCompletedAndAborted",
     {{"grade_1", U}, {"grade_1/rhythm", U}, {"grade_1/rhythm/echo", C}, {"grade_1/rhythm/quiz", A}, {"grade_1/melody", U}, {"grade_1/melody/steps", C}, {"grade_1/melody/leaps", U}},
     "grade_1/rhythm/beat",
     "grade_1/melody/leaps",
     nullptr},
    {"EarlierSubjectBeforeLaterTest",
     {{"grade_1", U}, {"grade_1/rhythm", U}, {"grade_1/rhythm/echo", U}, {"grade_1/melody", U}, {"grade_1/exam", U}},
     "grade_1/melody/leaps",
     "grade_1/rhythm/echo",
     nullptr},
    {"LaterTestWhenEarlierSubjectsAreDone",
     {{"grade_1", U}, {"grade_1/rhythm", U}, {"grade_1/rhythm/echo", C}, {"grade_1/exam", U}},
     "grade_1/melody/leaps",
     "grade_1/exam",
     nullptr},
    {"LaterSubjectBeforeEarlierActivity",
     {{"grade_1", U}, {"grade_1/rhythm", U}, {"grade_1/rhythm/echo", U}, {"grade_1/melody", U}, {"grade_1/melody/leaps", U}},
     "grade_1/rhythm/quiz",
     "grade_1/melody/leaps",
     nullptr},
    {"EarlierSubjectWhenNothingLater",
     {{"grade_1", U}, {"grade_1/rhythm", U}, {"grade_1/rhythm/echo", U}},
     "grade_1/melody/steps",
     "grade_1/rhythm/echo",
     nullptr},
    {"UnlockedSubjectOfLockedGradeIsNotSearched",
     {{"grade_2/rhythm", U}, {"grade_2/rhythm/syncopation", U}, {"grade_3", U}, {"grade_3/theory", U}, {"grade_3/theory/scales", U}},
     "grade_1/melody/leaps",
     "grade_3/theory/scales",
     nullptr},
    {"GlobalSearchFindsAnEarlierGrade",
     {{"grade_1", U}, {"grade_1/rhythm", U}, {"grade_1/rhythm/echo", U}, {"grade_2", C}},
     "grade_2/harmony/chords",
     "grade_1/rhythm/echo",
     "resorting to global search for next activity."},
    {"GradeHeldActivitySearchesLaterGradesOnly",
     {{"grade_2", U}, {"grade_2/harmony", U}, {"grade_2/harmony/chords", U}, {"grade_1", U}, {"grade_1/rhythm", U}, {"grade_1/rhythm/echo", U}},
     "grade_1/exam",
     "grade_2/harmony/chords",
     nullptr},
    {"GradeHeldActivityWithNothingLaterGoesOnInOrder",
     {{"grade_1", U}, {"grade_1/rhythm", U}, {"grade_1/rhythm/echo", U}},
     "grade_1/exam",
     "grade_2/rhythm/syncopation",
     "going to the next sequential activity"},
};

INSTANTIATE_TEST_SUITE_P(Cases, NextActivityTest, ::testing::ValuesIn(kNextCases),
                         [](const ::testing::TestParamInfo<NextCase>& info) { return info.param.name; });

// With everything completed the last activity wraps to the first and logs it; from any other
// activity the next one in course order is given, chords to scales across the grade boundary.
TEST_F(NavigationTest, AllCompletedWrapsToTheFirstActivity)
{
    login();
    putAll(StateCompleted);
    twtest::captureLog(&lines);
    EXPECT_EQ(next("grade_3/theory/scales"), "grade_1/rhythm/beat");
    EXPECT_TRUE(fwtest::anyLineContains(lines, "finished all content!"));
    EXPECT_TRUE(fwtest::anyLineContains(lines, "going back to the first activity"));
    EXPECT_EQ(next("grade_1/rhythm/echo"), "grade_1/rhythm/quiz");
    EXPECT_EQ(next("grade_1/melody/leaps"), "grade_1/exam");
    EXPECT_EQ(next("grade_2/harmony/chords"), "grade_3/theory/scales");
}

// Over many random progress states: from an activity in a subject, the result is never a
// finished activity while some activity is reachable (unlocked, in an unlocked subject and grade).
TEST_F(NavigationTest, NeverOffersFinishedWorkWhileOpenWorkIsReachable)
{
    login();
    const QList<LmsActivityElement*> activities = activitiesInOrder(course.get());
    const ElementStateValue values[] = {StateLocked, StateUnlocked, StateAborted, StateCompleted};
    // A fixed seed makes each round's states repeat from run to run.
    std::mt19937 random(20261212);
    int checked = 0;
    for (int round = 0; round < 300; ++round) {
        for (const QString& path : kAllPaths)
            put(path, values[random() % 4]);
        bool reachable = false;
        for (LmsActivityElement* a : activities) {
            bool open = model.getState(a) == StateUnlocked;
            // The walk stops below the root, so an activity counts as open when it and every
            // subject and grade above it are unlocked, whatever the root's state.
            for (LmsElement* up = a->getParent(); open && up && up->getParent(); up = up->getParent())
                open = model.getState(up) == StateUnlocked;
            reachable = reachable || open;
        }
        for (LmsActivityElement* from : activities) {
            // When the grandparent is the root, the activity's parent is a grade, as with exam.
            if (!from->getParent()->getParent()->getParent())
                continue; // held by a grade: only later grades count
            LmsActivityElement* result = model.getNextActivity(from);
            // A result is required in every round, reachable work or not.
            ASSERT_NE(result, nullptr);
            if (reachable) {
                EXPECT_EQ(model.getState(result), StateUnlocked)
                    << "round " << round << " from " << getCleanPath(from).toStdString() << " gave "
                    << getCleanPath(result).toStdString();
                ++checked;
            }
        }
    }
    // Guards against rounds so unlucky that the property was rarely tested.
    EXPECT_GT(checked, 100);
}

TEST_F(NavigationTest, VanishedSelectionIsReplacedWithoutStoring)
{
    const char* const vanished[] = {"grade_1/gone", "grade_1/rhythm"}; // a lost directory; a module
    for (const char* selection : vanished) {
        login();
        // Clears every selected flag, then writes one selected row for the vanished path, so it is
        // the only selection the next login can find.
        fwtest::rawExec(db, "UPDATE element_state SET selected = 'false'");
        const QString sql = QStringLiteral("INSERT OR REPLACE INTO element_state (path, user_id, state, selected) "
                                           "VALUES ('%1', %2, 'LOCKED', 'true')")
                                .arg(selection)
                                .arg(userId);
        fwtest::rawExec(db, sql.toUtf8().constData());

        // A fresh model on the same store stands for a restart; its observer is attached before
        // login so any notice would be caught.
        FrameworkModel model2(&db);
        model2.setCourse(course.get());
        Recorder recorder("r", FrameworkModel::NotifyModule | FrameworkModel::NotifyActivity);
        model2.addObserver(&recorder);
        twtest::captureLog(&lines);
        loginOn(model2);
        // The first-login states leave beat's own subject with nothing after it; steps follows.
        EXPECT_EQ(getCleanPath(model2.getCurrentActivity()), "grade_1/melody/steps") << selection;
        EXPECT_EQ(getCleanPath(model2.getCurrentModule()), "grade_1/melody");
        EXPECT_TRUE(fwtest::anyLineContains(
            lines, QStringLiteral("looks like %1 has disappeared; perhaps the content was updated?").arg(selection)));
        // The vanished selection stays in the store: the replacement is not written back.
        EXPECT_EQ(db.getSelectedElement(userId), selection);
        // No module or activity notice is sent for the replacement.
        EXPECT_TRUE(recorder.seen.isEmpty());
        // Cleared for the next round, which logs in again.
        twtest::stopCapturingLog();
        lines.clear();
    }
}

TEST_F(NavigationTest, SecondCourseIsRefused)
{
    auto other = fwtest::buildCourse();
    model.setCourse(other.get());
    // The refusal shows as a recorded assertion with this text, and the first course stays.
    EXPECT_EQ(twtest::recordedAssertions(), QStringList({"!mp_lmsCourse"}));
    EXPECT_EQ(model.getCourse(), course.get());
    // Emptied so the expected assertion does not remain in the shared recorder.
    twtest::recordedAssertions().clear();
}

TEST_F(NavigationTest, SaveRatingStoresTheComputedRating)
{
    login();
    addAnswers("grade_1/rhythm/beat@", {1.0});
    addAnswers("grade_1/rhythm/echo@", {0.5});
    // Saved once as practice and once not; both rows hold the same rating, in the order saved.
    EXPECT_EQ(model.saveRating(true), RC_OK);
    EXPECT_EQ(model.saveRating(false), RC_OK);
    // 1.5 over ten question activities.
    QList<RatingRecord> ratings;
    ASSERT_EQ(db.getRatings(userId, ratings), RC_OK);
    ASSERT_EQ(ratings.size(), 2);
    // 1.5 over ten is 0.15, stored as 150.
    EXPECT_EQ(ratings[0].rating, 150);
    EXPECT_EQ(ratings[1].rating, 150);
    EXPECT_TRUE(ratings[0].practice);
    EXPECT_FALSE(ratings[1].practice);
}

} // namespace

int main(int argc, char** argv)
{
    // The application object is made before any test, and framework assertions are recorded to a
    // list that tests read, as SecondCourseIsRefused does.
    QCoreApplication app(argc, argv);
    twtest::recordAssertions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
