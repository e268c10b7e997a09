#include "score/Score.h"

#include "audio/AudioBuffer.h"
#include "audio/AudioFormats.h"
#include "audio/AudioSequencer.h"
#include "debug/Debugging.h"
#include "notation/ArQueries.h"
#include "notation/GmnParser.h"
#include "notation/MidiExport.h"
#include "score/MidiSynth.h"
#include "score/Music.h"
#include "score/ScoreMarkerListener.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>

TW_LOG_CHANNEL("score");

using gmn::Rational;

#define logScoreEntry() logTrace("[%lu] %s entered...", m_id, __func__)

void ScoreMarkerListener::newMarker(int id, double position)
{
    logTrace("[%lu] %s(id=%d, position=%.02lf)", mp_score->id(), __func__, id, position);
    mp_score->updateCurrentNote(position + 0.01);
}

// ---------------------------------------------------------------------------------------------
// Process-wide sound banks, filled once by initialize.

namespace {

std::atomic<unsigned long> s_nextId{1};
bool s_initialized = false;
std::map<QString, std::unique_ptr<AudioBuffer>> s_countingBank;
std::map<QString, std::unique_ptr<AudioBuffer>> s_solfegeBank;

const char* const kCountingSyllables[] = {"1", "2", "3", "4", "5", "6", "7",
                                          "8", "e", "&", "a", "trip", "let"};
const char* const kSolfegeSyllables[] = {"Do", "Re", "Mi", "Fa", "Sol", "La", "Ti", "Do2"};

// Loads what it can; the names of missing and undecodable files are added to the lists.
void loadBank(std::map<QString, std::unique_ptr<AudioBuffer>>& bank, const QString& dir, const char* prefix,
              const char* const* syllables, size_t count, const char* what, QStringList& missing,
              QStringList& damaged)
{
    for (size_t i = 0; i < count; ++i) {
        const QString syllable = QString::fromUtf8(syllables[i]);
        const QString fileName = QLatin1String(prefix) + syllable + QStringLiteral(".ogg");
        const QString filePath = dir + QLatin1Char('/') + fileName;
        debugLog(LOG_DEBUG_LEVEL, tw_log_channel_, "initialize", __FILE__, __LINE__, "loading %s syllable: %s", what,
                 qPrintable(filePath));
        if (!QFile(filePath).exists()) {
            missing << fileName;
            continue;
        }
        AudioBuffer* buffer = nullptr;
        const int rc = AudioFormats::read(&buffer, filePath, AudioFormats::FormatOgg);
        if (rc != AudioFormats::StatusSuccess || !buffer) {
            debugLog(LOG_WARN_LEVEL, tw_log_channel_, "initialize", __FILE__, __LINE__, "cannot decode %s (%d)",
                     qPrintable(filePath), rc);
            delete buffer;
            damaged << fileName;
            continue;
        }
        bank[syllable].reset(buffer);
    }
}

const AudioBuffer* bankSound(const std::map<QString, std::unique_ptr<AudioBuffer>>& bank, const QString& syllable)
{
    auto it = bank.find(syllable);
    return it == bank.end() ? nullptr : it->second.get();
}

} // namespace

#ifndef TONWICK_SCORE_ASSETS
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
    const QString root = assetsPath.isEmpty() ? defaultAssetsPath() : assetsPath;
    const QString fonts = root + QDir::separator() + QStringLiteral("fonts");
    const QString sounds = root + QDir::separator() + QStringLiteral("sounds");
    bool ok = true;
    if (registerFont) {
        QString fontFilePath = fonts + QDir::separator() + QStringLiteral("guido2.ttf");
        debugLog(LOG_DEBUG_LEVEL, tw_log_channel_, "initialize", __FILE__, __LINE__, "font path: %s",
                 qPrintable(fontFilePath));
        if (!QFile(fontFilePath).exists()) {
            debugLog(LOG_WARN_LEVEL, tw_log_channel_, "initialize", __FILE__, __LINE__,
                     "%s does not exist; attempting to load from current directory.", qPrintable(fontFilePath));
            fontFilePath = QStringLiteral("guido2.ttf");
        }
        if (!QFile(fontFilePath).exists()) {
            TW_ASSERT_MSG(QFile(fontFilePath).exists(), "could not find score font.");
            ok = false;
        } else {
            const int rc = QFontDatabase::addApplicationFont(fontFilePath);
            TW_ASSERT_MSG(rc != -1, "could not load score font.");
            ok = ok && rc != -1;
        }
    }
    QStringList missing;
    QStringList damaged;
    loadBank(s_countingBank, sounds, "counting-", kCountingSyllables,
             sizeof kCountingSyllables / sizeof *kCountingSyllables, "counting", missing, damaged);
    loadBank(s_solfegeBank, sounds, "solfege-", kSolfegeSyllables,
             sizeof kSolfegeSyllables / sizeof *kSolfegeSyllables, "solfege", missing, damaged);
    // One message for the whole bank, naming the folder and every file, rather than one per file.
    const QString problem = scoreSoundsProblem(sounds, missing, damaged);
    if (!problem.isEmpty()) {
        const QByteArray message = problem.toUtf8();
        debugAssertFailed(missing.isEmpty() ? "rc == AudioFormats::StatusSuccess" : "QFile(filePath).exists()",
                          __FILE__, __LINE__, message.constData());
        ok = false;
    }
    return ok;
}

