/*
 * Implements the score item: one-time loading of the font and sound assets, accepting GMN text and
 * deriving the analysed model from it, laying the drawn page out at the chosen scale with per-note
 * hit rectangles, and passing sequencing and playback to the owned ScorePlayer. setGMNCode is the
 * hub. It post-processes the text and hands it to the painted item base, applies the custom tags,
 * and replaces m_model with analyseScore's result. rescale() then resizes the page and gathers the
 * bounding rectangles again. The player's signals are relayed as the item's own, and its stopped
 * signal reaches the virtual onStopped(), which ScoreProxy uses to release the interface lock it
 * pushed in play().
 */
#include "score/Score.h"

#include "audio/AudioSequencer.h"
#include "debug/Debugging.h"
#include "score/MidiSynth.h"
#include "score/Music.h"
#include "score/QmlGlobals.h"
#include "score/ScoreSounds.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <atomic>
#include <cmath>

TW_LOG_CHANNEL("score");

#define logScoreEntry() logTrace("[%lu] %s entered...", m_id, __func__)

namespace {
// Each Score takes the next id in its constructor, and the atomic increment hands every item a
// distinct value.
std::atomic<unsigned long> s_nextId{1};
// Set on the first initialize() call whatever that call returns, so every later call returns true
// without retrying the font or the sounds.
bool s_initialized = false;
} // namespace

#ifndef TONWICK_SCORE_ASSETS
// The build may define the assets root; otherwise this relative path is used.
#define TONWICK_SCORE_ASSETS "content/install/score"
#endif

QString Score::defaultAssetsPath()
{
    return QStringLiteral(TONWICK_SCORE_ASSETS);
}

bool Score::initialize(const QString& assetsPath, bool registerFont)
{
    if (s_initialized)
        return true;
    s_initialized = true;
    // An empty argument selects the build's default root, giving <root>/fonts and <root>/sounds as
    // the two asset folders.
    const QString root = assetsPath.isEmpty() ? defaultAssetsPath() : assetsPath;
    const QString fonts = root + QDir::separator() + QStringLiteral("fonts");
    const QString sounds = root + QDir::separator() + QStringLiteral("sounds");
    bool ok = true;
    if (registerFont) {
        QString fontFilePath = fonts + QDir::separator() + QStringLiteral("guido2.ttf");
        debugLog(LOG_DEBUG_LEVEL, tw_log_channel_, "initialize", __FILE__, __LINE__, "font path: %s",
                 qPrintable(fontFilePath));
        // If the font is not under the assets root, the bare file name is tried next, which
        // resolves against the current working directory.
        if (!QFile(fontFilePath).exists()) {
            debugLog(LOG_WARN_LEVEL, tw_log_channel_, "initialize", __FILE__, __LINE__,
                     "%s does not exist; attempting to load from current directory.", qPrintable(fontFilePath));
            fontFilePath = QStringLiteral("guido2.ttf");
        }
        if (!QFile(fontFilePath).exists()) {
            // Besides the assertion's report, ok is cleared so that the return value also shows
            // the failure.
            TW_ASSERT_MSG(QFile(fontFilePath).exists(), "could not find score font.");
            ok = false;
        } else {
            // addApplicationFont returns -1 when the font cannot be loaded, and a font id
            // otherwise.
            const int rc = QFontDatabase::addApplicationFont(fontFilePath);
            TW_ASSERT_MSG(rc != -1, "could not load score font.");
            ok = ok && rc != -1;
        }
    }
    // loadScoreSounds is evaluated first, so the sounds are loaded even when the font failed; the
    // two results are combined.
    return loadScoreSounds(sounds) && ok;
}

QString Score::scoreSoundsProblem(const QString& soundsDir, const QStringList& missing, const QStringList& damaged)
{
    return ::scoreSoundsProblem(soundsDir, missing, damaged);
}

const AudioBuffer* Score::countingSound(const QString& syllable) { return countingSyllableSound(syllable); }
const AudioBuffer* Score::solfegeSound(const QString& syllable) { return solfegeSyllableSound(syllable); }

