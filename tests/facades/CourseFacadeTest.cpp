// The course facade on the fixture course: the item tree, progress figures, navigation,
// progression operations and the tree model.
#include "FacadeTestSupport.h"

#include "facades/QmlFacadeCourse.h"
#include "facades/QmlFacadeQuestionContext.h"

#include <QDir>
#include <QSignalSpy>
#include <QUrl>

using namespace facadetest;

namespace {

// Every test shares this one process-wide facade; FacadeTest::SetUp resets the learner's progress
// on it before each test, but the item tree is built only once.
QmlFacadeCourse* facade()
{
    return QmlFacadeCourse::instance();
}

QString currentPath()
{
    // Yields an empty string when there is no current activity, so a path check fails with a
    // readable value instead of dereferencing null.
    return facade()->currentActivity() ? getCleanPath(facade()->currentActivity()->element()) : QString();
}

class CourseFacade : public FacadeTest {};

// Walks the item tree built from the fixture course and checks, for each case, that the item
// matches its element (type, name, parent, row) and that it has a question context.
TEST_F(CourseFacade, ItemTreeMirrorsTheCourse)
{
    QmlFacadeCourseItem* root = facade()->rootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->parentItem(), nullptr);
    // The four children are the grades grade_1 to grade_4 that the other tests use.
    EXPECT_EQ(root->childCount(), 4);
    EXPECT_EQ(root->type(), QmlFacadeCourseItem::Module);

    struct Case {
        const char* path;
        QmlFacadeCourseItem::Type type;
        int children;
    };
    // Each case gives a clean path, the item type expected for it, and its number of child items;
    // activities are leaves, so they have 0.
    const Case cases[] = {
        {"grade_1", QmlFacadeCourseItem::Module, 3},
        {"grade_1/rhythm", QmlFacadeCourseItem::Module, 5},
        {"grade_1/rhythm/welcome", QmlFacadeCourseItem::Learning, 0},
        {"grade_1/rhythm/beat_tapping", QmlFacadeCourseItem::Exercise, 0},
        {"grade_1/rhythm/quiz", QmlFacadeCourseItem::Test, 0},
        {"grade_1/exam", QmlFacadeCourseItem::Test, 0},
        {"grade_4/end/end", QmlFacadeCourseItem::EndOfCourse, 0},
    };
    for (const Case& c : cases) {
        QmlFacadeCourseItem* it = item(c.path);
        ASSERT_NE(it, nullptr) << c.path;
        EXPECT_EQ(it->type(), c.type) << c.path;
        EXPECT_EQ(it->childCount(), c.children) << c.path;
        EXPECT_EQ(it->name(), it->element()->getName());
        EXPECT_EQ(it->description(), QString());
        // The parent item must be the facade's item for the element's parent, so the item tree
        // mirrors the element tree one to one.
        EXPECT_EQ(it->parentItem(), facade()->itemFor(it->element()->getParent())) << c.path;
        // Round trip: row() must be the item's index in its parent's child list, which the tree
        // model relies on for its indexes.
        EXPECT_EQ(it->parentItem()->childItems().at(it->row()), it);
        EXPECT_EQ(it->parent(), it->parentItem()) << "the QObject parent is the parent item";
        // Question activities have a context over their activity; other items one without.
        EXPECT_NE(it->questionContext(), nullptr);
        // Every item has a context object, but only Exercise and Test items give it an activity;
        // Learning, Module and EndOfCourse items leave it null.
        EXPECT_EQ(it->questionContext()->activity() != nullptr,
                  c.type == QmlFacadeCourseItem::Exercise || c.type == QmlFacadeCourseItem::Test);
    }
    // The root has no parent, so it has no row; -1 marks this.
    EXPECT_EQ(root->row(), -1);
    // The facade's state enum has to share its numbers with the framework's states, because the
    // tree model returns states as plain ints (see the ItemStateRole check in TreeModel).
    EXPECT_EQ(int(QmlFacadeCourseItem::Completed), int(StateCompleted));
}