QString Score::scoreSoundsProblem(const QString& soundsDir, const QStringList& missing, const QStringList& damaged)
{
    QStringList parts;
    if (!missing.isEmpty())
        parts << QStringLiteral("missing: %1").arg(missing.join(QStringLiteral(", ")));
    if (!damaged.isEmpty())
        parts << QStringLiteral("cannot be decoded: %1").arg(damaged.join(QStringLiteral(", ")));
    if (parts.isEmpty())
        return QString();
    return QStringLiteral("score sounds in %1 are not usable (%2); spoken counting and solfege will be silent.")
        .arg(QDir::toNativeSeparators(soundsDir), parts.join(QStringLiteral("; ")));
}

const AudioBuffer* Score::countingSound(const QString& syllable) { return bankSound(s_countingBank, syllable); }
const AudioBuffer* Score::solfegeSound(const QString& syllable) { return bankSound(s_solfegeBank, syllable); }

// ---------------------------------------------------------------------------------------------

Score::Score(QQuickItem* parent)
    : QGuidoQuickPaintedItem(parent), m_id(s_nextId++), mp_metronome(std::make_unique<Metronome>()),
      mp_sequencer(std::make_unique<AudioSequencer>(44100, 2)),
      mp_markerListener(std::make_unique<ScoreMarkerListener>(this))
{
    debugLog(LOG_TRACE_LEVEL, tw_log_channel_, "Score", __FILE__, __LINE__, "[%lu] created", m_id);
    connect(mp_sequencer.get(), &AudioSequencer::finished, this, &Score::onPlaybackFinished);
    setAntialiasing(true);
    setTempo(100);
}

Score::~Score()
{
    if (m_playing)
        mp_sequencer->stop();
    restoreThreadPriority();
    debugLog(LOG_TRACE_LEVEL, tw_log_channel_, "~Score", __FILE__, __LINE__, "[%lu] destroyed score object", m_id);
}

gmn::ArScorePtr Score::arScore() const
{
    return guidoPainter() ? guidoPainter()->getARHandler() : nullptr;
}

bool Score::gmnUsable(const char* function) const
{
    if (m_gmnCode.isEmpty() || !isGMNValid() || !arScore()) {
        debugLog(LOG_WARN_LEVEL, tw_log_channel_, function, __FILE__, __LINE__, "[%lu] gmn not valid; bailing out", m_id);
        return false;
    }
    return true;
}

QString Score::postProcessGmn(const QString& text, bool* percussiveWarning)
{
    if (percussiveWarning)
        *percussiveWarning = false;
    QString out = text;
    out.replace(QStringLiteral("<b>"), QStringLiteral("\\noteFormat<color=\"0x1b7edb\"> "));
    out.replace(QStringLiteral("</b>"), QStringLiteral("\\noteFormat<color=\"black\"> "));
    if (text.contains(QStringLiteral("percussive"))) {
        out.replace(QStringLiteral("["), QStringLiteral("[ \\staffFormat<\"1-line\"> \\clef<\"\"> "));
        out.replace(QStringLiteral(" x"), QStringLiteral(" a1"));
    } else if (text.contains(QStringLiteral(" x")) && percussiveWarning) {
        *percussiveWarning = true;
    }
    return out;
}

