// The process-wide framework manager hands its store, the course and the login to the
// process-wide navigation model, and its statistics engine reads through that model.
#include "CourseFixture.h"
#include "framework/FrameworkManager.h"

#include <QCoreApplication>

using namespace edufrmwk;

namespace {

TEST(ModelWiring, ManagerFeedsTheModelAndTheEngine)
{
    QTemporaryDir home(fwtest::scratchTemplate());
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));

    FrameworkManager* fm = FrameworkManager::instance();
    ASSERT_EQ(fm->initialize("TonwickWiring", "1.0"), RC_OK);
    FrameworkModel* model = FrameworkModel::instance();
    EXPECT_EQ(fm->getModel(), model);
    EXPECT_EQ(model->getDatabase(), fm->getDatabase());
    ASSERT_NE(fm->getStatisticsEngine(), nullptr);

    auto course = fwtest::buildCourse();
    auto records = attachElementStates(course.get());
    EXPECT_EQ(fm->setCourse(course.get()), RC_OK);
    EXPECT_EQ(model->getCourse(), course.get());

    UserSession* session = nullptr;
    ASSERT_EQ(fm->login("user", Database::defaultPassword(), &session), RC_OK);
    EXPECT_EQ(model->getUserSession(), session);
    EXPECT_EQ(getCleanPath(model->getCurrentActivity()), "grade_1/rhythm/beat");
    EXPECT_EQ(model->getState(course->getElementList().first()), StateUnlocked);

    // Answers written through the manager are what the engine reads for the model's learner.
    ASSERT_EQ(fm->saveAnswer(session, "grade_1/rhythm/beat", {}, 1.0), RC_OK);
    EXPECT_EQ(fm->getStatisticsEngine()->computeRating(), 100);
    EXPECT_EQ(model->saveRating(false), RC_OK);
    QList<RatingRecord> ratings;
    ASSERT_EQ(fm->getDatabase()->getRatings(session->getUserInfo()->id, ratings), RC_OK);
    ASSERT_EQ(ratings.size(), 1);
    EXPECT_EQ(ratings[0].rating, 100);

    // The course is handed over once only.
    auto other = fwtest::buildCourse();
    fm->setCourse(other.get());
    EXPECT_EQ(twtest::recordedAssertions(), QStringList({"!mp_lmsCourse"}));
    EXPECT_EQ(model->getCourse(), course.get());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    twtest::recordAssertions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
