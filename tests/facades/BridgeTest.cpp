// The UI bridge: registration and the "runtime" object, the list model with a role table, the
// media proxy on the real sound server, the interaction lock and the system facade.
#include "FacadeTestSupport.h"

#include "app/QmlFacadeSystem.h"
#include "app/Tonwick.h"
#include "app/UiBridge.h"
#include "audio/Audio.h"
#include "exercise/calibration/InputCalibrator.h"
#include "facades/MediaProxy.h"
#include "facades/RoleItemModel.h"
#include "settings/Settings.h"
#include "score/QmlGlobals.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QSignalSpy>

using namespace facadetest;

namespace {

// Spins the Qt event loop in 10 ms slices until the predicate holds or the time runs out, then
// asks the predicate once more, so a condition met on the last slice still counts. With a
// predicate that is always false it becomes a pause that keeps delivering queued signals, as the
// media test uses it for 300 ms.
bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Adds nothing of its own; every setup step comes from FacadeTest.
class Bridge : public FacadeTest {};

TEST_F(Bridge, RuntimeEntriesAndTypes)
{
    QQmlEngine engine;
    // The returned map is the object the pages read as "runtime". The last check below shows it is
    // also set as the root context property under that name.
    QQmlPropertyMap* runtime = registerUiBridge(&engine);
    ASSERT_NE(runtime, nullptr);
    // The entries this program has so far, in the order the pages expect them.
    EXPECT_EQ(runtime->keys().size(), 7);
    for (const char* key : {"course", "stats", "practice", "globals", "settings", "calibration", "system"})
        EXPECT_TRUE(runtime->contains(key)) << key;
    // The entries hold the singleton instances themselves, compared by pointer, so a page and the
    // C++ code act on one object.
    EXPECT_EQ(runtime->value("settings").value<QObject*>(), Settings::instance());
    EXPECT_EQ(runtime->value("calibration").value<QObject*>(), InputCalibrator::instance());
    EXPECT_EQ(runtime->value("course").value<QObject*>(), QmlFacadeCourse::instance());
    EXPECT_EQ(runtime->value("globals").value<QObject*>(), QmlGlobals::instance());
    EXPECT_EQ(engine.rootContext()->contextProperty("runtime").value<QObject*>(), static_cast<QObject*>(runtime));

    // Each property reaches one runtime entry or creates one proxy type. A single failed import,
    // unknown type or missing property makes create() return null, and errorString() then carries
    // the reason.
    QQmlComponent page(&engine);
    page.setData(R"(
        import QtQuick 2.15
        import Tonwick 1.0
        import CourseItem 1.0
        import CourseModel 1.0
        import QuestionContext 1.0
        import Score 1.0
        Item {
            MediaProxy { id: media }
            SettingsProxy { id: settings }
            ScoreProxy { id: score }
            property int exercise: CourseItem.Exercise
            property int completed: CourseItem.Completed
            property string firstGrade: runtime.course.rootItem.children[0].name
            property int rows: runtime.course.model.count
            property bool playing: media.playing
            property int statsRows: runtime.stats.skills.length
            property int groups: runtime.practice.model.length
            property string platform: runtime.system.platform
            property bool enabled: runtime.globals.interactionEnabled
            property string detector: runtime.settings.input_detector
            property bool sameSettings: settings.settings === runtime.settings
            InputLevelMeterProxy { id: meter }
            CalibrationSettingsProxy { id: calibrator }
            property string emptyScore: calibrator.gmnCode
            property int progress: runtime.calibration.calibrator.progress
            property bool measuring: runtime.calibration.latency.measuring
            property bool haveMeter: runtime.calibration.inputLevelMeter !== null
        })",
                 QUrl("qrc:/bridge-test.qml"));
    std::unique_ptr<QObject> object(page.create());
    ASSERT_NE(object, nullptr) << page.errorString().toStdString();
    // The page reads CourseItem.Exercise as 3 and CourseItem.Completed as 4, so renumbering that
    // enum fails here.
    EXPECT_EQ(object->property("exercise").toInt(), 3);
    EXPECT_EQ(object->property("completed").toInt(), 4);
    EXPECT_EQ(object->property("firstGrade").toString(), "Grade 1");
    EXPECT_EQ(object->property("rows").toInt(), 4);
    EXPECT_EQ(object->property("playing").toBool(), false);
    EXPECT_EQ(object->property("statsRows").toInt(), 3);
    EXPECT_EQ(object->property("groups").toInt(), 0);
    EXPECT_EQ(object->property("platform").toString(), "linux");
    EXPECT_EQ(object->property("enabled").toBool(), true);
    EXPECT_EQ(object->property("detector").toString(), Settings::instance()->input_detector());
    // QML's === compares object identity, so this holds only if the proxy hands out the very
    // object registered as runtime.settings.
    EXPECT_EQ(object->property("sameSettings").toBool(), true);
    EXPECT_EQ(object->property("emptyScore").toString(), "[]");
    EXPECT_EQ(object->property("progress").toInt(), 0);
    EXPECT_EQ(object->property("measuring").toBool(), false);
    EXPECT_EQ(object->property("haveMeter").toBool(), true);

