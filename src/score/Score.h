// One short piece of music in GMN: the drawn item, the analysed model (notes with times and
// pitches, measures with beats, counting and solfege syllables) and its own player.
//
// Accepting a text post-processes the program's custom constructs (<b> highlighting, percussive
// scores), hands the result to the notation engine and, when the engine accepts it, derives
// everything else from it. A rejected text leaves the previous analysis in place.
#pragma once

#include "notation/ArModel.h"
#include "score/QGuidoQuickPaintedItem.h"
#include "score/Metronome.h"
#include "score/ScoreTypes.h"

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
class ScoreMarkerListener;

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
    QString gmnCode() const { return m_gmnCode; }
    gmn::ArScorePtr arScore() const;

    // --- analysed model ------------------------------------------------------------------
    const QList<NoteInfo>& noteInfoList() const { return m_noteInfoList; }
    const QList<MeasureInfo>& measureInfoList() const { return m_measuresList; }
    const QStringList& countingSyllables() const { return m_countingSyllables; }
    const QStringList& solfegeSyllables() const { return m_solfegeSyllables; }
    int key() const { return m_key; }
    int scaleType() const { return m_scaleType; }
    unsigned long id() const { return m_id; }

    int tempo() const { return m_tempo; }
    void setTempo(int bpm);
    float duration() const { return static_cast<float>(m_duration); }
    double durationSeconds() const { return m_duration; }
    int noteCount() const { return m_noteInfoList.size(); }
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

    bool playbackEnabled() const { return m_playbackEnabled; }
    void setPlaybackEnabled(bool yes);
    bool playbackPercussive() const { return m_playbackPercussive; }
    bool playbackRhythmSyllables() const { return m_playbackRhythmSyllables; }
    void setPlaybackRhythmSyllables(bool yes);
    bool playbackSolfegeSyllables() const { return m_playbackSolfegeSyllables; }
    void setPlaybackSolfegeSyllables(bool yes);
    Metronome::Mode metronomeMode() const { return mp_metronome->mode(); }
    void setMetronomeMode(Metronome::Mode mode);
    bool metronomeCountIn() const { return m_metronomeCountIn; }
    void setMetronomeCountIn(bool yes);
    bool metronomeScore() const { return m_metronomeScore; }
    void setMetronomeScore(bool yes);
    bool playing() const { return m_playing; }
    int currentNoteIndex() const { return m_currentNoteIndex; }
    bool autoRemoveMidi() const { return m_autoRemoveMidi; }
    void setAutoRemoveMidi(bool yes);
    double startOffset() const { return m_startOffset; }
    AudioSequencer* sequencer() const { return mp_sequencer.get(); }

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

    void handleCustomTags(const QString& text);
    void acquireNoteInfoList();
    void calculateDuration();
    void analyzeMeasures();
    void analyzeRhythm();
    void analyzeMelody();
    void rescale();
    void acquireBoundingRects();

private:
    void setGMNCodeProperty(const QString& text) { setGMNCode(text); }
    bool gmnUsable(const char* function) const;
    void restoreThreadPriority();

    const unsigned long m_id;
    QString m_gmnCode;            // the accepted (post-processed) text
    QString m_lastReceived;       // the post-processed text last handed to the engine
    bool m_lastReceivedAccepted = false;
    bool m_everReceived = false;

    int m_key = 0;
    int m_scaleType = 0;
    int m_tempo = 100;
    double m_duration = 0;
    QList<NoteInfo> m_noteInfoList;
    QList<MeasureInfo> m_measuresList;
    QStringList m_countingSyllables;
    QStringList m_solfegeSyllables;

    bool m_compact = false;
    double m_scalingFactor = 2.0;
    QSizeF m_pageSize;
    QList<QRectF> m_noteBoundingRects;

    bool m_playbackEnabled = true;
    bool m_playbackPercussive = false;
    bool m_playbackRhythmSyllables = false;
    bool m_playbackSolfegeSyllables = false;
    bool m_metronomeScore = false;
    bool m_metronomeCountIn = false;
    bool m_playing = false;
    int m_currentNoteIndex = -1;
    bool m_autoRemoveMidi = true;
    double m_startOffset = 0;
    bool m_priorityRaised = false;
    QThread::Priority m_savedPriority = QThread::NormalPriority;

    std::unique_ptr<Metronome> mp_metronome;
    std::unique_ptr<AudioSequencer> mp_sequencer;
    std::unique_ptr<ScoreMarkerListener> mp_markerListener;
    // The last rendering of the notes and what it was rendered from (tempo, percussion, text).
    std::unique_ptr<AudioBuffer> mp_renderCache;
    QString m_renderKey;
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