TEST_F(CourseFacade, PagePaths)
{
    // Clean paths such as "grade_1/rhythm" leave out the numbered directory prefixes
    // ("00_grade_1/00_rhythm") that the file-system paths keep.
    const QString coursePath = fixturePath(QStringLiteral("course"));
    const QString sep = QString(QDir::separator());
    // Modules end in the separator, activities in their page; both as local-file URLs.
    EXPECT_EQ(item("grade_1/rhythm")->fsPath(),
              QUrl::fromLocalFile(coursePath + sep + "00_grade_1/00_rhythm" + sep).toString());
    EXPECT_EQ(item("grade_1/rhythm/beat_tapping")->fsPath(),
              QUrl::fromLocalFile(coursePath + sep + "00_grade_1/00_rhythm/01_beat_tapping" + sep + "page.qml").toString());
    // The exam is checked only by its URL scheme and suffix, so this check holds whatever the
    // fixture directory is.
    EXPECT_TRUE(item("grade_1/exam")->fsPath().startsWith("file:///"));
    EXPECT_TRUE(item("grade_1/exam")->fsPath().endsWith("/00_grade_1/02_exam/page.qml"));

    // A course read from the resources keeps a resource path with forward slashes.
    LmsCourse resources;
    // Only the course's root path matters here, not its content; a ":" root makes pagePath build a
    // Qt resource path rather than a file URL.
    resources.load(QStringLiteral(":/no-such-course"), true);
    // These elements are built by hand under the resource course, so the path comes from their
    // directory names "01_grade" and "02_ex" and not from the fixture.
    LmsModuleElement grade(QStringLiteral("Grade"), QStringLiteral("01_grade"), &resources);
    LmsExerciseActivity exercise(QStringLiteral("Ex"), QStringLiteral("02_ex"), &grade);
    const QString path = QmlFacadeCourseItem::pagePath(&exercise, QmlFacadeCourseItem::Exercise);
    EXPECT_TRUE(path.startsWith(":")) << path.toStdString();
    EXPECT_TRUE(path.endsWith("01_grade/02_ex/page.qml")) << path.toStdString();
    EXPECT_FALSE(path.contains('\\'));
    // A module's page path ends at its directory, with a trailing "/"; an activity's path ends in
    // its "page.qml".
    EXPECT_TRUE(QmlFacadeCourseItem::pagePath(&grade, QmlFacadeCourseItem::Module).endsWith("01_grade/"));
}

TEST_F(CourseFacade, ResetStartsLikeANewLearner)
{
    // After a reset the first grade is open with the first element of each subject, the rest
    // locked, and the learner starts at the very first activity.
    EXPECT_EQ(state("grade_1"), StateUnlocked);
    EXPECT_EQ(state("grade_1/rhythm"), StateUnlocked);
    EXPECT_EQ(state("grade_1/rhythm/welcome"), StateUnlocked);
    EXPECT_EQ(state("grade_1/rhythm/beat_tapping"), StateLocked);
    EXPECT_EQ(state("grade_1/melody/pitch_comparison"), StateUnlocked);
    EXPECT_EQ(state("grade_2"), StateLocked);
    EXPECT_EQ(currentPath(), "grade_1/rhythm/welcome");
    EXPECT_EQ(facade()->currentModule(), item("grade_1/rhythm"));
    // The learner is at the very first activity and has completed nothing in the module, so the
    // percentage is 0.
    EXPECT_TRUE(facade()->isInitialActivity());
    EXPECT_TRUE(facade()->isNewModule());
    EXPECT_EQ(facade()->moduleCompletionPercentage(), 0);

    // Stored progress goes too.
    ASSERT_EQ(db()->saveMark(userId(), "grade_1/rhythm/quiz", 0.5, 3), edufrmwk::RC_OK);
    ASSERT_EQ(db()->saveRating(userId(), 120, false), edufrmwk::RC_OK);
    addAnswers("grade_1/rhythm/beat_tapping@steady", {1.0});
    item("grade_1/rhythm/welcome")->setState(QmlFacadeCourseItem::Completed);
    QSignalSpy model(facade(), &QmlFacadeCourse::modelChanged);
    facade()->resetAllState();
    // At least one modelChanged is required; the reset may announce the model more than once.
    EXPECT_GE(model.count(), 1);
    QList<edufrmwk::MarkRecord> marks;
    QList<edufrmwk::RatingRecord> ratings;
    edufrmwk::AnswerMap answers;
    ASSERT_EQ(db()->getMarks(userId(), marks, QString(), false, 0), edufrmwk::RC_OK);
    ASSERT_EQ(db()->getRatings(userId(), ratings), edufrmwk::RC_OK);
    ASSERT_EQ(db()->getAnswers(userId(), answers, 0), edufrmwk::RC_OK);
    EXPECT_TRUE(marks.isEmpty());
    EXPECT_TRUE(ratings.isEmpty());
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_EQ(state("grade_1/rhythm/welcome"), StateUnlocked);
    EXPECT_EQ(state("grade_1/rhythm/beat_tapping"), StateLocked);
}