// ---------------------------------------------------------------------------------------------

Score::Score(QQuickItem* parent)
    : QGuidoQuickPaintedItem(parent), m_id(s_nextId++), mp_metronome(std::make_unique<Metronome>()),
      mp_player(std::make_unique<ScorePlayer>(m_id))
{
    debugLog(LOG_TRACE_LEVEL, tw_log_channel_, "Score", __FILE__, __LINE__, "[%lu] created", m_id);
    // Player signals are relayed unchanged, so bindings on playing and currentNoteIndex follow the
    // player.
    connect(mp_player.get(), &ScorePlayer::playingChanged, this, &Score::playingChanged);
    connect(mp_player.get(), &ScorePlayer::currentNoteIndexChanged, this, &Score::currentNoteIndexChanged);
    // Every stopped signal reaches the virtual onStopped(), so a subclass override such as
    // ScoreProxy's runs at the end of each playback.
    connect(mp_player.get(), &ScorePlayer::stopped, this, [this] { onStopped(); });
    setAntialiasing(true);
    // Going through setTempo makes tempoChanged fire; since no score is accepted yet, no note
    // timing is done.
    setTempo(100);
}

Score::~Score()
{
    // The player goes first: a run it ends must not reach this item's overrides.
    mp_player.reset();
    debugLog(LOG_TRACE_LEVEL, tw_log_channel_, "~Score", __FILE__, __LINE__, "[%lu] destroyed score object", m_id);
}

gmn::ArScorePtr Score::arScore() const
{
    // Null when there is no painter or the engine holds no abstract score.
    return guidoPainter() ? guidoPainter()->getARHandler() : nullptr;
}

bool Score::gmnUsable(const char* function) const
{
    // Geometry work needs a non-empty accepted text, a valid engine state and an abstract score;
    // otherwise this logs under the caller's name and the caller stops.
    if (m_model.gmn.isEmpty() || !isGMNValid() || !arScore()) {
        debugLog(LOG_WARN_LEVEL, tw_log_channel_, function, __FILE__, __LINE__, "[%lu] gmn not valid; bailing out", m_id);
        return false;
    }
    return true;
}

QString Score::postProcessGmn(const QString& text, bool* percussiveWarning)
{
    return ::postProcessGmn(text, percussiveWarning);
}

bool Score::setGMNCode(const QString& text)
{
    logDebug("[%lu] %s(gmn=\"%s\")", m_id, __func__, qPrintable(text));
    bool warn = false;
    // The custom constructs are rewritten first, so the cache, the engine and the analysis all see
    // the same post-processed text.
    const QString processed = postProcessGmn(text, &warn);
    if (warn)
        logWarn("[%lu] percussive note(s) in non-percussive mode", m_id);
    if (processed != text)
        logTrace("[%lu] postProcessedGmn=\"%s\"", m_id, qPrintable(processed));

    // The same text again: nothing new to analyse, and the answer is the one it got then.
    if (m_everReceived && processed == m_lastReceived)
        return m_lastReceivedAccepted;

    // Stored before the engine call, so a rejected text is cached too and is rejected again at
    // once if it comes back.
    m_everReceived = true;
    m_lastReceived = processed;
    // A text counts as rejected when the base refuses it or when it leaves no abstract score
    // behind.
    if (!QGuidoQuickPaintedItem::setGMNCode(processed) || !arScore()) {
        m_lastReceivedAccepted = false;
        logWarn("[%lu] could not set GMN code \"%s\" (%s)", m_id, qPrintable(processed), qPrintable(lastErrorMessage()));
        // The engine keeps drawing the last accepted score; so does the model.
        if (!m_model.gmn.isEmpty()) {
            // m_model still describes the previous text, which the engine keeps drawing, so that
            // page is sized again at the current scaling factor.
            refreshPageSizes();
            if (m_scalingFactor != 0 && m_pageSize.isValid()) {
                pageManager()->setPageSizes({QSizeF(m_pageSize.width() * m_scalingFactor, m_pageSize.height() * m_scalingFactor)});
                checkGeometry();
            }
        }
        return false;
    }
    m_lastReceivedAccepted = true;
    // Page 1's natural size is the unscaled base that rescale() multiplies by the scaling factor.
    m_pageSize = pageManager()->pageSize(1);

    // Every accepted text replaces all derived data, also when a step finds nothing to do (a
    // score without notes must not keep the measures and syllables of the one before).
    const ScoreLogContext log{m_id, processed};
    // The tags are applied before the analysis, so a bpm tag sets the tempo used for the note
    // times. The key comes from the tags, and the scale type falls back to the current one when
    // the text names none.
    const ScoreTags tags = readScoreTags(processed, log);
    applyTags(tags);
    m_model = analyseScore(processed, arScore(), m_model.tempo, tags.key, tags.scaleType.value_or(m_model.scaleType), log);
    emit noteCountChanged();
    emit durationChanged();
    // The time-signature and beat signals fire only when there are notes, because measures are
    // analysed only then.
    if (!m_model.notes.isEmpty()) {
        emit timeSignaturesChanged();
        if (!m_model.measures.isEmpty())
            emit beatsPerMeasureChanged();
    }
    // rescale() must run after m_model holds the new notes, since the rectangle list is padded or
    // trimmed to the note count.
    rescale();
    emit gmnCodeChanged();
    return true;
}

