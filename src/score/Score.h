// One short piece of music in GMN: the drawn item, the analysed model (notes with times and
// pitches, measures with beats, counting and solfege syllables) and its own player.
//
// Accepting a text post-processes the program's custom constructs (<b> highlighting, percussive
// scores), hands the result to the notation engine and, when the engine accepts it, derives
// everything else from it. A rejected text leaves the previous analysis in place.
//
// The item holds the pieces together: the analysis is made by the plain functions of
// ScoreModel.h, the sequencing and playing by sequenceScore and ScorePlayer (ScorePlayer.h).
#pragma once

#include "notation/ArModel.h"
#include "score/Metronome.h"
#include "score/QGuidoQuickPaintedItem.h"
#include "score/ScoreModel.h"
#include "score/ScorePlayer.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QThread>
#include <QVariantList>
#include <memory>

class AudioBuffer;
class AudioSequencer;

class Score : public QGuidoQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString gmnCode READ gmnCode WRITE setGMNCodeProperty NOTIFY gmnCodeChanged)
    Q_PROPERTY(int tempo READ tempo WRITE setTempo NOTIFY tempoChanged)
    Q_PROPERTY(float duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(int noteCount READ noteCount NOTIFY noteCountChanged)
    Q_PROPERTY(int beatsPerMeasure READ beatsPerMeasure NOTIFY beatsPerMeasureChanged)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY compactChanged)
    Q_PROPERTY(double scalingFactor READ scalingFactor WRITE setScalingFactor NOTIFY scalingFactorChanged)
    Q_PROPERTY(QVariantList noteBoundingRects READ noteBoundingRects NOTIFY noteBoundingRectsChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool playbackEnabled READ playbackEnabled NOTIFY playbackEnabledChanged)
    Q_PROPERTY(bool playbackPercussive READ playbackPercussive NOTIFY playbackPercussiveChanged)
    Q_PROPERTY(bool playbackRhythmSyllables READ playbackRhythmSyllables WRITE setPlaybackRhythmSyllables NOTIFY playbackRhythmSyllablesChanged)
    Q_PROPERTY(bool playbackSolfegeSyllables READ playbackSolfegeSyllables WRITE setPlaybackSolfegeSyllables NOTIFY playbackSolfegeSyllablesChanged)
    Q_PROPERTY(Metronome::Mode metronomeMode READ metronomeMode WRITE setMetronomeMode NOTIFY metronomeChanged)
    Q_PROPERTY(bool metronomeCountIn READ metronomeCountIn WRITE setMetronomeCountIn NOTIFY metronomeChanged)
    Q_PROPERTY(bool metronomeScore READ metronomeScore WRITE setMetronomeScore NOTIFY metronomeChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(int currentNoteIndex READ currentNoteIndex NOTIFY currentNoteIndexChanged)
    Q_PROPERTY(bool autoRemoveMidi READ autoRemoveMidi WRITE setAutoRemoveMidi NOTIFY autoRemoveMidiChanged)

public:
    explicit Score(QQuickItem* parent = nullptr);
    ~Score() override;

    // One-time set-up of the score facilities: the score font (when registerFont) and the
    // counting and solfege sound banks from <assetsPath>/sounds. An empty path means the
    // default assets directory of this build. Returns false when an asset is missing or broken
    // (also reported as an internal error).
    static bool initialize(const QString& assetsPath, bool registerFont);
    // The one message about unusable score sounds: the folder and every missing or undecodable
    // file; empty when both lists are.
    static QString scoreSoundsProblem(const QString& soundsDir, const QStringList& missing, const QStringList& damaged);
    static QString defaultAssetsPath();
    // Sounds of the banks; nullptr when the syllable has none (or the banks are not loaded).
    static const AudioBuffer* countingSound(const QString& syllable);
    static const AudioBuffer* solfegeSound(const QString& syllable);

    // The post-processing of the program's custom constructs, as a pure function.
    // *percussiveWarning is set when the text has percussive notes but no percussive mode.
    static QString postProcessGmn(const QString& text, bool* percussiveWarning = nullptr);

    // --- the notation engine side --------------------------------------------------------
    // Returns whether the engine accepted the (post-processed) text; the same text again is
    // not analysed again and gives the same answer.
    bool setGMNCode(const QString& text) override;
    // The last accepted (post-processed) text: the one drawn and analysed.
    QString gmnCode() const { return m_model.gmn; }
    gmn::ArScorePtr arScore() const;

    // --- analysed model ------------------------------------------------------------------
    const ScoreModel& model() const { return m_model; }
    const QList<NoteInfo>& noteInfoList() const { return m_model.notes; }
    const QList<MeasureInfo>& measureInfoList() const { return m_model.measures; }
    const QStringList& countingSyllables() const { return m_model.countingSyllables; }
    const QStringList& solfegeSyllables() const { return m_model.solfegeSyllables; }
    int key() const { return m_model.key; }
    int scaleType() const { return m_model.scaleType; }
    unsigned long id() const { return m_id; }

    int tempo() const { return m_model.tempo; }
    void setTempo(int bpm);
    float duration() const { return static_cast<float>(m_model.duration); }
    double durationSeconds() const { return m_model.duration; }
    int noteCount() const { return m_model.notes.size(); }
    // Beats of the first measure; 0 while there are no measures.
    int beatsPerMeasure() const;

    bool compact() const { return m_compact; }
    void setCompact(bool yes);
    double scalingFactor() const { return m_scalingFactor; }
    void setScalingFactor(double factor);
    QVariantList noteBoundingRects() const;
    QSizeF pageSize() const { return m_pageSize; }
    QColor color() const;
    void setColor(const QColor& color);

    // How the score sounds: the playback options with the metronome's mode.
    const ScorePlaybackOptions& playbackOptions() const { return m_options; }
    bool playbackEnabled() const { return m_options.enabled; }
    void setPlaybackEnabled(bool yes);
    bool playbackPercussive() const { return m_options.percussive; }
    bool playbackRhythmSyllables() const { return m_options.countingOverlay; }
    void setPlaybackRhythmSyllables(bool yes);
    bool playbackSolfegeSyllables() const { return m_options.solfegeOverlay; }
    void setPlaybackSolfegeSyllables(bool yes);
    Metronome::Mode metronomeMode() const { return mp_metronome->mode(); }
    void setMetronomeMode(Metronome::Mode mode);
    bool metronomeCountIn() const { return m_options.metronomeCountIn; }
    void setMetronomeCountIn(bool yes);
    bool metronomeScore() const { return m_options.metronomeScore; }
    void setMetronomeScore(bool yes);
    bool playing() const { return mp_player->playing(); }
    int currentNoteIndex() const { return mp_player->currentNoteIndex(); }
    bool autoRemoveMidi() const { return m_options.autoRemoveMidi; }
    void setAutoRemoveMidi(bool yes);
    double startOffset() const { return mp_player->startOffset(); }
    AudioSequencer* sequencer() const { return mp_player->sequencer(); }

    Q_INVOKABLE QString noteAtIndex(int idx) const;
    Q_INVOKABLE QVariant noteBoundingRectAtIdx(int idx) const;
    Q_INVOKABLE QString countingSyllableAtIndex(int idx) const;
    Q_INVOKABLE QString solfegeSyllableAtIndex(int idx) const;

    // --- sequencing and playback ---------------------------------------------------------
    // Lays the score into `sequencer` with its first note at `offset` seconds (after the
    // count-in when there is one).
    void sequence(AudioSequencer* sequencer, double offset);
    Q_INVOKABLE bool prepare();
    Q_INVOKABLE virtual bool play();
    Q_INVOKABLE virtual void stop();

    // Follows the play position: the note under `position` (seconds in the sequence) becomes
    // the current note. Called for every marker while playing.
    void updateCurrentNote(double position);

signals:
    void gmnCodeChanged();
    void tempoChanged();
    void durationChanged();
    void beatsPerMeasureChanged();
    void noteCountChanged();
    void timeSignaturesChanged();
    void compactChanged();
    void scalingFactorChanged();
    void colorChanged();
    void noteBoundingRectsChanged();
    void metronomeChanged();
    void playbackEnabledChanged();
    void playbackPercussiveChanged();
    void playbackRhythmSyllablesChanged();
    void playbackSolfegeSyllablesChanged();
    void playingChanged();
    void currentNoteIndexChanged();
    void autoRemoveMidiChanged();

public slots:
    void onPlaybackFinished();

protected:
    // Runs at the end of every playback.
    virtual void onStopped() {}

    void rescale();
    void acquireBoundingRects();

private:
    void setGMNCodeProperty(const QString& text) { setGMNCode(text); }
    bool gmnUsable(const char* function) const;
    ScoreLogContext logContext() const { return {m_id, m_model.gmn}; }
    // Applies the custom tags of an accepted text to the properties (with their signals).
    void applyTags(const ScoreTags& tags);

    const unsigned long m_id;
    ScoreModel m_model;     // of the accepted (post-processed) text
    QString m_lastReceived; // the post-processed text last handed to the engine
    bool m_lastReceivedAccepted = false;
    bool m_everReceived = false;

    bool m_compact = false;
    double m_scalingFactor = 2.0;
    QSizeF m_pageSize;
    QList<QRectF> m_noteBoundingRects;

    ScorePlaybackOptions m_options;
    std::unique_ptr<Metronome> mp_metronome;
    std::unique_ptr<ScorePlayer> mp_player;
};

// The user-interface variant: blocks user interaction from the start of its playback to its end.
class ScoreProxy : public Score {
    Q_OBJECT
public:
    explicit ScoreProxy(QQuickItem* parent = nullptr) : Score(parent) {}
    ~ScoreProxy() override;
    Q_INVOKABLE bool play() override;
    Q_INVOKABLE void stop() override;

protected:
    void onStopped() override;

private:
    bool m_holdsLock = false;
};
