/*
 * Runs one imitation exercise: plays a question score, captures the learner's answer through a
 * note input and grades it with an Evaluator tied to the answer score. A state machine moves from
 * waitForStart to start on startRequested, then to evaluate on captureEnd, and back to
 * waitForStart on finished. Entering start lays out one audio timeline: silence, the question, the
 * answer's accompaniment and the capture. Markers on that timeline come back through
 * MarkerListener as newMarker calls and drive the signals and the capture. Each grade updates a
 * per-note outcome model and the coloured input score, and sung questions are transposed into a
 * voice range held in static state shared by every engine.
 */
#include "exercise/ImitationQuestionEngine.h"

#include "audio/AudioBuffer.h"
#include "debug/Debugging.h"
#include "exercise/KeyboardNoteInputSource.h"
#include "exercise/MicNoteInputSource.h"
#include "exercise/NoteInput.h"
#include "exercise/NoteInputManager.h"
#include "score/RoleItemModel.h"
#include "score/Score.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFinalState>
#include <QSignalTransition>
#include <QState>
#include <QStateMachine>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <ctime>

TW_LOG_CHANNEL("tw-iqe");

namespace {

// Static state shared by every engine, set through the static setters below.
bool g_debugFiles = false;
music::VoiceRange g_voiceRange;
std::function<QString()>& activityPathProvider()
{
    static std::function<QString()> provider;
    return provider;
}

// Seconds of one beat at a tempo in quarter notes per minute.
double beatSeconds(const BeatInfo& beat, int tempo)
{
    // Example: a quarter beat (length 0.25) at tempo 120 lasts 60 / 120 × 0.25 × 4 = 0.5 s; a
    // tempo of 0 or less gives 0.
    return tempo > 0 ? 60.0 / tempo * beat.length * 4 : 0.0;
}

} // namespace

class ImitationQuestionEngine::MarkerListener : public AudioSequencerMarkerEventListener {
public:
    explicit MarkerListener(ImitationQuestionEngine* engine)
        : AudioSequencerMarkerEventListener(engine), mp_engine(engine) {}
    // Only the marker id is passed on; the marker's timeline position is not used.
    void newMarker(int id, double position) override
    {
        (void)position;
        mp_engine->newMarker(id);
    }

private:
    ImitationQuestionEngine* mp_engine;
};

ImitationQuestionEngine::ImitationQuestionEngine(QObject* parent)
    : QObject(parent), m_sequencer(44100, 2)
{
    // The outcome model has a single role, exposed as "outcome".
    QHash<int, QByteArray> roles;
    roles.insert(OutcomeRole, QByteArrayLiteral("outcome"));
    mp_outcomeModel = new RoleItemModel(roles, this);
    mp_markerListener = new MarkerListener(this);
}

ImitationQuestionEngine::~ImitationQuestionEngine()
{
    logTrace("~ImitationQuestionEngine");
    m_sequencer.stop();
    // The note input is not owned here; it is stopped and loses its pointer to this engine's
    // evaluator, which is destroyed with the engine.
    if (mp_noteInput) {
        mp_noteInput->stop();
        if (mp_noteInput->evaluator() == mp_evaluator.get())
            mp_noteInput->setEvaluator(nullptr);
    }
    if (mp_stateMachine)
        mp_stateMachine->stop();
}

void ImitationQuestionEngine::setDebugFiles(bool enabled, std::function<QString()> activityPath)
{
    g_debugFiles = enabled;
    activityPathProvider() = std::move(activityPath);
}

void ImitationQuestionEngine::setVoiceRange(const music::VoiceRange& range)
{
    // A new range takes effect at each engine's next fitToVoice.
    if (range.low == g_voiceRange.low && range.high == g_voiceRange.high)
        return;
    g_voiceRange = range;
    if (range.measured())
        logInfo("voice range %s-%s", qPrintable(music::midiKeyName(range.low)), qPrintable(music::midiKeyName(range.high)));
    else
        logInfo("no voice range: sung questions stay as written");
}