void Score::applyTags(const ScoreTags& tags)
{
    logScoreEntry();
    // A tempo tag overrides the current tempo; without one, the tempo of the previous score stays.
    if (tags.tempo) {
        logTrace("[%lu] tempo=%d", m_id, *tags.tempo);
        m_model.tempo = *tags.tempo;
        emit tempoChanged();
    }
    // The percussive flag is set from each text, so a text without the word turns it off again;
    // its signal fires only on a change.
    if (tags.percussive != m_options.percussive) {
        m_options.percussive = tags.percussive;
        emit playbackPercussiveChanged();
    }
    // The overlay flags follow each text and are signalled every time, changed or not.
    m_options.countingOverlay = tags.countingOverlay;
    emit playbackRhythmSyllablesChanged();
    m_options.solfegeOverlay = tags.solfegeOverlay;
    emit playbackSolfegeSyllablesChanged();
    // Metronome tags only switch features on: a text without them leaves the metronome and the
    // count-in as they were.
    if (tags.metronome) {
        if (tags.metronomeMode)
            setMetronomeMode(*tags.metronomeMode);
        setMetronomeScore(true);
    }
    if (tags.countIn)
        setMetronomeCountIn(true);
}

void Score::setTempo(int bpm)
{
    logTrace("[%lu] %s(bpm=%d)", m_id, __func__, bpm);
    // Only the note times and the duration are redone. Measures and syllables rest on whole-note
    // positions and pitches, so they do not depend on the tempo.
    m_model.tempo = bpm;
    emit tempoChanged();
    // Skipped before any score has been accepted, as happens in the constructor's call.
    if (isGMNValid() && !m_model.gmn.isEmpty() && m_model.score) {
        m_model.notes = analyseNotes(*m_model.score, bpm, logContext());
        emit noteCountChanged();
        m_model.duration = scoreDurationSeconds(*m_model.score, bpm);
        emit durationChanged();
    }
}

// ---------------------------------------------------------------------------------------------
// Geometry

int Score::beatsPerMeasure() const
{
    // Reads the first measure only. A 4/4 measure without a counting scheme gives 4, and 6/8 gives
    // 2.
    return m_model.measures.isEmpty() ? 0 : m_model.measures.first().beatList.size();
}

void Score::rescale()
{
    logScoreEntry();
    if (!gmnUsable(__func__))
        return;
    // A factor of 0 leaves the size alone. Otherwise page 1's unscaled size is multiplied by the
    // factor, so a 600 x 800 page at the default 2.0 becomes 1200 x 1600, and that size is given
    // to both the engine page and the item.
    if (m_scalingFactor != 0 && pageCount() > 0) {
        const QSizeF scaled(m_pageSize.width() * m_scalingFactor, m_pageSize.height() * m_scalingFactor);
        pageManager()->setPageSizes({scaled});
        checkGeometry();
        // The maps are read with the resized page's width and height.
        acquireBoundingRects();
        setSize(scaled);
    }
}

