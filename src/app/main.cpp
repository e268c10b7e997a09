#include "AppConstants.h"
#include "CommandLine.h"
#include "FatalErrorDialog.h"
#include "MessageDialog.h"
#include "QtSingleApplication.h"
#include "Tonwick.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (wantsUsage(arguments)) {
        std::fputs(tonwickUsage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    QtSingleApplication app(QStringLiteral(TONWICK_APP_NAME), argc, argv);
    // From here on a failed assertion asks the user whether to quit or carry on.
    installFatalErrorDialog();
    installMessageDialog();
    if (app.sendMessage(QStringLiteral(TONWICK_INSTANCE_MESSAGE), TONWICK_INSTANCE_TIMEOUT_MS))
        std::exit(0);
    QCoreApplication::addLibraryPath(QStringLiteral("plugins"));
    // A refused start (no OpenGL 2.0, no sound output, another instance holding the data
    // directory, the learner gave up on the sound system) is a failure for whoever started us.
    return Tonwick::instance()->init(&app, argc, argv) ? 0 : 1;
}