bool Score::setGMNCode(const QString& text)
{
    logDebug("[%lu] %s(gmn=\"%s\")", m_id, __func__, qPrintable(text));
    bool warn = false;
    const QString processed = postProcessGmn(text, &warn);
    if (warn)
        logWarn("[%lu] percussive note(s) in non-percussive mode", m_id);
    if (processed != text)
        logTrace("[%lu] postProcessedGmn=\"%s\"", m_id, qPrintable(processed));

    // The same text again: nothing new to analyse, and the answer is the one it got then.
    if (m_everReceived && processed == m_lastReceived)
        return m_lastReceivedAccepted;

    m_everReceived = true;
    m_lastReceived = processed;
    if (!QGuidoQuickPaintedItem::setGMNCode(processed) || !arScore()) {
        m_lastReceivedAccepted = false;
        logWarn("[%lu] could not set GMN code \"%s\" (%s)", m_id, qPrintable(processed), qPrintable(lastErrorMessage()));
        // The engine keeps drawing the last accepted score; so does the model.
        if (!m_gmnCode.isEmpty()) {
            refreshPageSizes();
            if (m_scalingFactor != 0 && m_pageSize.isValid()) {
                pageManager()->setPageSizes({QSizeF(m_pageSize.width() * m_scalingFactor, m_pageSize.height() * m_scalingFactor)});
                checkGeometry();
            }
        }
        return false;
    }
    m_lastReceivedAccepted = true;
    m_gmnCode = processed;
    m_pageSize = pageManager()->pageSize(1);
    // Every accepted text replaces all derived data, also when a step finds nothing to do (a
    // score without notes must not keep the measures and syllables of the one before).
    m_measuresList.clear();
    m_countingSyllables.clear();
    m_solfegeSyllables.clear();

    handleCustomTags(processed);
    acquireNoteInfoList();
    calculateDuration();
    analyzeMeasures();
    analyzeRhythm();
    analyzeMelody();
    rescale();
    emit gmnCodeChanged();
    return true;
}

void Score::handleCustomTags(const QString& text)
{
    logScoreEntry();
    QRegularExpressionMatch m = QRegularExpression(QStringLiteral("key<(-?\\d+)>")).match(text);
    if (m.hasMatch()) {
        m_key = m.captured(1).toInt();
        logTrace("[%lu] key=%d", m_id, m_key);
    } else {
        m_key = 0;
        logTrace("[%lu] key=0 (default)", m_id);
    }

    m = QRegularExpression(QStringLiteral("solfege<\"?(\\w+)\"?>")).match(text);
    if (m.hasMatch()) {
        const QString type = m.captured(1);
        if (type == QLatin1String("major"))
            m_scaleType = 0;
        else if (type == QLatin1String("minor"))
            m_scaleType = 1;
        else
            logWarn("[%lu] unknown scale type %s", m_id, qPrintable(type));
        logTrace("[%lu] scaleType=\"%s\"", m_id, qPrintable(type));
    }

    m = QRegularExpression(QStringLiteral("bpm<(\\d+)>")).match(text);
    if (m.hasMatch())
        setTempo(m.captured(1).toInt());

    const bool percussive = text.contains(QStringLiteral("percussive"));
    if (percussive != m_playbackPercussive) {
        m_playbackPercussive = percussive;
        emit playbackPercussiveChanged();
    }
    m_playbackRhythmSyllables = text.contains(QStringLiteral("countingOverlay"));
    emit playbackRhythmSyllablesChanged();
    m_playbackSolfegeSyllables = text.contains(QStringLiteral("solfegeOverlay"));
    emit playbackSolfegeSyllablesChanged();

    m = QRegularExpression(QStringLiteral("metronome<\"?(\\w+)\"?>")).match(text);
    if (m.hasMatch()) {
        const QString mode = m.captured(1);
        if (mode == QLatin1String("monotone"))
            setMetronomeMode(Metronome::ModeMonotone);
        else if (mode == QLatin1String("accented"))
            setMetronomeMode(Metronome::ModeAccented);
        else if (mode == QLatin1String("talking"))
            setMetronomeMode(Metronome::ModeTalking);
        else
            logWarn("[%lu] unknown metronome mode %s", m_id, qPrintable(mode));
        setMetronomeScore(true);
        logTrace("[%lu] metronome=\"%s\"", m_id, qPrintable(mode));
    }
    if (text.contains(QStringLiteral("countIn")))
        setMetronomeCountIn(true);
}