void Score::setScalingFactor(double factor)
{
    logTrace("[%lu] %s(factor=%lf)", m_id, __func__, factor);
    // Equal values and factors outside 0..10 are ignored with no signal; 0 itself is accepted and
    // makes rescale() leave the size unchanged.
    if (factor == m_scalingFactor || factor < 0 || factor > 10)
        return;
    m_scalingFactor = factor;
    if (isGMNValid())
        rescale();
    emit scalingFactorChanged();
}

void Score::setCompact(bool yes)
{
    logTrace("[%lu] %s(yes=%d)", m_id, __func__, yes);
    if (yes == m_compact)
        return;
    // Compact mode sets the four margins of the current format to zero; leaving compact mode
    // restores the engine's default format, not the format that was in use before.
    gmn::PageFormat format = pageFormat();
    if (yes) {
        format.marginLeft = format.marginTop = format.marginRight = format.marginBottom = 0;
    } else {
        format = gmn::defaultPageFormat();
    }
    setPageFormat(format);
    if (isGMNValid() && !m_model.gmn.isEmpty()) {
        // The margins change page 1's natural size, so the unscaled base is read again before
        // rescaling.
        m_pageSize = pageManager()->pageSize(1);
        rescale();
    }
    // The flag is stored after the page work; an unchanged value returned early without a signal.
    m_compact = yes;
    emit compactChanged();
}

void Score::acquireBoundingRects()
{
    logScoreEntry();
    if (!gmnUsable(__func__))
        return;
    // The list is cleared first, so a failed map query leaves it empty and sends no signal.
    m_noteBoundingRects.clear();
    const QSizeF page = pageManager()->pageSize(1);
    logTrace("[%lu] page size: %lf x %lf", m_id, page.width(), page.height());
    const gmn::GrScorePtr gr = guidoPainter() ? guidoPainter()->getGRHandler() : nullptr;
    std::vector<gmn::GrMapEntry> staffMap, voiceMap;
    // The staff and voice maps are both asked for page 1 at its current size, and a failed staff
    // map ends the collection.
    if (!gr || !gmn::getStaffMap(*gr, 1, page.width(), page.height(), 1, staffMap)) {
        logError("[%lu] GuidoGetStaffMap failed (rc=%d gmn=\"%s\")", m_id, int(gmn::ErrBadParameter), qPrintable(m_model.gmn));
        return;
    }
    const bool voiceOk = gmn::getVoiceMap(*gr, 1, page.width(), page.height(), 1, voiceMap);
    if (staffMap.size() < voiceMap.size())
        logWarn("[%lu] GUIDO bug - staff map (size=%d) is smaller than voice map (size=%d). Will attempt to work around it.",
                m_id, int(staffMap.size()), int(voiceMap.size()));
    if (!voiceOk) {
        logError("[%lu] GuidoGetVoiceMap failed (rc=%d gmn=\"%s\")", m_id, int(gmn::ErrBadParameter), qPrintable(m_model.gmn));
        return;
    }
    for (size_t i = 0; i < voiceMap.size(); ++i) {
        const QRectF note = voiceMap[i].rect;
        double bandTop = 0, bandHeight = 0;
        // When the two maps line up one to one, each note takes the vertical band of the staff
        // entry with the same index.
        if (staffMap.size() == voiceMap.size()) {
            bandTop = staffMap[i].rect.top();
            bandHeight = staffMap[i].rect.height();
        } else if (!staffMap.empty()) {
            double best = -1;
            for (const gmn::GrMapEntry& staff : staffMap) {
                const double d = std::abs(staff.rect.center().y() - note.center().y());
                if (best < 0 || d < best) {
                    best = d;
                    bandTop = staff.rect.top();
                    bandHeight = staff.rect.height();
                }
            }
        }
        // With no staff, or with a band whose top and height both truncate to zero, the band
        // starts at the note's top and is four note heights tall.
        if (staffMap.empty() || (int(bandTop) == 0 && int(bandHeight) == 0)) {
            bandTop = note.top();
            bandHeight = 4 * note.height();
        }
        // The hit rectangle is twice the note's width and twice the band's height, centred on the
        // note horizontally and on the band vertically. A note at x=50 with width 10, in a band
        // with top 100 and height 40, gives (45, 80, 20, 80).
        const QRectF r(note.left() - note.width() / 2, bandTop - bandHeight / 2, 2 * note.width(), 2 * bandHeight);
        m_noteBoundingRects.append(r);
        logTrace("[%lu]   idx=%-3d [ staff: (%.2lf, %.2lf), (%.2lf, %.2lf) | note: (%.2lf, %.2lf), (%.2lf, %.2lf) ]", m_id,
                 int(i), note.left(), bandTop, note.right(), bandTop + bandHeight, note.left(), note.top(), note.right(),
                 note.bottom());
    }
    // One rectangle per analysed note, whatever the layout reported.
    if (m_noteBoundingRects.size() != m_model.notes.size()) {
        logWarn("[%lu] %d note rectangles for %d notes", m_id, m_noteBoundingRects.size(), m_model.notes.size());
        // Missing rectangles are padded with empty QRectF values and extras are dropped from the
        // end, so index i matches note i.
        while (m_noteBoundingRects.size() < m_model.notes.size())
            m_noteBoundingRects.append(QRectF());
        while (m_noteBoundingRects.size() > m_model.notes.size())
            m_noteBoundingRects.removeLast();
    }
    emit noteBoundingRectsChanged();
}

