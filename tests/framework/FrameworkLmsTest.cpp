// Answers and marks written for course-tree questions and elements.
#include "FrameworkTestSupport.h"
#include "framework/FrameworkManager.h"
#include "lms/LmsElement.h"
#include "lms/LmsQuestion.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

using namespace edufrmwk;
using fwtest::column;

namespace {

// Answers saved for a course-tree question are stored under the activity's clean path: one row per
// tag of the question as path@tag, and a single path@ row for a question with no tags.
TEST(FrameworkLms, QuestionAnswersUseOwnTagsAndTheActivityPath)
{
    QTemporaryDir home;
    // Points the data location into the temporary directory, so initialize creates its store and
    // log there.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    twtest::recordedAssertions().clear();
    // Kept because initialize changes the working directory to the application's; it is restored
    // at the end.
    const QString cwd = QDir::currentPath();

    FrameworkManager fm;
    ASSERT_EQ(fm.initialize("TonwickLmsTest", "1"), RC_OK);
    UserSession* session = nullptr;
    ASSERT_EQ(fm.login("user", "zebrafox", &session), RC_OK);

    LmsCourse course;
    auto* grade = new LmsModuleElement("Grade 1", "01_Grade 1", &course);
    auto* activity = new LmsExerciseActivity("Intervals", "02_Intervals", grade);
    const QString path = getCleanPath(activity);
    ASSERT_FALSE(path.isEmpty());

    auto* tagged = activity->questions().addQuestion(new LmsQuestion);
    tagged->setTags(QStringList{"interval", "melody"});
    auto* untagged = activity->questions().addQuestion(new LmsQuestion);
    ASSERT_TRUE(untagged->tags(false).isEmpty());

    EXPECT_EQ(fm.saveAnswer(session, tagged, 0.5), RC_OK);
    EXPECT_EQ(fm.saveAnswer(session, untagged, 1.0), RC_OK);
    EXPECT_EQ(column(*fm.getDatabase(), "SELECT variant FROM answers ORDER BY id"),
              QStringList({path + "@interval", path + "@melody", path + "@"}));

    // With the last argument true the mark is stored as -1.0, whatever mark was passed.
    EXPECT_EQ(fm.saveMark(session, activity, 0.9, 4, true), RC_OK);
    EXPECT_EQ(column(*fm.getDatabase(), "SELECT path || ' ' || mark FROM marks"), QStringList({path + " -1.0"}));

    twtest::stopCapturingLog();
    QDir::setCurrent(cwd);
    // Any assertion the framework hit during the test fails it here, listing the recorded texts.
    EXPECT_TRUE(twtest::recordedAssertions().isEmpty()) << twtest::recordedAssertions().join(", ").toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    twtest::recordAssertions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