// The cases show that grade_4's own state never counts: {U,L,L,L} gives 2, {L,L,L,L} gives 3, and
// {U,U,U,L} gives 0. Only grades 1 to 3 that are still locked are counted.
TEST_F(CourseFacade, LockedGradeCount)
{
    // Four grades; the reset leaves the first open.
    struct Case {
        QList<ElementStateValue> grades;
        int expected;
    };
    const Case cases[] = {
        {{StateUnlocked, StateLocked, StateLocked, StateLocked}, 2},
        {{StateUnlocked, StateUnlocked, StateLocked, StateLocked}, 1},
        {{StateUnlocked, StateUnlocked, StateUnlocked, StateLocked}, 0},
        {{StateUnlocked, StateUnlocked, StateUnlocked, StateUnlocked}, 0},
        {{StateLocked, StateLocked, StateLocked, StateLocked}, 3},
    };
    const QStringList grades{"grade_1", "grade_2", "grade_3", "grade_4"};
    for (const Case& c : cases) {
        // The grade states are written straight into the framework before each case is counted.
        for (int g = 0; g < grades.size(); ++g)
            setState(grades[g], c.grades[g]);
        EXPECT_EQ(facade()->lockedGradeCount(), c.expected);
    }
}

TEST_F(CourseFacade, UnlockNextGradeOpensOneGrade)
{
    QSignalSpy model(facade(), &QmlFacadeCourse::modelChanged);
    // Opens grade_2, each of its subjects, and the first activity of each subject; later
    // activities such as sight_tapping stay locked, and so does grade_3.
    facade()->unlockNextGrade();
    EXPECT_EQ(model.count(), 1);
    EXPECT_EQ(state("grade_2"), StateUnlocked);
    EXPECT_EQ(state("grade_2/rhythm"), StateUnlocked);
    EXPECT_EQ(state("grade_2/rhythm/beat_tapping"), StateUnlocked);
    EXPECT_EQ(state("grade_2/rhythm/sight_tapping"), StateLocked);
    EXPECT_EQ(state("grade_2/ear_games/echo"), StateUnlocked);
    EXPECT_EQ(state("grade_3"), StateLocked);

    // With nothing locked nothing changes, but the model is still announced.
    facade()->unlockAllContent();
    EXPECT_EQ(model.count(), 2);
    for (LmsElement* e : {element("grade_4"), element("grade_4/end/end"), element("grade_3/rhythm/beat_tapping")})
        EXPECT_EQ(edufrmwk::FrameworkModel::instance()->getState(e), StateUnlocked);
    facade()->unlockNextGrade();
    EXPECT_EQ(model.count(), 3);
    EXPECT_EQ(facade()->lockedGradeCount(), 0);
}