void Score::acquireNoteInfoList()
{
    logScoreEntry();
    if (!gmnUsable(__func__))
        return;
    m_noteInfoList.clear();
    const gmn::ArScorePtr ar = arScore();
    const std::vector<gmn::VoiceMapEntry> map = gmn::voiceTimeMap(*ar, 0);
    logTrace("[%lu] note count: %d", m_id, static_cast<int>(map.size()));
    for (const gmn::VoiceMapEntry& e : map) {
        NoteInfo info;
        info.guidoTimeSegment = {e.segment.start, e.segment.end};
        info.timeSegment.start = wholeNotesToSeconds(e.segment.start, m_tempo);
        info.timeSegment.end = wholeNotesToSeconds(e.segment.end, m_tempo);
        m_noteInfoList.append(info);
    }
    if (!m_noteInfoList.isEmpty()) {
        // The walk visits the same events in the same order; a tied continuation of the same
        // pitch sounds no new note.
        const std::vector<gmn::WalkItem> walk = gmn::walkVoice(*ar, 0);
        int index = 0;
        for (const gmn::WalkItem& w : walk) {
            if (index >= m_noteInfoList.size()) {
                debugLog(LOG_FATAL_LEVEL, tw_log_channel_, "Note", __FILE__, __LINE__,
                         "note/octave list exceeds offset list (%d >= %d)", index, m_noteInfoList.size());
                break;
            }
            NoteInfo& info = m_noteInfoList[index++];
            if (w.isRest || w.tiedToPrevious) {
                info.note = Pitch::NONE;
                info.octave = w.isRest ? 0 : w.octave;
            } else {
                // A note is filed where it sounds: B#0 is middle C (octave 1) and Cb2 the B below
                // it (octave 1), not its pitch class under the octave of its letter.
                const int key = ar->voices[0].events[size_t(w.event)].midiKey();
                if (key >= 0) {
                    info.note = static_cast<Pitch>(key % 12);
                    info.octave = key / 12 - 4;
                } else {
                    info.note = static_cast<Pitch>(((w.pitchClass % 12) + 12) % 12);
                    info.octave = w.octave;
                }
            }
        }
    }
    for (int i = 0; i < m_noteInfoList.size(); ++i) {
        const NoteInfo& n = m_noteInfoList[i];
        logTrace("[%lu]   idx=%-3d note=%-2d octave=%d timeSegment=%.02lf-%.02lf guidoTimeSegment=%d/%d-%d/%d", m_id, i,
                 static_cast<int>(n.note), n.octave, n.timeSegment.start, n.timeSegment.end,
                 static_cast<int>(n.guidoTimeSegment.start.num()), static_cast<int>(n.guidoTimeSegment.start.den()),
                 static_cast<int>(n.guidoTimeSegment.end.num()), static_cast<int>(n.guidoTimeSegment.end.den()));
    }
    emit noteCountChanged();
}

void Score::calculateDuration()
{
    if (!gmnUsable(__func__))
        return;
    const gmn::GrScorePtr gr = guidoPainter() ? guidoPainter()->getGRHandler() : nullptr;
    if (!gr) {
        logWarn("[%lu] unable to get duration from graphical representation (gmn=\"%s\")", m_id, qPrintable(m_gmnCode));
        return;
    }
    m_duration = wholeNotesToSeconds(gmn::grDuration(*gr), m_tempo);
    emit durationChanged();
}

void Score::setTempo(int bpm)
{
    logTrace("[%lu] %s(bpm=%d)", m_id, __func__, bpm);
    m_tempo = bpm;
    emit tempoChanged();
    if (isGMNValid() && !m_gmnCode.isEmpty()) {
        acquireNoteInfoList();
        calculateDuration();
    }
}

namespace {
QString measuresText(const QList<MeasureInfo>& measures)
{
    QStringList parts;
    for (const MeasureInfo& m : measures) {
        QStringList scheme;
        for (int s : m.countingScheme)
            scheme << QString::number(s);
        QStringList beats;
        for (const BeatInfo& b : m.beatList)
            beats << QStringLiteral("%1:%2:%3").arg(b.index).arg(b.length).arg(b.triple ? "T" : "S");
        parts << QStringLiteral("%1/%2 (countingScheme:\"%3\" beatList=\"%4\")")
                     .arg(m.numerator)
                     .arg(m.denominator)
                     .arg(scheme.isEmpty() ? QStringLiteral("default") : scheme.join(QLatin1Char('+')))
                     .arg(beats.join(QLatin1Char(' ')));
    }
    return QStringLiteral("[ ") + parts.join(QStringLiteral(" | ")) + QStringLiteral(" ]");
}
} // namespace

