// Shared by the facade tests: the program's framework on a store of its own, the fixture course
// loaded and the default learner logged in, the course facade built on it (log capture and the
// assertion recorder come from tests/support).
#pragma once

#include "debug/Debugging.h"
#include "facades/QmlFacadeCourse.h"
#include "framework/Database.h"
#include "framework/FrameworkManager.h"
#include "framework/FrameworkModel.h"
#include "lms/LmsElement.h"
#include "support/AssertRecorder.h"
#include "support/LogCapture.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace facadetest {

// Once per process, after the application object exists: data directory, framework, question
// types, the fixture course, the default login and the course facade. False when any step failed.
bool setUpProgram();

QString fixturePath(const QString& relative);

edufrmwk::Database* db();
int userId();
LmsCourse* course();
// The element and the course item of a clean path ("" for the course root).
LmsElement* element(const QString& cleanPath);
QmlFacadeCourseItem* item(const QString& cleanPath);
ElementStateValue state(const QString& cleanPath);
void setState(const QString& cleanPath, ElementStateValue value);

// Forgets the learner's progress as the reset of the course facade does, and any recorded
// assertion.
void resetLearner();

// Stores answers in the order given (the last is the newest).
void addAnswers(const QString& variant, const QList<double>& outcomes);

// Failed assertions ("expression | message"), recorded instead of showing the fatal-error dialog.
inline QStringList& assertions() { return twtest::recordedAssertions(); }

using twtest::LogCapture;

// Every test starts on a learner without progress and fails on an unexpected assertion.
class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace facadetest