TEST_F(CourseFacade, NextActivityWithinAndAcrossSubjects)
{
    QSignalSpy activity(facade(), &QmlFacadeCourse::currentActivityChanged);
    QSignalSpy module(facade(), &QmlFacadeCourse::currentModuleChanged);

    // Within a subject the next sibling becomes current and is unlocked.
    facade()->nextActivity();
    EXPECT_EQ(currentPath(), "grade_1/rhythm/beat_tapping");
    EXPECT_EQ(state("grade_1/rhythm/beat_tapping"), StateUnlocked);
    EXPECT_EQ(edufrmwk::FrameworkModel::instance()->getCurrentActivity(), element("grade_1/rhythm/beat_tapping"));
    EXPECT_EQ(db()->getSelectedElement(userId()), "grade_1/rhythm/beat_tapping");
    EXPECT_EQ(activity.count(), 1);
    // The move stays inside the rhythm module, so no currentModuleChanged is emitted.
    EXPECT_EQ(module.count(), 0);

    // At the last activity of a subject the framework decides: here the open activity of the
    // next subject, which changes the module.
    facade()->setCurrentActivity(item("grade_1/rhythm/quiz"));
    // Both spies are cleared because setCurrentActivity has already emitted on its own; only the
    // signals from nextActivity are counted.
    activity.clear();
    module.clear();
    facade()->nextActivity();
    EXPECT_EQ(currentPath(), "grade_1/melody/pitch_comparison");
    EXPECT_EQ(facade()->currentModule(), item("grade_1/melody"));
    EXPECT_EQ(module.count(), 1);
    EXPECT_EQ(activity.count(), 1);

    // The grade's own test follows its subjects; after it the framework's answer is taken as is.
    facade()->setCurrentActivity(item("grade_1/exam"));
    EXPECT_EQ(facade()->currentModule(), item("grade_1"));
    // The framework's answer is computed before the move and then compared to the result, so the
    // test does not depend on what follows the exam in the fixture.
    LmsActivityElement* expected = edufrmwk::FrameworkModel::instance()->getNextActivity(
        qobject_cast<LmsActivityElement*>(element("grade_1/exam")));
    facade()->nextActivity();
    EXPECT_EQ(facade()->currentActivity()->element(), expected);
}

TEST_F(CourseFacade, PreviousActivityAndNoOpMoves)
{
    QSignalSpy activity(facade(), &QmlFacadeCourse::currentActivityChanged);
    QSignalSpy module(facade(), &QmlFacadeCourse::currentModuleChanged);

    // At the first activity of a module nothing moves.
    facade()->previousActivity();
    EXPECT_EQ(currentPath(), "grade_1/rhythm/welcome");
    EXPECT_EQ(activity.count(), 0);
    // This spy is created only now, so it counts just the three no-op calls below.
    QSignalSpy progress(facade(), &QmlFacadeCourse::isNewModuleChanged);

    // Making the current item current, a module, or an item without parent does nothing at all.
    facade()->setCurrentActivity(facade()->currentActivity());
    facade()->setCurrentActivity(nullptr);
    facade()->setCurrentActivity(facade()->rootItem());
    EXPECT_EQ(activity.count(), 0);
    EXPECT_EQ(module.count(), 0);
    EXPECT_EQ(progress.count(), 0);

    // Back from the third activity: one step, the state of the earlier one unchanged.
    facade()->setCurrentActivity(item("grade_1/rhythm/sight_tapping"));
    activity.clear();
    facade()->previousActivity();
    EXPECT_EQ(currentPath(), "grade_1/rhythm/beat_tapping");
    EXPECT_EQ(state("grade_1/rhythm/beat_tapping"), StateLocked);
    EXPECT_EQ(db()->getSelectedElement(userId()), "grade_1/rhythm/beat_tapping");
    EXPECT_EQ(activity.count(), 1);
    EXPECT_EQ(module.count(), 0);
}

