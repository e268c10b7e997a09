#include "AppConstants.h"
#include "QtSingleApplication.h"
#include "Tonwick.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    QtSingleApplication app(QStringLiteral(TONWICK_APP_NAME), argc, argv);
    if (app.sendMessage(QStringLiteral(TONWICK_INSTANCE_MESSAGE), TONWICK_INSTANCE_TIMEOUT_MS))
        std::exit(0);
    QCoreApplication::addLibraryPath(QStringLiteral("plugins"));
    Tonwick::instance()->init(&app, argc, argv);
    return 0;
}
