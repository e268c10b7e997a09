// Runs one imitation question: plays the question score, counts the learner in, captures the
// answer from the microphone or the keyboard while it is graded note by note, and reports a
// score between 0 and 1. One audio timeline in the engine's own sequencer holds the question,
// a pause, the capture count-in, the input region and the markers that drive the signals.
#pragma once

#include "audio/AudioSequencer.h"
#include "exercise/Evaluator.h"
#include "exercise/ImitationSettings.h"
#include "exercise/Question.h"
#include "score/RoleItemModel.h"
#include "score/Score.h"
#include "score/Transposition.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>
#include <memory>

class MicNoteInputSource;
class NoteInput;
class QState;
class QStateMachine;

class ImitationQuestionEngine : public QObject, public Question {
    Q_OBJECT
    Q_PROPERTY(QVariantMap settings READ settingsMap WRITE setSettingsMap NOTIFY settingsMapChanged)
    Q_PROPERTY(Score* questionScore READ questionScore WRITE setQuestionScore NOTIFY questionScoreChanged)
    Q_PROPERTY(Score* answerScore READ answerScore WRITE setAnswerScore NOTIFY answerScoreChanged)
    Q_PROPERTY(Score* inputScore READ inputScore WRITE setInputScore NOTIFY inputScoreChanged)
    Q_PROPERTY(RoleItemModel* outcomeModel READ outcomeModel NOTIFY outcomeModelChanged)
    // Semitones a sung question is moved by to suit the learner's voice range (0: not moved).
    Q_PROPERTY(int transposition READ transposition NOTIFY transpositionChanged)

public:
    // Results of start() besides 0.
    enum { StartNotReady = 1 };
    // Marker ids of the timeline; 1 ... 998 are count-in beats.
    enum Marker {
        MarkerPlaybackBegin = 1000,
        MarkerPlaybackEnd = 1001,
        MarkerPreCapture = 1002,
        MarkerCaptureBegin = 1003,
        MarkerUserInputBegin = 1004,
        MarkerUserInputEnd = 1005,
        MarkerEnd = 1006
    };
    // The role of the outcome rows.
    static constexpr int OutcomeRole = Qt::UserRole + 1;

    explicit ImitationQuestionEngine(QObject* parent = nullptr);
    ~ImitationQuestionEngine() override;

    QVariantMap settingsMap() const { return m_settingsMap; }
    void setSettingsMap(const QVariantMap& map);
    // True when the last map given was read in full.
    bool settingsValid() const { return m_settingsValid; }
    const ImitationSettings& settings() const { return m_settings; }

    Score* questionScore() const { return mp_questionScore; }
    void setQuestionScore(Score* score);
    Score* answerScore() const { return mp_answerScore; }
    void setAnswerScore(Score* score);
    Score* inputScore() const { return mp_inputScore; }
    void setInputScore(Score* score);
    RoleItemModel* outcomeModel() const { return mp_outcomeModel; }
    int transposition() const { return m_transposition; }

    // The learner's measured voice range (process-wide; not measured by default). A sung
    // question (captureType 2) is moved into it: the question and answer scores show, play and
    // grade the moved melody. Other questions, and every question while no range is measured,
    // keep their scores as written.
    static void setVoiceRange(const music::VoiceRange& range);
    static music::VoiceRange voiceRange();

    Q_INVOKABLE void handleKeyPress();
    Q_INVOKABLE int start(bool retry) override;
    Q_INVOKABLE int start();
    Q_INVOKABLE int abort() override;
    Q_INVOKABLE void reset() override;

    // For tests and diagnostics.
    AudioSequencer* sequencer() { return &m_sequencer; }
    Evaluator* evaluator() const { return mp_evaluator.get(); }
    NoteInput* noteInput() const { return mp_noteInput; }
    int lastMarker() const { return m_lastMarker; }

    // Debug mode of the application: every start with the microphone writes the question's
    // description and the capture to the temporary directory. `activityPath` names the current
    // activity in the description.
    static void setDebugFiles(bool enabled, std::function<QString()> activityPath = {});

signals:
    void settingsMapChanged();
    void questionScoreChanged();
    void answerScoreChanged();
    void inputScoreChanged();
    void outcomeModelChanged();
    void transpositionChanged();
    void started();
    void playbackBegin();
    void playbackEnd();
    void preCapture();
    void captureBegin();
    void userInputBegin();
    void userInputEnd();
    void finished(double score);
    void countInBeat(int index);
    void startRequested();
    void captureEnd();

public slots:
    void enter_waitForStartState();
    void enter_startState();
    void enter_evaluateState();
    void inputEvaluated(int idx, Evaluator::EvaluationEntry entry);
    void inputFinished();

private:
    class MarkerListener;
    friend class MarkerListener;

    bool init();
    // Applies the capture type of the current settings: evaluator mode and thresholds, the
    // note input, the forced metronome settings of type 3. False for an unknown type.
    bool configure();
    void newMarker(int id);
    void prepPitchDetection(double offset);
    bool micActive() const;
    void writeDebugFiles();
    void stopCapture();
    // Moves the question and answer scores into the voice range, or back to their texts as
    // written, as the settings, the scores and the range require.
    void fitToVoice();

    // A score's text as written and the text the engine gave it.
    struct ScoreTexts {
        QString written;
        QString shown;
    };

    QVariantMap m_settingsMap;
    ImitationSettings m_settings;
    bool m_settingsValid = false;
    QPointer<Score> mp_questionScore;
    QPointer<Score> mp_answerScore;
    QPointer<Score> mp_inputScore;
    ScoreTexts m_questionTexts;
    ScoreTexts m_answerTexts;
    QMetaObject::Connection m_questionTextConnection;
    QMetaObject::Connection m_answerTextConnection;
    int m_transposition = 0;
    bool m_fitting = false;
    RoleItemModel* mp_outcomeModel = nullptr;

    bool m_initialized = false;
    std::unique_ptr<Evaluator> mp_evaluator;
    NoteInput* mp_noteInput = nullptr;
    MicNoteInputSource* mp_micSource = nullptr; // when the microphone is the active source
    int m_lastMarker = 0;
    AudioSequencer m_sequencer;
    MarkerListener* mp_markerListener = nullptr;
    QStateMachine* mp_stateMachine = nullptr;
};
