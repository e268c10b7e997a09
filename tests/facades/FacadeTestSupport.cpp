/*
 * Sets up, once per process, the framework, question plugins, fixture course, login and course
 * facade that every facade test shares, and gives the tests path-based access to elements, items,
 * states and the store. Each helper goes through the framework singletons, so it always sees the
 * current course and user session. FacadeTest resets the learner before each test, and after it
 * fails the test on any assertion recorded in the meantime, then clears the list.
 */
#include "FacadeTestSupport.h"

#include "framework/ElementState.h"
#include "framework/UserSession.h"
#include "lms/LmsPlugins.h"

#include <QDir>

namespace facadetest {

QString fixturePath(const QString& relative)
{
    return QStringLiteral(TONWICK_SOURCE_ROOT "/tests/facades/fixture/") + relative;
}

bool setUpProgram()
{
    // Assertions are recorded from the start so that any raised during set-up fail the check on
    // the last line.
    twtest::recordAssertions(true);
    edufrmwk::FrameworkManager* mgr = edufrmwk::FrameworkManager::instance();
    if (mgr->initialize(QStringLiteral("tonwick-facades-test"), QStringLiteral("1.0")) != edufrmwk::RC_OK)
        return false;
    QsLogging::Logger::instance().clearDestinations(); // quiet unless a test captures
    LmsPlugins::load(fixturePath(QStringLiteral("plugins")));
    auto* lms = new LmsCourse; // lives as long as the process, as the program's course does
    if (lms->load(fixturePath(QStringLiteral("course")), false) != 0)
        return false;
    // The returned records are kept in a static so they live as long as the course.
    static auto records = edufrmwk::attachElementStates(lms);
    mgr->setCourse(lms);
    if (mgr->login(QStringLiteral("user"), QString::fromUtf8(edufrmwk::Database::defaultPassword())) != edufrmwk::RC_OK)
        return false;
    QmlFacadeCourse::instance()->initialize();
    return QmlFacadeCourse::instance()->isInitialized() && assertions().isEmpty();
}

edufrmwk::Database* db()
{
    return edufrmwk::FrameworkManager::instance()->getDatabase();
}

int userId()
{
    return edufrmwk::FrameworkManager::instance()->getUserSession()->getUserInfo()->id;
}

LmsCourse* course()
{
    return edufrmwk::FrameworkModel::instance()->getCourse();
}

LmsElement* element(const QString& cleanPath)
{
    // An empty path stands for the course root itself.
    LmsElement* e = cleanPath.isEmpty() ? course() : findElementByCleanPath(course(), cleanPath);
    EXPECT_NE(e, nullptr) << cleanPath.toStdString();
    return e;
}

QmlFacadeCourseItem* item(const QString& cleanPath)
{
    LmsElement* e = element(cleanPath);
    return e ? QmlFacadeCourse::instance()->itemFor(e) : nullptr;
}

ElementStateValue state(const QString& cleanPath)
{
    return edufrmwk::FrameworkModel::instance()->getState(element(cleanPath));
}

void setState(const QString& cleanPath, ElementStateValue value)
{
    edufrmwk::FrameworkModel::instance()->setElementState(element(cleanPath), value);
}

void resetLearner()
{
    QmlFacadeCourse::instance()->resetAllState();
    // Assertions recorded during the reset do not count against the test that follows.
    assertions().clear();
}

void addAnswers(const QString& variant, const QList<double>& outcomes)
{
    edufrmwk::VariantKey key;
    // An ASSERT here returns only from this helper; the calling test goes on, and gtest still
    // marks it as failed.
    ASSERT_TRUE(edufrmwk::VariantKey::fromVariant(variant, key)) << variant.toStdString();
    for (double outcome : outcomes)
        ASSERT_EQ(db()->saveAnswer(userId(), key, outcome), edufrmwk::RC_OK);
}

void FacadeTest::SetUp()
{
    resetLearner();
}

void FacadeTest::TearDown()
{
    EXPECT_TRUE(assertions().isEmpty()) << assertions().join(QStringLiteral("; ")).toStdString();
    assertions().clear();
}

} // namespace facadetest
