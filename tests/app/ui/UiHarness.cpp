// The shared fixture of the window tests and the main of their programs.
#include "UiHarness.h"
#include "app/AppConstants.h"
#include "facades/QmlFacadeCourse.h"

namespace ui {

namespace {

// Set only while runTests is inside RUN_ALL_TESTS; while it is null, SetUp skips every test and
// start does nothing.
QtSingleApplication* application = nullptr;
LogCapture* capture = nullptr;
bool started = false;
// Options of the last suite that called start, read by SetUp to decide skips and where warnings
// are counted from.
Suite suite{QSize()};

// Depth-first search returning the first item with that name in child order, so a second item with
// the same name is never found; a null root gives null.
QmlFacadeCourseItem* findCourseItem(QmlFacadeCourseItem* from, const QString& name)
{
    if (!from)
        return nullptr;
    if (from->name() == name)
        return from;
    for (int i = 0; i < from->childCount(); ++i)
        if (QmlFacadeCourseItem* found = findCourseItem(from->child(i), name))
            return found;
    return nullptr;
}

} // namespace

QmlFacadeCourseItem* courseItem(const QString& name)
{
    return findCourseItem(QmlFacadeCourse::instance()->rootItem(), name);
}

void openActivity(QmlFacadeCourseItem* activity)
{
    // Opens the activity through the QML root, as the course map does, then gives the page half a
    // second to change.
    QMetaObject::invokeMethod(rootItem(), "openActivity", Q_ARG(QVariant, QVariant::fromValue<QObject*>(activity)));
    settle(500);
}

Suite& Suite::onFixtureCourse()
{
    m_content = QStringLiteral(TONWICK_SOURCE_ROOT "/tests/app/ui/fixture/content");
    return *this;
}

LogCapture& logLines()
{
    Q_ASSERT(capture);
    return *capture;
}

void WindowTest::start(const Suite& s)
{
    suite = s;
    if (!application)
        return;
    if (suite.m_beforeStart)
        suite.m_beforeStart();
    // Static, so the tree and log capture are built on the first call only; a later suite in the
    // same program reuses the first suite's content path.
    static SourceTree tree(suite.m_content);
    static LogCapture log(LOG_DEBUG_LEVEL);
    capture = &log;
    started = startProgram(application, tree, suite.m_window);
}

void WindowTest::SetUp()
{
    if (!application)
        GTEST_SKIP() << "no DISPLAY: run under tools/headless";
    if (suite.m_sound && qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "no sound server (PULSE_SERVER): run under tools/headless";
    const QString edition = QStringLiteral(TONWICK_SKU);
    if (suite.m_editions == Suite::Editions::AllButClassroom && edition == QLatin1String("EDU"))
        GTEST_SKIP() << "the classroom edition starts at the sign-in page";
    if (suite.m_editions == Suite::Editions::QTRv2Only && edition != QLatin1String("QTRv2"))
        GTEST_SKIP() << "the fixture course is laid out for the QTRv2 edition";
    ASSERT_TRUE(started) << (capture ? capture->dump() : std::string("the suite did not call start()"));
    // By default a test is judged only on lines logged after its own start.
    m_logFrom = suite.m_warningsSinceStart ? 0 : capture->lines().size();
}

void WindowTest::TearDown()
{
    if (!application || !started)
        return;
    const QStringList warnings = qtWarnings(*capture, m_logFrom);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

int runTests(int argc, char** argv, const RunOptions& options)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Both directories live until runTests returns, so TMPDIR and, with freshDataHome,
    // XDG_DATA_HOME point at empty folders for the whole run.
    QTemporaryDir temp, data;
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    if (options.freshDataHome)
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return RUN_ALL_TESTS(); // every test skips
    const QString key = options.instanceKey ? options.instanceKey() : QStringLiteral(TONWICK_APP_NAME);
    QtSingleApplication app(key, argc, argv);
    // Keeps the application running when a window closes between tests.
    app.setQuitOnLastWindowClosed(false);
    application = &app;
    const int result = RUN_ALL_TESTS();
    // Cleared before app goes out of scope, so the null check in SetUp and start stays meaningful.
    application = nullptr;
    return result;
}

} // namespace ui