namespace {
constexpr int kMaxMeterValue = 128;
}

void Score::analyzeMeasures()
{
    logScoreEntry();
    if (!gmnUsable(__func__))
        return;
    if (m_noteInfoList.isEmpty()) {
        logTrace("[%lu] score is empty; bailing out", m_id);
        return;
    }
    m_measuresList.clear();
    static const QRegularExpression numericMeter(QStringLiteral("meter<\"(\\d+)/(\\d+)\">"));
    static const QRegularExpression namedMeter(QStringLiteral("meter<\"([^\"]*)\">"));
    static const QRegularExpression schemePattern(QStringLiteral("countingScheme<\"([^\"]*)\">"));
    static const QRegularExpression letter(QStringLiteral("[a-zA-Z]"));

    QStringList segments = m_gmnCode.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (segments.size() == 1)
        segments = segments.first().split(QStringLiteral("\\bar"), Qt::KeepEmptyParts);

    MeasureInfo current;
    for (const QString& segment : segments) {
        QRegularExpressionMatch m = numericMeter.match(segment);
        if (m.hasMatch()) {
            const int num = m.captured(1).toInt();
            const int den = m.captured(2).toInt();
            // No real meter comes near the bound; it keeps a typing slip such as 44/4000000
            // from making millions of beats.
            if (num < 1 || den < 1 || num > kMaxMeterValue || den > kMaxMeterValue) {
                logWarn("[%lu] syntax error while deriving time signatures (gmn=\"%s\")", m_id, qPrintable(m_gmnCode));
                m_measuresList.clear();
                return;
            }
            current = MeasureInfo();
            current.numerator = num;
            current.denominator = den;
        } else if ((m = namedMeter.match(segment)).hasMatch()) {
            if (m.captured(1) != QLatin1String("C/")) {
                logWarn("[%lu] syntax error while deriving time signatures (gmn=\"%s\")", m_id, qPrintable(m_gmnCode));
                m_measuresList.clear();
                return;
            }
            current = MeasureInfo();
            current.numerator = 2;
            current.denominator = 2;
        } else if (letter.match(segment).hasMatch() && (current.numerator < 1 || current.denominator < 1)) {
            logWarn("[%lu] no meter specified; assuming 4/4 (gmn=\"%s\")", m_id, qPrintable(m_gmnCode));
            current = MeasureInfo();
            current.numerator = 4;
            current.denominator = 4;
        }
        m = schemePattern.match(segment);
        if (m.hasMatch()) {
            current.countingScheme.clear();
            current.beatList.clear();
            QString schemeText = m.captured(1);
            schemeText.remove(QLatin1Char(' '));
            for (const QString& part : schemeText.split(QLatin1Char('+'), Qt::KeepEmptyParts)) {
                const int value = part.toInt();
                if (value != 0)
                    current.countingScheme.append(value);
                else
                    logWarn("[%lu] syntax error while deriving counting scheme (gmn=\"%s\")", m_id, qPrintable(m_gmnCode));
            }
        }
        if (current.numerator < 1 || current.denominator < 1) {
            // Text before any meter without notes (just the opening bracket, say): no measure.
            continue;
        }
        if (current.beatList.isEmpty()) {
            int bad = 0;
            current.beatList = deriveBeats(current.numerator, current.denominator, current.countingScheme, &bad);
            if (bad > 0)
                logWarn("[%lu] syntax error while deriving beat info (gmn=\"%s\")", m_id, qPrintable(m_gmnCode));
        }
        m_measuresList.append(current);
    }
    emit timeSignaturesChanged();
    logTrace("[%lu] measures: %s", m_id, qPrintable(measuresText(m_measuresList)));
}

