// A stand-alone instance for the single-instance tests.
//
//   app_instance_probe send ID MESSAGE TIMEOUT_MS   exit 0 when the running instance acknowledged,
//                                                  3 when this process is the only one
//   app_instance_probe serve ID                     become the primary, print "ready", run until killed
#include "app/QtSingleApplication.h"

#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString id = QString::fromLocal8Bit(argv[2]);
    QtSingleApplication app(id, argc, argv);
    if (mode == QLatin1String("serve")) {
        std::printf(app.isRunning() ? "client\n" : "ready\n");
        std::fflush(stdout);
        return app.exec();
    }
    if (argc < 5)
        return 2;
    const bool sent = app.sendMessage(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]).toInt());
    std::printf("running=%d sent=%d\n", int(app.isRunning()), int(sent));
    return sent ? 0 : 3;
}