    // The types the pages only meet are not theirs to create.
    for (const char* source : {"import Tonwick 1.0\nMetronome {}", "import CourseItem 1.0\nCourseItem {}",
                               "import Score 1.0\nScore {}"}) {
        // Each source names a registered type that pages may not instantiate: create() must fail,
        // and the error text must carry the registration's message.
        QQmlComponent forbidden(&engine);
        forbidden.setData(source, QUrl("qrc:/forbidden.qml"));
        std::unique_ptr<QObject> none(forbidden.create());
        EXPECT_EQ(none, nullptr) << source;
        EXPECT_TRUE(forbidden.errorString().contains("A message")) << forbidden.errorString().toStdString();
    }
}

TEST(RoleItemModelTest, GetReturnsOneEntryPerRole)
{
    // The role table maps role numbers to names, and get() keys its map by these names.
    // QVariantMap sorts them, so the keys come back as subject, value.
    RoleItemModel model({{Qt::UserRole + 3, "subject"}, {Qt::UserRole + 4, "value"}});
    QSignalSpy length(&model, &RoleItemModel::lengthChanged);
    EXPECT_EQ(model.length(), 0);
    model.appendValues({{Qt::UserRole + 3, "Rhythm"}, {Qt::UserRole + 4, 12}});
    // This row leaves the subject role unset, so get(1) reports it as an invalid QVariant instead
    // of omitting the key.
    model.appendValues({{Qt::UserRole + 4, 7}});
    EXPECT_EQ(model.length(), 2);
    // appendValues emits no lengthChanged. Whoever refills the model announces the new length
    // once, so the spy stays at zero.
    EXPECT_EQ(length.count(), 0) << "the owner announces a refill";
    EXPECT_EQ(model.roleNames().size(), 2);

    const QVariantMap row = model.get(0);
    EXPECT_EQ(row.keys(), (QStringList{"subject", "value"}));
    EXPECT_EQ(row.value("subject").toString(), "Rhythm");
    EXPECT_EQ(row.value("value").toInt(), 12);
    EXPECT_FALSE(model.get(1).value("subject").isValid());
    // Indices past either end (2 and -1) still return every role name, each with an invalid value,
    // so a page can read fields without checking the index first.
    for (int past : {2, -1}) {
        const QVariantMap none = model.get(past);
        EXPECT_EQ(none.keys(), (QStringList{"subject", "value"}));
        EXPECT_FALSE(none.value("subject").isValid());
        EXPECT_FALSE(none.value("value").isValid());
    }
}

// The lock is a depth counter, and interaction is enabled only at depth 0. The spy goes from 2
// after both pushes to 3 after both pops, so only one of the two pops announces.
TEST(InteractionLock, DepthAndSignals)
{
    QmlGlobals* globals = QmlGlobals::instance();
    ASSERT_EQ(globals->lockDepth(), 0);
    QSignalSpy updated(globals, &QmlGlobals::interactionEnabledUpdated);
    // popLock at depth 0 clamps instead of going negative, yet still emits the update.
    globals->popLock(); // unlocked already: stays at 0, still announced
    EXPECT_EQ(globals->lockDepth(), 0);
    EXPECT_EQ(updated.count(), 1);
    globals->pushLock();
    globals->pushLock();
    EXPECT_FALSE(globals->interactionEnabled());
    EXPECT_EQ(updated.count(), 2);
    globals->popLock();
    EXPECT_FALSE(globals->interactionEnabled());
    globals->popLock();
    EXPECT_TRUE(globals->interactionEnabled());
    EXPECT_EQ(updated.count(), 3);
}

TEST(MediaProxyTest, UnreadableFileEndsAtOnce)
{
    MediaProxy proxy;
    QSignalSpy playing(&proxy, &MediaProxy::playingChanged);
    // The depth is taken before playing so the test proves that a failed play leaves the lock
    // balanced, whatever state earlier tests left.
    const int depth = QmlGlobals::instance()->lockDepth();
    LogCapture log;
    proxy.playFile(QStringLiteral("/no/such/file.ogg"), 0.5, 1.0);
    // Two emissions mean the proxy reported playing and then stopped at once, because the file
    // cannot be opened.
    EXPECT_EQ(playing.count(), 2);
    EXPECT_FALSE(proxy.playing());
    EXPECT_EQ(QmlGlobals::instance()->lockDepth(), depth);
    EXPECT_TRUE(log.has("playing /no/such/file.ogg (offset=0.500000, duration=1.000000)")) << log.dump();
    EXPECT_TRUE(log.has("emitting signal (playing=false)"));
    // A finish that is not ours changes nothing.
    proxy.finished();
    EXPECT_EQ(playing.count(), 2);
    EXPECT_EQ(proxy.duration(), 0);
}

