// A page bound to runtime.course, runtime.stats, runtime.practice, runtime.system and a
// ScoreProxy, run by Qt Quick Test on the fixture course. Any warning of the UI engine (an
// undefined property, a failed binding, a missing file) fails the test.
#include "FacadeTestSupport.h"

#include "app/UiBridge.h"
#include "score/Score.h"

#include <QDir>
#include <QMutex>
#include <QQmlEngine>
#include <QStringList>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <cstdio>

namespace {

// The lock guards the warnings list because Qt may call a message handler from any thread, and
// main reads the list once the test run is over.
QMutex warningsLock;
QStringList warnings;
QtMessageHandler previousHandler = nullptr;

// Only warning, critical and fatal messages are recorded, and debug and info messages are ignored.
// Every message is still passed on to the previous handler, or printed to stderr when there is
// none, so the run's output keeps showing it.
void recordWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        QMutexLocker lock(&warningsLock);
        warnings.append(message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
    else
        fprintf(stderr, "%s\n", qPrintable(message));
}

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        // Both steps must succeed for m_ready to be true, and because && stops early,
        // Score::initialize is not called at all when the program set-up fails.
        m_ready = facadetest::setUpProgram() && Score::initialize(QStringLiteral(TONWICK_SOURCE_ROOT "/content/install/score"), false);
        // After a failed set-up the handler below is still installed, so the page's later failures
        // are recorded as well.
        if (!m_ready)
            fprintf(stderr, "set-up failed: %s\n", qPrintable(facadetest::assertions().join(QStringLiteral("; "))));
        // Installed last: the program's own logging set-up routes Qt messages too.
        previousHandler = qInstallMessageHandler(recordWarnings);
    }
    // Qt Quick Test calls this slot after applicationAvailable. When set-up failed, the bridge is
    // not registered, so the page reads undefined names and the recorded warnings fail the run.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        if (m_ready)
            registerUiBridge(engine);
    }

private:
    bool m_ready = false;
};

} // namespace

int main(int argc, char** argv)
{
    // The directory is made in /dev/shm when that exists and in the system temp directory
    // otherwise. QTemporaryDir replaces the XXXXXX with random characters and removes the
    // directory when data goes out of scope at the end of main.
    QTemporaryDir data(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/tonwick-facades-XXXXXX")
                                                                 : QDir::tempPath() + QStringLiteral("/tonwick-facades-XXXXXX"));
    // The program's standard data location then points into this throwaway directory.
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    // Without an X display, the offscreen platform and the software Quick backend let the page be
    // built without a screen.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
    }
    Setup setup;
    int rc = quick_test_main_with_setup(argc, argv, "facades_qml", TONWICK_SOURCE_ROOT "/tests/facades/qml", &setup);
    if (!facadetest::assertions().isEmpty()) {
        fprintf(stderr, "FAIL: failed assertions: %s\n", qPrintable(facadetest::assertions().join(QStringLiteral("; "))));
        // An existing non-zero code is kept, and a 0 becomes 1, so failed assertions fail even a
        // run whose QML tests all passed.
        rc = rc ? rc : 1;
    }
    // The handler is still installed at this point, so the list is read under the lock.
    QMutexLocker lock(&warningsLock);
    if (!warnings.isEmpty()) {
        fprintf(stderr, "FAIL: %d warnings of the UI engine:\n", int(warnings.size()));
        for (const QString& w : qAsConst(warnings))
            fprintf(stderr, "  %s\n", qPrintable(w));
        rc = rc ? rc : 1;
    }
    return rc;
}

#include "QmlBindingTest.moc"