void Score::analyzeRhythm()
{
    logScoreEntry();
    if (!gmnUsable(__func__))
        return;
    if (m_noteInfoList.isEmpty()) {
        logTrace("[%lu] score is empty; bailing out", m_id);
        return;
    }
    if (m_measuresList.isEmpty()) {
        logTrace("[%lu] measure list is empty; bailing out", m_id);
        return;
    }
    m_countingSyllables.clear();
    bool havePrevious = false;
    Rational previousOnset;
    for (const NoteInfo& note : m_noteInfoList) {
        if (note.note == Pitch::NONE) {
            m_countingSyllables.append(QString());
            continue;
        }
        const Rational onset = note.guidoTimeSegment.start;
        if (havePrevious && onset == previousOnset) {
            m_countingSyllables.append(QString()); // another note of the same chord
            continue;
        }
        Rational measureStart;
        const MeasureInfo* measure = nullptr;
        for (const MeasureInfo& m : m_measuresList) {
            if (measureStart + m.length() > onset) {
                measure = &m;
                break;
            }
            measureStart += m.length();
        }
        if (!measure) {
            logWarn("[%lu] syntax error while mapping note to measure; explicit bars missing? (gmn=\"%s\")", m_id,
                    qPrintable(m_gmnCode));
            break;
        }
        const Rational offset = onset - measureStart;
        Rational beatStart;
        const BeatInfo* beat = nullptr;
        for (int b = 0; b < measure->beatList.size(); ++b) {
            const BeatInfo& candidate = measure->beatList[b];
            const bool last = b == measure->beatList.size() - 1;
            if (beatStart <= offset && (offset < beatStart + candidate.exactLength || last)) {
                beat = &candidate;
                break;
            }
            beatStart += candidate.exactLength;
        }
        if (!beat) {
            logWarn("[%lu] syntax error while mapping note to beat; explicit bars missing? (gmn=\"%s\")", m_id,
                    qPrintable(m_gmnCode));
            break;
        }
        m_countingSyllables.append(countingSyllable(*beat, offset - beatStart));
        previousOnset = onset;
        havePrevious = true;
    }
    emit beatsPerMeasureChanged();
}

void Score::analyzeMelody()
{
    logScoreEntry();
    if (!gmnUsable(__func__))
        return;
    if (m_noteInfoList.isEmpty()) {
        logTrace("[%lu] score is empty; bailing out", m_id);
        return;
    }
    m_solfegeSyllables.clear();
    for (const NoteInfo& note : m_noteInfoList) {
        if (note.note == Pitch::NONE) {
            m_solfegeSyllables.append(QString());
            continue;
        }
        const char* syllable = music::solfegeForPitch(m_key, m_scaleType, static_cast<int>(note.note));
        m_solfegeSyllables.append(syllable ? QString::fromLatin1(syllable) : QStringLiteral("?"));
    }
}

// ---------------------------------------------------------------------------------------------
// Geometry

int Score::beatsPerMeasure() const
{
    return m_measuresList.isEmpty() ? 0 : m_measuresList.first().beatList.size();
}

void Score::rescale()
{
    logScoreEntry();
    if (!gmnUsable(__func__))
        return;
    if (m_scalingFactor != 0 && pageCount() > 0) {
        const QSizeF scaled(m_pageSize.width() * m_scalingFactor, m_pageSize.height() * m_scalingFactor);
        pageManager()->setPageSizes({scaled});
        checkGeometry();
        acquireBoundingRects();
        setSize(scaled);
    }
}

void Score::setScalingFactor(double factor)
{
    logTrace("[%lu] %s(factor=%lf)", m_id, __func__, factor);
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
    gmn::PageFormat format = pageFormat();
    if (yes) {
        format.marginLeft = format.marginTop = format.marginRight = format.marginBottom = 0;
    } else {
        format = gmn::defaultPageFormat();
    }
    setPageFormat(format);
    if (isGMNValid() && !m_gmnCode.isEmpty()) {
        m_pageSize = pageManager()->pageSize(1);
        rescale();
    }
    m_compact = yes;
    emit compactChanged();
}