QVariantList Score::noteBoundingRects() const
{
    QVariantList out;
    for (const QRectF& r : m_noteBoundingRects)
        out << r;
    return out;
}

QColor Score::color() const
{
    // Black is reported while there is no painter.
    return guidoPainter() ? guidoPainter()->color() : QColor(Qt::black);
}

void Score::setColor(const QColor& color)
{
    if (guidoPainter())
        guidoPainter()->setColor(color);
    update();
}

// ---------------------------------------------------------------------------------------------
// Plain properties

void Score::setPlaybackEnabled(bool yes)
{
    // Only this setter and the two metronome flag setters skip equal values; the overlay and
    // auto-remove setters emit on every call.
    if (yes == m_options.enabled)
        return;
    m_options.enabled = yes;
    emit playbackEnabledChanged();
}

void Score::setPlaybackRhythmSyllables(bool yes)
{
    m_options.countingOverlay = yes;
    emit playbackRhythmSyllablesChanged();
}

void Score::setPlaybackSolfegeSyllables(bool yes)
{
    m_options.solfegeOverlay = yes;
    emit playbackSolfegeSyllablesChanged();
}

void Score::setMetronomeMode(Metronome::Mode mode)
{
    logTrace("[%lu] %s(mode=%d)", m_id, __func__, static_cast<int>(mode));
    // The mode is kept in the metronome object, not in m_options, and is signalled on every call.
    mp_metronome->setMode(mode);
    emit metronomeChanged();
}

void Score::setMetronomeCountIn(bool yes)
{
    logTrace("[%lu] %s(yes=%d)", m_id, __func__, yes);
    if (yes == m_options.metronomeCountIn)
        return;
    m_options.metronomeCountIn = yes;
    emit metronomeChanged();
}

void Score::setMetronomeScore(bool yes)
{
    logTrace("[%lu] %s(yes=%d)", m_id, __func__, yes);
    if (yes == m_options.metronomeScore)
        return;
    m_options.metronomeScore = yes;
    emit metronomeChanged();
}

void Score::setAutoRemoveMidi(bool yes)
{
    m_options.autoRemoveMidi = yes;
    emit autoRemoveMidiChanged();
}