TEST(MediaProxyTest, SecondPlaybackStopsTheFirst)
{
    // Needs a PulseAudio server named in PULSE_SERVER; without one the test is skipped, not
    // failed.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "no sound server: run under tools/headless";
    ASSERT_TRUE(Audio::initialize());
    const QString tone = QStringLiteral(TONWICK_SOURCE_ROOT "/tests/audio/data/tone3s.ogg");
    MediaProxy first, second;
    QmlGlobals* globals = QmlGlobals::instance();
    ASSERT_EQ(globals->lockDepth(), 0);
    LogCapture log(LOG_DEBUG_LEVEL);

    first.playFile(tone);
    EXPECT_TRUE(first.playing());
    // Each playing proxy holds one lock level. After the second start the depth stays 1, so the
    // first playback's release and the second one's acquire balance.
    EXPECT_EQ(globals->lockDepth(), 1);
    second.playFile(tone);
    ASSERT_TRUE(waitFor([&] { return !first.playing(); })) << "the first playback was not ended";
    EXPECT_TRUE(second.playing()) << log.dump();
    EXPECT_EQ(globals->lockDepth(), 1);
    // The first stream's end, reported late, does not end the second playback.
    waitFor([] { return false; }, 300);
    EXPECT_TRUE(second.playing()) << log.dump();
    EXPECT_EQ(globals->lockDepth(), 1);

    second.stop();
    ASSERT_TRUE(waitFor([&] { return !second.playing(); }));
    EXPECT_EQ(globals->lockDepth(), 0);
    EXPECT_TRUE(globals->interactionEnabled());

    // A playback that runs to its end releases the lock by itself.
    QSignalSpy playing(&first, &MediaProxy::playingChanged);
    // Plays 0.25 s from 1.0 s into the tone, so playback ends by itself; the wait allows up to 8 s
    // for the end to be reported.
    first.playFile(tone, 1.0, 0.25);
    EXPECT_EQ(globals->lockDepth(), 1);
    ASSERT_TRUE(waitFor([&] { return !first.playing(); }, 8000)) << log.dump();
    // This spy is created after the earlier playbacks, so it counts only this run: on, then off.
    EXPECT_EQ(playing.count(), 2);
    EXPECT_EQ(globals->lockDepth(), 0);
}

TEST_F(Bridge, SystemFacade)
{
    // Each getter is compared with the Tonwick singleton or the Audio function it forwards to.
    QmlFacadeSystem system;
    Tonwick* app = Tonwick::instance();
    EXPECT_EQ(system.sku(), app->sku());
    EXPECT_EQ(system.appName(), app->appName());
    EXPECT_EQ(system.isLoggedIn(), app->isLoggedIn());
    EXPECT_EQ(system.platform(), "linux");
    EXPECT_EQ(system.inputDeviceList(), Audio::inputDeviceList());
    EXPECT_EQ(system.outputDeviceName(), Audio::getOutputDeviceName());
    EXPECT_FALSE(system.isSyncing());
    EXPECT_TRUE(system.syncStatusMessage().isEmpty());

    QSignalSpy lists(&system, &QmlFacadeSystem::inputDeviceListChanged);
    QSignalSpy outputs(&system, &QmlFacadeSystem::outputDeviceListChanged);
    // One update() call emits each device-list signal once here.
    system.update();
    EXPECT_EQ(lists.count(), 1);
    EXPECT_EQ(outputs.count(), 1);
    QSignalSpy syncing(&system, &QmlFacadeSystem::isSyncingChanged);
    QSignalSpy message(&system, &QmlFacadeSystem::syncStatusMessageChanged);
    // refreshSyncStatus() emits both sync signals once, even though isSyncing and the message stay
    // as checked above.
    system.refreshSyncStatus();
    EXPECT_EQ(syncing.count(), 1);
    EXPECT_EQ(message.count(), 1);

    // Without the cloud client the sign-in fails with a message and a WARN line, and every
    // attempt starts from an empty message.
    QSignalSpy loggedIn(&system, &QmlFacadeSystem::isLoggedInChanged);
    QSignalSpy error(&system, &QmlFacadeSystem::loginErrorMessageChanged);
    LogCapture log;
    // A failed sign-in emits isLoggedInChanged and loginErrorMessageChanged once each and writes a
    // WARN line. The log must never contain the password passed in.
    EXPECT_FALSE(system.tryLogin("pupil@example.org", "secret"));
    EXPECT_FALSE(system.loginErrorMessage().isEmpty());
    EXPECT_EQ(loggedIn.count(), 1);
    EXPECT_EQ(error.count(), 1);
    EXPECT_TRUE(log.has("WARN")) << log.dump();
    EXPECT_FALSE(log.has("secret"));

    // die: an empty message is ignored; any other is raised as a fatal error.
    system.die(QString());
    EXPECT_TRUE(assertions().isEmpty());
    system.die("page failed");
    ASSERT_EQ(assertions().size(), 1);
    EXPECT_EQ(assertions().first(), "0 | page failed");
    assertions().clear();
}

} // namespace
