/*
 * Registers the C++ types the QML pages use, then exposes the application's facade objects to
 * those pages. `registerUiBridge` calls `registerTypes`, which runs only once per process. It then
 * gathers the course, stats, practice, globals, settings, calibration and system objects into one
 * property map and publishes it on the engine's root context as `runtime`. Pages reach each object
 * by key, for example `runtime.settings`.
 */
#include "UiBridge.h"

#include "QmlFacadeSystem.h"
#include "SettingsProxy.h"
#include "debug/Debugging.h"
#include "exercise/ImitationQuestionEngine.h"
#include "exercise/calibration/InputCalibrator.h"
#include "facades/MediaProxy.h"
#include "facades/PitchTraceController.h"
#include "facades/QmlFacadeCourse.h"
#include "facades/QmlFacadePractice.h"
#include "facades/QmlFacadeQuestionContext.h"
#include "facades/QmlFacadeStats.h"
#include "facades/RoleItemModel.h"
#include "facades/TimingController.h"
#include "score/Metronome.h"
#include "score/PitchTraceItem.h"
#include "score/QmlGlobals.h"
#include "score/Score.h"
#include "score/TimingViewItem.h"
#include "settings/Settings.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QStandardItemModel>
#include <QtQml>

TW_LOG_CHANNEL("tw-qml");

namespace {

// This is the error text QML reports when a page tries to instantiate one of the uncreatable types
// below.
const char* const kUncreatable = "A message";

void registerTypes()
{
    // The static flag makes later calls return at once, so registering types with a second engine
    // does not repeat the work.
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    // Item types the pages create.
    qmlRegisterType<ScoreProxy>("Tonwick", 1, 0, "ScoreProxy");
    qmlRegisterType<MediaProxy>("Tonwick", 1, 0, "MediaProxy");
    qmlRegisterType<SettingsProxy>("Tonwick", 1, 0, "SettingsProxy");
    qmlRegisterType<PitchCalibrator>("Tonwick", 1, 0, "CalibrationSettingsProxy");
    qmlRegisterType<InputLevelMeter>("Tonwick", 1, 0, "InputLevelMeterProxy");
    qmlRegisterType<ImitationQuestionEngine>("Tonwick", 1, 0, "ImitationQuestionEngine");

    // Types the pages meet as property and return types only.
    qmlRegisterAnonymousType<Settings>("Tonwick", 1);
    qmlRegisterAnonymousType<LatencyCalibrator>("Tonwick", 1);
    qmlRegisterAnonymousType<VoiceRangeCalibrator>("Tonwick", 1);
    qmlRegisterAnonymousType<RoleItemModel>("Tonwick", 1);
    qmlRegisterAnonymousType<QStandardItemModel>("Tonwick", 1);
    qRegisterMetaType<PracticeGroupModel*>("PracticeGroupModel*");

    // Types the pages use but never create.
    qmlRegisterUncreatableType<QmlFacadeQuestionContext>("QuestionContext", 1, 0, "QuestionContext", kUncreatable);
    qmlRegisterUncreatableType<QmlFacadeCourseItem>("CourseItem", 1, 0, "CourseItem", kUncreatable);
    qmlRegisterUncreatableType<QmlFacadeCourseModel>("CourseModel", 1, 0, "CourseModel", kUncreatable);
    qmlRegisterUncreatableType<Score>("Score", 1, 0, "Score", kUncreatable);
    qmlRegisterUncreatableType<Metronome>("Tonwick", 1, 0, "Metronome", kUncreatable);

    // Feedback drawn over and under a graded answer, with the controllers that feed it.
    qmlRegisterType<PitchTraceItem>("Tonwick", 1, 0, "PitchTrace");
    qmlRegisterType<PitchTraceController>("Tonwick", 1, 0, "PitchTraceController");
    qmlRegisterType<TimingViewItem>("Tonwick", 1, 0, "TimingView");
    qmlRegisterType<TimingController>("Tonwick", 1, 0, "TimingController");
}

// CppOwnership stops the QML garbage collector from deleting these objects once JavaScript holds a
// reference to them.
QVariant object(QObject* o)
{
    QQmlEngine::setObjectOwnership(o, QQmlEngine::CppOwnership);
    return QVariant::fromValue(o);
}

} // namespace

// Call this before the pages load, so their references to `runtime` resolve when bindings are
// first evaluated.
QQmlPropertyMap* registerUiBridge(QQmlEngine* engine)
{
    logEntry();
    registerTypes();

    QQmlContext* root = engine->rootContext();
    // The map is parented to the root context and lives as long as that context does.
    auto* runtime = new QQmlPropertyMap(root);
    runtime->insert(QStringLiteral("course"), object(QmlFacadeCourse::instance()));
    runtime->insert(QStringLiteral("stats"), object(new QmlFacadeStats));
    runtime->insert(QStringLiteral("practice"), object(new QmlFacadePractice));
    runtime->insert(QStringLiteral("globals"), object(QmlGlobals::instance()));
    runtime->insert(QStringLiteral("settings"), object(Settings::instance()));
    runtime->insert(QStringLiteral("calibration"), object(InputCalibrator::instance()));
    runtime->insert(QStringLiteral("system"), object(new QmlFacadeSystem));
    root->setContextProperty(QStringLiteral("runtime"), runtime);
    return runtime;
}
