#include "CloudSignIn.h"

#include "Web.h"
#include "debug/Debugging.h"
#include "framework/Database.h"
#include "framework/FrameworkManager.h"

#include <memory>

// The application's sign-in; its lines belong with the rest of start-up.
TW_LOG_CHANNEL("tw-main");

using edufrmwk::Database;
using edufrmwk::FrameworkManager;
using edufrmwk::UserInfo;

namespace {

const QString kEmailProperty = QStringLiteral("email");

void setError(QString* errorText, const QString& text)
{
    if (errorText)
        *errorText = text;
}

// The local account of a learner the service knows: created on the first online sign-in, its
// password and e-mail kept equal to the last online sign-in's. False when the store refuses.
bool updateLocalAccount(FrameworkManager& mgr, Database* db, const QString& userName, const QString& email,
                        const QString& password)
{
    std::unique_ptr<UserInfo> info;
    if (db->getUser(userName, info) != edufrmwk::RC_OK || !info) {
        UserInfo ui;
        ui.name = userName;
        ui.password = password;
        ui.admin = 0;
        const int created = mgr.createUser(ui);
        TW_ASSERT(created == edufrmwk::RC_OK);
        if (created != edufrmwk::RC_OK)
            return false;
        logInfo("created local user for %s", qPrintable(userName));
        const int read = db->getUser(userName, info);
        TW_ASSERT(read == edufrmwk::RC_OK);
        if (read != edufrmwk::RC_OK || !info)
            return false;
    } else if (info->password != password) {
        info->password = password;
        if (db->updateUser(*info) != edufrmwk::RC_OK) {
            logError("could not store the new password of %s", qPrintable(userName));
            return false;
        }
        logInfo("updated password for %s", qPrintable(userName));
    }
    if (info->properties.value(kEmailProperty) != email) {
        info->properties.insert(kEmailProperty, email);
        if (db->updateUser(*info) != edufrmwk::RC_OK) {
            logError("could not store the e-mail of %s", qPrintable(userName));
            return false;
        }
        logInfo("updated email for %s to %s", qPrintable(userName), qPrintable(email));
    }
    return true;
}

// The local account whose "email" property and password match; empty when none does.
QString localSignOn(Database* db, const QString& email, const QString& password)
{
    QList<UserInfo> users;
    if (db->getUsers(users) != edufrmwk::RC_OK)
        return QString();
    for (const UserInfo& user : users) {
        const QString stored = user.properties.value(kEmailProperty);
        if (!stored.isEmpty() && stored == email && user.password == password)
            return user.name;
    }
    return QString();
}

} // namespace

bool loginCloud(Web& web, FrameworkManager& mgr, const QString& email, const QString& password, QString* errorText,
                const CloudSignInSteps& steps)
{
    logEntry();
    Database* db = mgr.getDatabase();
    TW_ASSERT(db);
    if (!db)
        return false;
    const QString emailTrimmed = email.trimmed();
    const QString passwordTrimmed = password.trimmed();
    if (emailTrimmed.isEmpty() || passwordTrimmed.isEmpty()) {
        setError(errorText, QStringLiteral("Please enter your email and password."));
        return false;
    }
    if (mgr.getUserSession()) {
        // One learner per process: there is no logout.
        logWarn("a learner is signed in already");
        setError(errorText, QStringLiteral("Already signed in."));
        return false;
    }

    const Web::Status r = web.login(emailTrimmed, passwordTrimmed, errorText);
    QString userName;
    if (r == Web::StatusOk) {
        // The password never goes to the log.
        logDebug("logging in... (%s)", qPrintable(emailTrimmed));
        if (steps.showMessage)
            steps.showMessage(QStringLiteral("Logging in..."));
        userName = web.userId();
        TW_ASSERT(userName.length());
        if (userName.isEmpty() || !updateLocalAccount(mgr, db, userName, emailTrimmed, passwordTrimmed)) {
            setError(errorText, QStringLiteral("Could not set up the local account."));
            return false;
        }
    } else if (r == Web::StatusFailed) {
        logInfo("online login failed; attempting local sign-on");
        userName = localSignOn(db, emailTrimmed, passwordTrimmed);
        if (userName.isEmpty()) {
            logInfo("local sign-on failed");
            return false;
        }
        logInfo("local sign-on succeeded");
    } else {
        // Wrong credentials: the service said so, and no local account may overrule it.
        return false;
    }

    const int loggedIn = mgr.login(userName, passwordTrimmed, nullptr);
    TW_ASSERT(loggedIn == edufrmwk::RC_OK);
    if (loggedIn != edufrmwk::RC_OK) {
        setError(errorText, QStringLiteral("Could not log the local account in."));
        return false;
    }

    // What the course facade writes while it initialises is not the learner's work: unjournaled.
    db->setJournaling(false);
    if (web.syncToCloud() == Web::StatusOk)
        web.syncFromCloud();
    if (steps.prepareCourse)
        steps.prepareCourse();
    db->setJournaling(true);

    web.startPeriodicSync();
    return true;
}