TEST_F(CourseFacade, StateWritesAndProgressFigures)
{
    QmlFacadeCourseItem* welcome = item("grade_1/rhythm/welcome");
    QmlFacadeCourseItem* beat = item("grade_1/rhythm/beat_tapping");
    QSignalSpy welcomeState(welcome, &QmlFacadeCourseItem::stateChanged);
    QSignalSpy beatState(beat, &QmlFacadeCourseItem::stateChanged);
    QSignalSpy newModule(facade(), &QmlFacadeCourse::isNewModuleChanged);
    QSignalSpy initial(facade(), &QmlFacadeCourse::isInitialActivityChanged);
    QSignalSpy completion(facade(), &QmlFacadeCourse::moduleCompletionPercentageChanged);
    QSignalSpy rows(facade()->model(), &QAbstractItemModel::dataChanged);

    // A state written through the item reaches the framework, and the framework's follow-up unlock
    // of the next activity shows up on beat's item as well.
    welcome->setState(QmlFacadeCourseItem::Completed);
    EXPECT_EQ(welcome->state(), QmlFacadeCourseItem::Completed);
    EXPECT_EQ(state("grade_1/rhythm/welcome"), StateCompleted);
    EXPECT_EQ(welcomeState.count(), 1);
    // Completion opens the next activity; its item says so too, and the tree view is told.
    EXPECT_EQ(beat->state(), QmlFacadeCourseItem::Unlocked);
    EXPECT_EQ(beatState.count(), 1);
    EXPECT_GE(rows.count(), 1);
    EXPECT_EQ(newModule.count(), 1);
    EXPECT_EQ(initial.count(), 1);
    EXPECT_EQ(completion.count(), 1);
    EXPECT_FALSE(facade()->isInitialActivity());
    EXPECT_FALSE(facade()->isNewModule());
    // Rhythm has five children; one completed out of 5 gives 20 %.
    EXPECT_EQ(facade()->moduleCompletionPercentage(), 20); // 1 of 5

    beat->setState(QmlFacadeCourseItem::Completed);
    // sight_tapping is written straight into the framework, which bypasses the facade; updateState
    // is called so the figures are recomputed. Three completed out of 5 gives 60 %.
    setState("grade_1/rhythm/sight_tapping", StateCompleted);
    facade()->updateState();
    EXPECT_EQ(facade()->moduleCompletionPercentage(), 60);

    // Another module's completions do not count for the current one.
    facade()->setCurrentActivity(item("grade_1/melody/pitch_comparison"));
    EXPECT_TRUE(facade()->isNewModule());
    EXPECT_FALSE(facade()->isInitialActivity());
    EXPECT_EQ(facade()->moduleCompletionPercentage(), 0);

    // The current flag follows the current activity and its ancestors.
    EXPECT_TRUE(item("grade_1/melody/pitch_comparison")->isCurrent());
    EXPECT_TRUE(item("grade_1/melody")->isCurrent());
    EXPECT_TRUE(item("grade_1")->isCurrent());
    EXPECT_FALSE(item("grade_1/rhythm")->isCurrent());
    EXPECT_FALSE(welcome->isCurrent());
}