music::VoiceRange ImitationQuestionEngine::voiceRange()
{
    return g_voiceRange;
}

void ImitationQuestionEngine::fitToVoice()
{
    // setGMNCode below emits gmnCodeChanged, which is connected back to this method; the flag
    // stops that re-entry.
    if (m_fitting)
        return;
    m_fitting = true;
    // A text the engine did not give the score is the score's new text as written.
    auto follow = [](Score* score, ScoreTexts& texts) {
        if (!score) {
            texts = ScoreTexts();
            return;
        }
        const QString now = score->gmnCode();
        // shown is the text the engine last put in the score; any other text was set from outside
        // and becomes the new written and shown text.
        if (now != texts.shown)
            texts = ScoreTexts{now, now};
    };
    Score* question = mp_questionScore.data();
    Score* answer = mp_answerScore.data();
    follow(question, m_questionTexts);
    follow(answer, m_answerTexts);

    int shift = 0;
    const bool sung = m_settingsValid && m_settings.captureType == ImitationSettings::CapturePitch;
    // Only pitch capture with a measured range is moved; otherwise shift stays 0 and the scores
    // are shown as written, in the computed clef.
    if (sung && g_voiceRange.measured()) {
        // What the learner sings decides; the question moves with it.
        const QString& melody = !m_answerTexts.written.isEmpty() ? m_answerTexts.written : m_questionTexts.written;
        shift = music::voiceShift(music::gmnMidiKeys(melody), g_voiceRange);
    }
    // The question takes the answer's clef: the two are shown in turn in one place.
    const music::Clef clef = music::movedClef(!m_answerTexts.written.isEmpty() ? m_answerTexts.written : m_questionTexts.written, shift);
    auto show = [shift, clef](Score* score, ScoreTexts& texts) {
        if (!score || texts.written.isEmpty())
            return;
        const QString text = music::transposeGmn(texts.written, shift, clef);
        // If the score rejects the transposed text, the written one is restored; shown then
        // records whatever the score holds, so the next follow does not take it for an outside
        // change.
        if (score->gmnCode() != text && !score->setGMNCode(text)) {
            logWarn("the moved score was not accepted; it stays as written");
            (void)score->setGMNCode(texts.written);
        }
        texts.shown = score->gmnCode();
    };
    show(answer, m_answerTexts);
    if (question != answer)
        show(question, m_questionTexts);
    m_fitting = false;

    if (shift != m_transposition) {
        m_transposition = shift;
        if (shift != 0)
            logInfo("sung question moved by %d semitones into the voice range", shift);
        emit transpositionChanged();
    }
}

void ImitationQuestionEngine::setSettingsMap(const QVariantMap& map)
{
    m_settingsMap = map;
    ImitationSettings parsed;
    // An unusable map leaves the previous parsed settings in place but makes init refuse to start.
    m_settingsValid = parsed.load(map);
    if (m_settingsValid)
        m_settings = parsed;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    emit settingsMapChanged();
    fitToVoice();
}

void ImitationQuestionEngine::setQuestionScore(Score* score)
{
    // The old score's connection is dropped first, so its later text changes no longer refit; the
    // texts are cleared so follow takes the new score's text as written.
    disconnect(m_questionTextConnection);
    mp_questionScore = score;
    m_questionTexts = ScoreTexts();
    if (score)
        m_questionTextConnection = connect(score, &Score::gmnCodeChanged, this, &ImitationQuestionEngine::fitToVoice);
    emit questionScoreChanged();
    fitToVoice();
}