void Score::acquireBoundingRects()
{
    logScoreEntry();
    if (!gmnUsable(__func__))
        return;
    m_noteBoundingRects.clear();
    const QSizeF page = pageManager()->pageSize(1);
    logTrace("[%lu] page size: %lf x %lf", m_id, page.width(), page.height());
    const gmn::GrScorePtr gr = guidoPainter() ? guidoPainter()->getGRHandler() : nullptr;
    std::vector<gmn::GrMapEntry> staffMap, voiceMap;
    if (!gr || !gmn::getStaffMap(*gr, 1, page.width(), page.height(), 1, staffMap)) {
        logError("[%lu] GuidoGetStaffMap failed (rc=%d gmn=\"%s\")", m_id, int(gmn::ErrBadParameter), qPrintable(m_gmnCode));
        return;
    }
    const bool voiceOk = gmn::getVoiceMap(*gr, 1, page.width(), page.height(), 1, voiceMap);
    if (staffMap.size() < voiceMap.size())
        logWarn("[%lu] GUIDO bug - staff map (size=%d) is smaller than voice map (size=%d). Will attempt to work around it.",
                m_id, int(staffMap.size()), int(voiceMap.size()));
    if (!voiceOk) {
        logError("[%lu] GuidoGetVoiceMap failed (rc=%d gmn=\"%s\")", m_id, int(gmn::ErrBadParameter), qPrintable(m_gmnCode));
        return;
    }
    for (size_t i = 0; i < voiceMap.size(); ++i) {
        const QRectF note = voiceMap[i].rect;
        double bandTop = 0, bandHeight = 0;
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
        if (staffMap.empty() || (int(bandTop) == 0 && int(bandHeight) == 0)) {
            bandTop = note.top();
            bandHeight = 4 * note.height();
        }
        const QRectF r(note.left() - note.width() / 2, bandTop - bandHeight / 2, 2 * note.width(), 2 * bandHeight);
        m_noteBoundingRects.append(r);
        logTrace("[%lu]   idx=%-3d [ staff: (%.2lf, %.2lf), (%.2lf, %.2lf) | note: (%.2lf, %.2lf), (%.2lf, %.2lf) ]", m_id,
                 int(i), note.left(), bandTop, note.right(), bandTop + bandHeight, note.left(), note.top(), note.right(),
                 note.bottom());
    }
    // One rectangle per analysed note, whatever the layout reported.
    if (m_noteBoundingRects.size() != m_noteInfoList.size()) {
        logWarn("[%lu] %d note rectangles for %d notes", m_id, m_noteBoundingRects.size(), m_noteInfoList.size());
        while (m_noteBoundingRects.size() < m_noteInfoList.size())
            m_noteBoundingRects.append(QRectF());
        while (m_noteBoundingRects.size() > m_noteInfoList.size())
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
    if (yes == m_playbackEnabled)
        return;
    m_playbackEnabled = yes;
    emit playbackEnabledChanged();
}

void Score::setPlaybackRhythmSyllables(bool yes)
{
    m_playbackRhythmSyllables = yes;
    emit playbackRhythmSyllablesChanged();
}

void Score::setPlaybackSolfegeSyllables(bool yes)
{
    m_playbackSolfegeSyllables = yes;
    emit playbackSolfegeSyllablesChanged();
}

void Score::setMetronomeMode(Metronome::Mode mode)
{
    logTrace("[%lu] %s(mode=%d)", m_id, __func__, static_cast<int>(mode));
    mp_metronome->setMode(mode);
    emit metronomeChanged();
}

void Score::setMetronomeCountIn(bool yes)
{
    logTrace("[%lu] %s(yes=%d)", m_id, __func__, yes);
    if (yes == m_metronomeCountIn)
        return;
    m_metronomeCountIn = yes;
    emit metronomeChanged();
}

void Score::setMetronomeScore(bool yes)
{
    logTrace("[%lu] %s(yes=%d)", m_id, __func__, yes);
    if (yes == m_metronomeScore)
        return;
    m_metronomeScore = yes;
    emit metronomeChanged();
}

void Score::setAutoRemoveMidi(bool yes)
{
    m_autoRemoveMidi = yes;
    emit autoRemoveMidiChanged();
}

QString Score::noteAtIndex(int idx) const
{
    if (idx < 0 || idx >= m_noteInfoList.size())
        return QStringLiteral("?");
    const NoteInfo& n = m_noteInfoList[idx];
    if (n.note == Pitch::NONE)
        return QStringLiteral("S");
    return QString::fromLatin1(music::pitchName(n.note)) + QString::number(n.octave);
}

QVariant Score::noteBoundingRectAtIdx(int idx) const
{
    if (idx < 0 || idx >= m_noteBoundingRects.size())
        return QVariant();
    return m_noteBoundingRects[idx];
}

QString Score::countingSyllableAtIndex(int idx) const
{
    return idx >= 0 && idx < m_countingSyllables.size() ? m_countingSyllables[idx] : QStringLiteral("?");
}

QString Score::solfegeSyllableAtIndex(int idx) const
{
    return idx >= 0 && idx < m_solfegeSyllables.size() ? m_solfegeSyllables[idx] : QStringLiteral("?");
}
