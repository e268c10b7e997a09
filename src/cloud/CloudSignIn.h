// The classroom edition's sign-in: online at the class service, with a local sign-on when the
// service cannot be reached. The application's `Tonwick::loginCloud` runs it on the process-wide
// framework; tests run it on their own.
#pragma once

#include <QString>

#include <functional>

class Web;

namespace edufrmwk {
class FrameworkManager;
}

// What the application adds to a sign-in.
struct CloudSignInSteps {
    // Shows progress text (the splash); may be empty.
    std::function<void(const QString&)> showMessage;
    // Builds what the logged-in learner's course needs; runs with journaling off. May be empty.
    std::function<void()> prepareCourse;
};

// Signs the learner in and logs the local account in: the first online sign-in creates the local
// user named by the service's id; its password and "email" property follow the last online
// sign-in. Then uploads the journal, fetches the record, switches journaling on and starts the
// periodic upload. True when a learner is logged in; otherwise *errorText says why.
bool loginCloud(Web& web, edufrmwk::FrameworkManager& mgr, const QString& email, const QString& password,
                QString* errorText, const CloudSignInSteps& steps = {});