void ImitationQuestionEngine::setAnswerScore(Score* score)
{
    // Setting the same score keeps the evaluator; a different one drops it, and the next init
    // builds a new one against the new score.
    if (mp_answerScore != score && mp_evaluator) {
        // The evaluator grades against one score: a new one needs a new evaluator.
        if (mp_noteInput && mp_noteInput->evaluator() == mp_evaluator.get()) {
            mp_noteInput->stop();
            mp_noteInput->setEvaluator(nullptr);
        }
        mp_evaluator.reset();
        m_initialized = false;
    }
    disconnect(m_answerTextConnection);
    mp_answerScore = score;
    m_answerTexts = ScoreTexts();
    if (score)
        m_answerTextConnection = connect(score, &Score::gmnCodeChanged, this, &ImitationQuestionEngine::fitToVoice);
    emit answerScoreChanged();
    fitToVoice();
}

void ImitationQuestionEngine::setInputScore(Score* score)
{
    mp_inputScore = score;
    emit inputScoreChanged();
}

bool ImitationQuestionEngine::init()
{
    if (!mp_questionScore || !mp_answerScore || m_settingsMap.isEmpty()) {
        logError("not enough properties set to initialize");
        return false;
    }
    if (!m_settingsValid) {
        logError("the question's settings cannot be used; not starting");
        return false;
    }
    // Later calls only reconfigure the input and thresholds for the current settings.
    if (m_initialized) {
        logTrace("already initialized");
        return configure();
    }

    mp_evaluator = std::make_unique<Evaluator>(mp_answerScore.data());
    connect(mp_evaluator.get(), &Evaluator::inputEvaluated, this, &ImitationQuestionEngine::inputEvaluated);
    // An evaluator whose configuration failed is discarded, so the engine stays uninitialised.
    if (!configure()) {
        mp_evaluator.reset();
        return false;
    }

    if (!mp_stateMachine) {
        mp_stateMachine = new QStateMachine(this);
        auto* top = new QState(mp_stateMachine);
        auto* waitForStart = new QState(top);
        auto* startState = new QState(top);
        auto* evaluate = new QState(top);
        top->setInitialState(waitForStart);
        mp_stateMachine->setInitialState(top);
        // A start request while starting or evaluating re-enters the start state, so a new run
        // begins at once.
        waitForStart->addTransition(this, &ImitationQuestionEngine::startRequested, startState);
        startState->addTransition(this, &ImitationQuestionEngine::captureEnd, evaluate);
        evaluate->addTransition(this, &ImitationQuestionEngine::finished, waitForStart);
        startState->addTransition(this, &ImitationQuestionEngine::startRequested, startState);
        evaluate->addTransition(this, &ImitationQuestionEngine::startRequested, startState);
        connect(waitForStart, &QState::entered, this, &ImitationQuestionEngine::enter_waitForStartState);
        connect(startState, &QState::entered, this, &ImitationQuestionEngine::enter_startState);
        connect(evaluate, &QState::entered, this, &ImitationQuestionEngine::enter_evaluateState);

        // QStateMachine starts once control returns to an event loop; this waits up to 5 s for its
        // started signal so the machine is running before startRequested is first emitted.
        QEventLoop loop;
        connect(mp_stateMachine, &QStateMachine::started, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        mp_stateMachine->start();
        if (!mp_stateMachine->isRunning())
            loop.exec();
    }
    m_initialized = true;
    return true;
}

bool ImitationQuestionEngine::configure()
{
    NoteInputManager* mgr = NoteInputManager::instance();
    NoteInput* input = nullptr;
    // Pitch capture keeps the evaluator's pitch thresholds as they are; the other two capture
    // types set their own rhythm thresholds.
    switch (m_settings.captureType) {
    case ImitationSettings::CaptureRhythm:
        mp_evaluator->setMode(Evaluator::ModeRhythm);
        mp_evaluator->setRhythmThresholds(0.075, 0.15, 0.25);
        input = mgr->clappingInput();
        break;
    case ImitationSettings::CapturePitch:
        mp_evaluator->setMode(Evaluator::ModePitch);
        input = mgr->singingInput();
        break;
    case ImitationSettings::CaptureRhythmAndPitch:
        mp_evaluator->setMode(Evaluator::ModePitch);
        // Every metronome is turned off in the stored settings, so they stay off for later runs
        // with these settings.
        m_settings.playbackMetronomeCountIn = false;
        m_settings.playbackMetronome = false;
        m_settings.captureMetronomeCountIn = false;
        m_settings.captureMetronome = false;
        mp_evaluator->setRhythmThresholds(0.15, 0.28, 0.4);
        input = mgr->playingInput();
        break;
    default:
        logError("unknown capture type %d; not starting", m_settings.captureType);
        return false;
    }
    // The old input is stopped and all its connections to this engine are dropped, so its
    // inputFinished no longer arrives here.
    if (input != mp_noteInput) {
        if (mp_noteInput) {
            mp_noteInput->stop();
            disconnect(mp_noteInput, nullptr, this, nullptr);
        }
        mp_noteInput = input;
        connect(mp_noteInput, &NoteInput::inputFinished, this, &ImitationQuestionEngine::inputFinished);
    }
    // The microphone is used only when it is the chosen input's active source; later steps test
    // mp_micSource for that.
    mp_micSource = micActive() ? mgr->micSource() : nullptr;
    return true;
}

bool ImitationQuestionEngine::micActive() const
{
    return mp_noteInput && mp_noteInput->activeSource() == NoteInputManager::instance()->micSource();
}

int ImitationQuestionEngine::start()
{
    return start(false);
}

int ImitationQuestionEngine::start(bool retry)
{
    (void)retry;
    logEntry();
    // Fitting first keeps the transposition current before the input score is reset to the moved
    // answer.
    fitToVoice();
    if (!init())
        return StartNotReady;
    // The graded answer starts as the answer the learner is asked for.
    if (mp_inputScore && m_transposition != 0 && mp_answerScore)
        (void)mp_inputScore->setGMNCode(mp_answerScore->gmnCode());
    NoteInputSource* active = mp_noteInput->activeSource();
    TW_ASSERT_MSG(active, "nis");
    logDebug("input source is: %s", active ? qPrintable(active->name()) : "none");
    // With debug files on, the capture is written to a file; otherwise any capture path is
    // cleared.
    if (!mp_micSource)
        logDebug("not using microphone input");
    else if (g_debugFiles)
        writeDebugFiles();
    else
        mp_micSource->setCaptureFilePath(QString());
    // The state machine answers this by entering the start state, which lays out and plays the
    // run.
    emit startRequested();
    return 0;
}

int ImitationQuestionEngine::abort()
{
    logEntry();
    // Stops the audio only; the state and the note input are left as they are.
    m_sequencer.stop();
    return 0;
}

void ImitationQuestionEngine::stopCapture()
{
    m_sequencer.stop();
    if (mp_noteInput)
        mp_noteInput->stop();
}

void ImitationQuestionEngine::reset()
{
    logEntry();
    if (mp_evaluator)
        mp_evaluator->reset();
    stopCapture();
    // Markers of a stopped run still on their way belong to no run.
    QCoreApplication::removePostedEvents(mp_markerListener, AudioSequencerMarkerEvent::eventType());
    m_sequencer.clear();
    mp_outcomeModel->clear();
    emit outcomeModelChanged();
    m_lastMarker = 0;
}

void ImitationQuestionEngine::handleKeyPress()
{
    logEntry();
    NoteInputManager::instance()->keyboardSource()->onKeyPress(nullptr);
}

void ImitationQuestionEngine::enter_waitForStartState()
{
    logEntry();
    m_sequencer.stop();
    m_sequencer.clear();
}

void ImitationQuestionEngine::enter_startState()
{
    logEntry();
    // reset stops any previous capture and clears the outcome model before the new run is laid
    // out.
    reset();
    emit started();
    if (!mp_questionScore || !mp_answerScore || !mp_evaluator)
        return;
    const bool hasMeasures = !mp_questionScore->measureInfoList().isEmpty();
    TW_ASSERT(!mp_questionScore->measureInfoList().isEmpty());
    if (!hasMeasures)
        return;
    // A changed answer text since the last run is taken again.
    mp_evaluator->reload();
    mp_outcomeModel->clear();

    Score* q = mp_questionScore.data();
    const double D = q->durationSeconds();
    const MeasureInfo firstMeasure = q->measureInfoList().first();
    const int tempo = q->tempo();

    m_sequencer.clear();
    // Timeline: 2 s of silence, so the question starts at p = 2; with a count-in, one numbered
    // marker is placed per beat of the first measure, and playback begins after the last beat.
    m_sequencer.addSilence(2.0, 0.0, true);
    double p = m_sequencer.getDuration();

    // The question.
    q->setMetronomeMode(Metronome::ModeMonotone);
    q->setMetronomeCountIn(m_settings.playbackMetronomeCountIn);
    q->setMetronomeScore(m_settings.playbackMetronome);
    q->setPlaybackEnabled(true);
    q->sequence(&m_sequencer, p);
    if (m_settings.playbackMetronomeCountIn) {
        int i = 1;
        for (const BeatInfo& beat : firstMeasure.beatList) {
            m_sequencer.addMarker(mp_markerListener, i++, p, true);
            p += beatSeconds(beat, tempo);
        }
    }
    m_sequencer.addMarker(mp_markerListener, MarkerPlaybackBegin, p, true);
    m_sequencer.addMarker(mp_markerListener, MarkerPlaybackEnd, m_sequencer.getDuration(), true);
    // 2 s of silence follow the question; the answer part starts at c, with the pre-capture marker
    // 1 s before it.
    m_sequencer.addSilence(2.0, m_sequencer.getDuration(), true);
    const double c = m_sequencer.getDuration();
    m_sequencer.addMarker(mp_markerListener, MarkerPreCapture, c - 1.0, true);

    // The answer.
    q->setMetronomeCountIn(m_settings.captureMetronomeCountIn);
    q->setMetronomeScore(m_settings.captureMetronome);
    q->setPlaybackEnabled(m_settings.capturePlayback);
    // The answer part is sequenced again from the question score with the capture metronome
    // settings, and it sounds only if capturePlayback is set; e is where the learner starts, after
    // any count-in.
    q->sequence(&m_sequencer, c);
    double e = c;
    if (m_settings.captureMetronomeCountIn) {
        int i = 1;
        for (const BeatInfo& beat : firstMeasure.beatList) {
            m_sequencer.addMarker(mp_markerListener, i++, e, true);
            e += beatSeconds(beat, tempo);
        }
    }
    q->setPlaybackEnabled(true);

    const bool pitchMode = m_settings.captureType == ImitationSettings::CapturePitch
                           || m_settings.captureType == ImitationSettings::CaptureRhythmAndPitch;
    // A microphone hears the answer as late as its round trip (measured, or the stream's own
    // beyond the reported latencies): its last note too, so the capture stays open that much longer.
    const double lag = mp_micSource ? std::max(0.0, mp_micSource->latency()) : 0.0;
    // Example: D = 4 s with no lag gives L = max(10, 8) = 10 s of capture in pitch mode, and 4 +
    // 2.3 = 6.3 s in rhythm mode, where the learner's window A is 4 s.
    const double L = (pitchMode ? std::max(10.0, 2 * D) : D + 2.3) + lag;
    const double A = pitchMode ? L : D + lag;
    // Capture starts 2 s before the learner does; the mic's time origin, the expected note times
    // (prepPitchDetection(2.0)) and the note input's start(2.0) share that 2 s lead.
    const double h = e - 2.0;
    if (mp_micSource) {
        mp_micSource->setTimeOrigin(h);
        m_sequencer.addInput(mp_micSource, L, h, true);
    } else {
        // Without a microphone, silence holds the timeline open for the capture's length.
        m_sequencer.addSilence(L, h, true);
    }
    m_sequencer.addMarker(mp_markerListener, MarkerCaptureBegin, h, true);
    m_sequencer.addMarker(mp_markerListener, MarkerUserInputBegin, e, true);
    m_sequencer.addMarker(mp_markerListener, MarkerUserInputEnd, e + A, true);
    // MarkerEnd sits at the end of the whole timeline and emits captureEnd unconditionally.
    m_sequencer.addMarker(mp_markerListener, MarkerEnd, m_sequencer.getDuration(), true);

    prepPitchDetection(2.0);
    if (m_sequencer.prepare() != AudioSequencer::ResultOk) {
        logError("cannot prepare the question's audio");
        return;
    }
    if (m_sequencer.play() != AudioSequencer::ResultOk)
        logError("cannot play the question's audio");
}

void ImitationQuestionEngine::prepPitchDetection(double offset)
{
    logEntry();
    PitchDetector* detector = NoteInputManager::instance()->micSource()->detector();
    if (m_settings.captureType == ImitationSettings::CaptureRhythm || !mp_answerScore) {
        // No melody to expect; an earlier question's must not hold (the detector takes no more
        // notes than it expects).
        if (detector)
            detector->setExpectedNotes({});
        return;
    }
    std::vector<PitchEvent> expected;
    const QList<NoteInfo>& notes = mp_answerScore->noteInfoList();
    for (int i = 0; i < notes.size(); ++i) {
        const NoteInfo& n = notes[i];
        if (n.note == Pitch::NONE)
            continue;
        PitchEvent ev;
        ev.frequency = -1;
        ev.note = static_cast<int>(n.note);
        // Times are measured from the capture start h, so an answer note at 0 s is expected at 2
        // s; octaves are moved into scientific numbering.
        ev.octave = n.octave + 3;
        ev.time = offset + n.timeSegment.start;
        ev.duration = 0;
        logDebug("expected note %lu\t%s\t%f\n", static_cast<unsigned long>(i), music::pitchName(n.note), ev.time);
        expected.push_back(ev);
    }
    if (detector)
        detector->setExpectedNotes(std::move(expected));
}

void ImitationQuestionEngine::newMarker(int id)
{
    logDebug("recv marker: %d", id);
    m_lastMarker = id;
    // Ids 1 to 998 are the count-in beats numbered in the start state.
    if (id >= 1 && id <= 998) {
        emit countInBeat(id);
        return;
    }
    switch (id) {
    case MarkerPlaybackBegin:
        emit playbackBegin();
        break;
    case MarkerPlaybackEnd:
        emit playbackEnd();
        break;
    case MarkerPreCapture:
        emit preCapture();
        break;
    case MarkerCaptureBegin:
        if (mp_micSource) {
            // The stream has played the question: its round trip has settled.
            const double roundTrip = m_sequencer.streamRoundTrip();
            // Example: a 120 ms round trip with 80 ms reported gives 40 ms of excess; a negative
            // round trip gives 0.
            const double excess = roundTrip >= 0.0 ? roundTrip - m_sequencer.getReportedLatency() : 0.0;
            logDebug("stream round trip %.1f ms (%.1f ms beyond the reported latencies)", roundTrip * 1000.0,
                     excess * 1000.0);
            mp_micSource->setStreamExcess(excess);
        }
        emit captureBegin();
        if (mp_noteInput && mp_evaluator) {
            // The input is restarted with the evaluator attached just as capture begins, so input
            // from before this run is not graded.
            mp_noteInput->stop();
            mp_noteInput->setEvaluator(mp_evaluator.get());
            mp_noteInput->start(2.0);
        }
        break;
    case MarkerUserInputBegin:
        emit userInputBegin();
        break;
    case MarkerUserInputEnd:
        emit userInputEnd();
        // While the input still runs, the end waits for inputFinished or MarkerEnd.
        if (mp_noteInput && !mp_noteInput->isStarted())
            emit captureEnd();
        break;
    case MarkerEnd:
        emit captureEnd();
        break;
    default:
        TW_ASSERT_MSG(0, "unknown marker");
        break;
    }
}

void ImitationQuestionEngine::enter_evaluateState()
{
    logEntry();
    m_sequencer.stop();
    // Audio still held by the microphone is drained while the input runs, so its notes are graded
    // before the capture stops.
    if (mp_micSource && mp_noteInput && mp_noteInput->isStarted())
        mp_micSource->drain();
    stopCapture();
    if (!mp_evaluator) {
        emit finished(0.0);
        return;
    }
    // Every note without input is graded as skipped before the score is taken.
    mp_evaluator->processUnevaluated();
    emit finished(mp_evaluator->score());
}

void ImitationQuestionEngine::inputFinished()
{
    logEntry();
    // In rhythm mode, an input that finishes before a marker after MarkerUserInputBegin has
    // arrived does not end the capture; in pitch mode it always does.
    if (m_lastMarker > MarkerUserInputBegin || (mp_evaluator && mp_evaluator->mode() == Evaluator::ModePitch)) {
        logDebug("implicit capture end");
        emit captureEnd();
    }
}

void ImitationQuestionEngine::inputEvaluated(int idx, Evaluator::EvaluationEntry entry)
{
    logEntry();
    const bool pitchMode = mp_evaluator && mp_evaluator->mode() == Evaluator::ModePitch;
    // The row shows the pitch grade in pitch mode and whenever the pitch was WRONG, otherwise the
    // rhythm grade.
    const int value = (entry.pitchAccuracy == Evaluator::WRONG || pitchMode) ? entry.pitchAccuracy : entry.rhythmAccuracy;
    auto row = [](int v) {
        QMap<int, QVariant> values;
        values.insert(OutcomeRole, v);
        return values;
    };
    // Notes before this one without a grade yet count as missed; rests have no grade.
    const QList<NoteInfo>* notes = mp_evaluator ? &mp_evaluator->noteInfoList() : nullptr;
    // Rows follow note indexes: a grade for index 3 with one row present first fills rows 1 and 2,
    // with NONE for rests and WRONG for notes.
    while (mp_outcomeModel->rowCount() < idx) {
        const int r = mp_outcomeModel->rowCount();
        const bool rest = notes && r < notes->size() && notes->at(r).note == Pitch::NONE;
        mp_outcomeModel->appendValues(row(rest ? Evaluator::NONE : Evaluator::WRONG));
    }
    if (mp_outcomeModel->rowCount() == idx) {
        mp_outcomeModel->appendValues(row(value));
        emit mp_outcomeModel->lengthChanged();
    } else {
        // A grade for an index that already has a row, such as a tap matched to an earlier note in
        // rhythm mode, is not shown.
        logWarn("dropping out of order index %d", idx);
    }
    if (mp_inputScore && mp_evaluator) {
        // After each grade, the input score shows the evaluator's coloured text.
        mp_inputScore->setGMNCode(mp_evaluator->gmnCode());
        emit inputScoreChanged();
    }
    emit outcomeModelChanged();
}

void ImitationQuestionEngine::writeDebugFiles()
{
    // Uses the TEMP environment variable, or /tmp when it is unset.
    QString dir = qEnvironmentVariable("TEMP");
    if (dir.isEmpty())
        dir = QStringLiteral("/tmp");
    QFile info(dir + QStringLiteral("/tw_question_info.txt"));
    if (info.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        QTextStream out(&info);
        const auto& provider = activityPathProvider();
        out << "Path: " << (provider ? provider() : QString()) << "\n";
        out << "Type: " << ImitationSettings::captureTypeName(m_settings.captureType) << "\n";
        out << "GMN: " << (mp_questionScore ? mp_questionScore->gmnCode() : QString()) << "\n";
    } else {
        logWarn("cannot write %s", qPrintable(info.fileName()));
    }
    // The microphone capture goes to a file in the same directory.
    mp_micSource->setCaptureFilePath(dir + QStringLiteral("/tw_question_capture.wav"));
}