QString Score::noteAtIndex(int idx) const
{
    // An out-of-range index gives "?", and rests and tied continuations (Pitch::NONE) give "S".
    // Any other note gives its pitch name followed by its octave number.
    if (idx < 0 || idx >= m_model.notes.size())
        return QStringLiteral("?");
    const NoteInfo& n = m_model.notes[idx];
    if (n.note == Pitch::NONE)
        return QStringLiteral("S");
    return QString::fromLatin1(music::pitchName(n.note)) + QString::number(n.octave);
}

QVariant Score::noteBoundingRectAtIdx(int idx) const
{
    // An invalid QVariant is returned for indices outside the rectangle list.
    if (idx < 0 || idx >= m_noteBoundingRects.size())
        return QVariant();
    return m_noteBoundingRects[idx];
}

QString Score::countingSyllableAtIndex(int idx) const
{
    // The syllable list can be shorter than the note list when mapping stopped early, and it is
    // empty when no measures were found.
    return idx >= 0 && idx < m_model.countingSyllables.size() ? m_model.countingSyllables[idx] : QStringLiteral("?");
}

QString Score::solfegeSyllableAtIndex(int idx) const
{
    return idx >= 0 && idx < m_model.solfegeSyllables.size() ? m_model.solfegeSyllables[idx] : QStringLiteral("?");
}

// ---------------------------------------------------------------------------------------------
// Sequencing and playback: the player does the work.

void Score::sequence(AudioSequencer* sequencer, double offset)
{
    logScoreEntry();
    // The model, the options and the metronome are passed in on each call, so changes made before
    // sequencing reach the player.
    mp_player->sequence(sequencer, offset, m_model, m_options, *mp_metronome);
}

bool Score::prepare()
{
    logScoreEntry();
    return mp_player->prepare(m_model, m_options, *mp_metronome);
}

bool Score::play()
{
    logScoreEntry();
    return mp_player->play(m_model, m_options, *mp_metronome);
}

void Score::stop()
{
    logScoreEntry();
    mp_player->stop();
}

void Score::onPlaybackFinished()
{
    mp_player->finish();
}

void Score::updateCurrentNote(double position)
{
    mp_player->updateCurrentNote(position);
}

// ---------------------------------------------------------------------------------------------

namespace {
// Proxy messages go to a log channel of their own, apart from "score".
const char* const kProxyChannel = "tw-sproxy";
}
#define logProxy(level, ...) debugLog((level), kProxyChannel, __func__, __FILE__, __LINE__, __VA_ARGS__)

ScoreProxy::~ScoreProxy()
{
    // A proxy destroyed in the middle of its playback must not leave the interface locked.
    if (m_holdsLock) {
        // The flag is cleared before the pop, so each push is popped exactly once.
        m_holdsLock = false;
        QmlGlobals::instance()->popLock();
    }
}

bool ScoreProxy::play()
{
    // A second play while one is running is refused before anything is pushed, which keeps pushes
    // and pops paired.
    if (playing())
        return false;
    logProxy(LOG_DEBUG_LEVEL, "attempting to begin playback");
    // The lock is pushed before the base starts, so the interface is blocked when playback begins;
    // a failed start pops it again at once.
    QmlGlobals::instance()->pushLock();
    m_holdsLock = true;
    if (!Score::play()) {
        logProxy(LOG_DEBUG_LEVEL, "failed to play score");
        if (m_holdsLock) {
            m_holdsLock = false;
            QmlGlobals::instance()->popLock();
        }
        return false;
    }
    return true;
}

void ScoreProxy::stop()
{
    // Stopping while idle does nothing. The lock is released in onStopped() when the player
    // reports the stop, not here.
    if (!playing())
        return;
    logProxy(LOG_DEBUG_LEVEL, "attempting to stop playback");
    Score::stop();
}

void ScoreProxy::onStopped()
{
    logProxy(LOG_DEBUG_LEVEL, "playback stopped");
    // m_holdsLock makes the pop happen at most once, even if a stop is reported after a failed
    // play has already released the lock.
    if (m_holdsLock) {
        m_holdsLock = false;
        QmlGlobals::instance()->popLock();
    }
}