TEST_F(CourseFacade, TreeModel)
{
    QmlFacadeCourseModel* model = facade()->model();
    ASSERT_NE(model, nullptr);
    // The root item gets no row of its own: the top level holds the four grades.
    EXPECT_EQ(model->count(), 4);
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->columnCount(), 1);

    // Index chain: grade_1 is row 0 at the top, rhythm is row 0 in grade_1, and beat_tapping is
    // row 1 in rhythm.
    const QModelIndex grade = model->index(0, 0);
    const QModelIndex rhythm = model->index(0, 0, grade);
    const QModelIndex beat = model->index(1, 0, rhythm);
    ASSERT_TRUE(beat.isValid());
    EXPECT_EQ(model->getItemByIndex(beat), item("grade_1/rhythm/beat_tapping"));
    EXPECT_EQ(model->parent(beat), rhythm);
    EXPECT_EQ(model->parent(rhythm), grade);
    EXPECT_FALSE(model->parent(grade).isValid());
    EXPECT_EQ(model->rowCount(rhythm), 5);
    // Rhythm has rows 0 to 4, so row 5 is out of range, and the model has only column 0; both
    // indexes come back invalid.
    EXPECT_FALSE(model->index(5, 0, rhythm).isValid());
    EXPECT_FALSE(model->index(0, 1, rhythm).isValid());
    EXPECT_EQ(model->getIndexByItem(item("grade_1/rhythm/beat_tapping")), beat);
    EXPECT_EQ(model->itemToIndex(item("grade_1/rhythm/beat_tapping")), beat);
    EXPECT_FALSE(model->getIndexByItem(facade()->rootItem()).isValid());
    // After the reset the current module is rhythm, which holds welcome.
    EXPECT_EQ(model->currentModuleIndex(), rhythm);

    EXPECT_EQ(model->data(beat, QmlFacadeCourseModel::NameRole).toString(), "Exercise: Beat Tapping 1");
    EXPECT_EQ(model->data(beat, QmlFacadeCourseModel::DescriptionRole).toString(), QString());
    EXPECT_EQ(model->data(beat, QmlFacadeCourseModel::ItemStateRole).toInt(), int(StateLocked));
    EXPECT_EQ(model->data(beat, QmlFacadeCourseModel::ItemIsCurrentRole).toBool(), false);
    EXPECT_EQ(model->data(beat, QmlFacadeCourseModel::ItemIsLeafRole).toBool(), true);
    EXPECT_EQ(model->data(rhythm, QmlFacadeCourseModel::ItemIsCurrentRole).toBool(), true);
    EXPECT_EQ(model->data(rhythm, QmlFacadeCourseModel::ItemIsLeafRole).toBool(), false);
    // Only the custom roles are served; Qt::DisplayRole returns an invalid variant.
    EXPECT_FALSE(model->data(beat, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model->data(QModelIndex(), QmlFacadeCourseModel::NameRole).isValid());

    // get() returns the data keyed by role name. QVariantMap keeps its keys sorted, which gives
    // the alphabetical order expected here.
    const QVariantMap row = model->get(beat);
    EXPECT_EQ(row.keys(), (QStringList{"description", "itemIsCurrent", "itemIsLeaf", "itemState", "name"}));
    EXPECT_EQ(row.value("name").toString(), "Exercise: Beat Tapping 1");
    const QHash<int, QByteArray> roles = model->roleNames();
    // Qt::UserRole is 256, so the custom roles start at 257 with name; itemIsLeaf is 261.
    EXPECT_EQ(roles.value(257), "name");
    EXPECT_EQ(roles.value(261), "itemIsLeaf");

    // 33 is Qt::ItemIsSelectable (1) combined with Qt::ItemIsEnabled (32); an invalid index has no
    // flags.
    EXPECT_EQ(int(model->flags(beat)), 33);
    EXPECT_EQ(int(model->flags(QModelIndex())), 0);
    // Section 0 gives "zero" and sections 1 and 2 both give "one"; the vertical orientation and
    // other roles give nothing.
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "zero");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "one");
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "one");
    EXPECT_FALSE(model->headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    // These two are only run, with no check on what they print; any assertion they record still
    // fails the test in TearDown.
    model->printIndex(beat);
    model->printPath(beat);
}

TEST_F(CourseFacade, UnknownElementHasNoItem)
{
    // This element has no parent and is not part of the loaded course, so no item was ever built
    // for it.
    LmsExerciseActivity stray(QStringLiteral("Stray"), QStringLiteral("stray"), nullptr);
    // The capture is started before the lookup so that the failure line it logs is recorded.
    LogCapture log;
    EXPECT_EQ(facade()->itemFor(&stray), nullptr);
    EXPECT_TRUE(log.has("failed to map element to facade course item (name=stray)")) << log.dump();
}

} // namespace
