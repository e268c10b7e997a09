#include "exercise/MicNoteInputSource.h"

#include "debug/Debugging.h"
#include "exercise/NoteInput.h"
#include "score/Music.h"

#include <QCoreApplication>
#include <QThread>
#include <cmath>

TW_LOG_CHANNEL("tw-notein");

namespace {
// Never make up more than this much silence at the start of a capture.
constexpr double kMaxLeadIn = 5.0;
// A move of the stream's round trip smaller than this (s) is not a slip of the output.
constexpr double kSmallestMove = 0.01;
} // namespace

MicNoteInputSource::MicNoteInputSource(std::unique_ptr<PitchDetector> detector, QObject* parent)
    : NoteInputSource(QStringLiteral("mic"), parent), mp_detector(std::move(detector))
{
    connect(this, &MicNoteInputSource::noteDetected, this, &MicNoteInputSource::onNoteDetected, Qt::QueuedConnection);
}

MicNoteInputSource::~MicNoteInputSource()
{
    stop();
    if (mp_detector)
        mp_detector->setListener(nullptr);
}

void MicNoteInputSource::start()
{
    logTrace("starting mic note input source");
    m_feeding = false;
    while (m_inCallback.load() > 0)
        QThread::yieldCurrentThread();
    if (!m_captureFilePath.isEmpty() && !m_wavWriter.isOpen()) {
        WavFormat format;
        format.channelCount = 1;
        format.sampleRate = 44100;
        format.bitsPerSample = 16;
        const int rc = m_wavWriter.open(m_captureFilePath, format);
        if (rc != WavWriter::OpenOk)
            logWarn("cannot write the capture to %s (%d)", qPrintable(m_captureFilePath), rc);
    }
    ++m_run;
    m_blockTime = -1.0;
    m_indexInBlock = 0;
    m_firstSample = true;
    m_moveCount.store(0);
    m_startRoundTrip.store(-1.0);
    if (mp_detector) {
        mp_detector->setListener(this);
        mp_detector->start();
    }
    m_feeding = true;
}

void MicNoteInputSource::stop()
{
    logTrace("stopping mic note input source");
    m_feeding = false;
    // The audio thread may be inside newSample: let it leave before the file goes.
    while (m_inCallback.load() > 0)
        QThread::yieldCurrentThread();
    if (m_wavWriter.isOpen())
        m_wavWriter.close();
}

void MicNoteInputSource::drain()
{
    if (!mp_detector)
        return;
    mp_detector->waitUntilIdle();
    // The notes come to the input through queued calls on this thread: deliver them now.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void MicNoteInputSource::newBlock(double time, double streamRoundTrip)
{
    ++m_inCallback;
    NoteInput* in = input();
    if (m_feeding.load() && in && in->isStarted() && streamRoundTrip >= 0.0) {
        const double start = m_startRoundTrip.load(std::memory_order_relaxed);
        const size_t count = m_moveCount.load(std::memory_order_relaxed);
        const double last = count ? m_moves[count - 1].roundTrip : start;
        const double origin = m_timeOrigin.load();
        if (start < 0.0) {
            m_startRoundTrip.store(streamRoundTrip, std::memory_order_release);
        } else if (std::abs(streamRoundTrip - last) >= kSmallestMove && count < kMaxMoves) {
            // Only moves the size of a slip are kept; the round trip's smoothing wanders by less.
            m_moves[count] = RoundTripMove{origin >= 0 ? time - origin : time, streamRoundTrip};
            m_moveCount.store(count + 1, std::memory_order_release);
        }
    }
    --m_inCallback;
}

double MicNoteInputSource::roundTripMoveAt(double time) const
{
    const size_t count = m_moveCount.load(std::memory_order_acquire);
    const double start = m_startRoundTrip.load(std::memory_order_acquire);
    if (!count || start < 0.0)
        return 0.0;
    double roundTrip = start;
    for (size_t i = 0; i < count && m_moves[i].time <= time; ++i)
        roundTrip = m_moves[i].roundTrip;
    return roundTrip - start;
}

void MicNoteInputSource::newSample(double time, short sample)
{
    ++m_inCallback;
    NoteInput* in = input();
    if (m_feeding.load() && in && in->isStarted() && mp_detector) {
        if (time != m_blockTime) {
            m_blockTime = time;
            m_indexInBlock = 0;
        }
        const double sampleTime = time + m_indexInBlock++ / 44100.0;
        if (m_firstSample) {
            m_firstSample = false;
            const double origin = m_timeOrigin.load();
            if (origin >= 0) {
                const double lead = std::min(kMaxLeadIn, sampleTime - origin);
                for (long n = lead > 0 ? std::lround(lead * 44100.0) : 0; n > 0; --n)
                    mp_detector->addSample(short(0));
            }
        }
        if (m_wavWriter.isOpen()) {
            const int16_t s = sample;
            m_wavWriter.write(&s, 1);
        }
        mp_detector->addSample(sample);
    }
    --m_inCallback;
}

void MicNoteInputSource::newNote(PitchEvent* note)
{
    logEntry();
    if (!note || note->note == static_cast<int>(Pitch::NONE))
        return;
    logDebug("%s new mic note: %s%d; offset: %.2lf", qPrintable(name()), music::pitchName(note->note), note->octave,
             note->time);
    emit noteDetected(m_run.load(), note->note, note->octave, note->time);
}

void MicNoteInputSource::onNoteDetected(unsigned run, int note, int octave, double time)
{
    // A note of an earlier capture, still on its way, counts for nothing.
    if (run != m_run.load())
        return;
    NoteInput* in = input();
    if (!in || note < 0 || note >= static_cast<int>(Pitch::NONE))
        return;
    // The stream's own round trip is allowed for (see NoteInputSource): a slip of the output
    // during the capture moved it.
    time -= roundTripMoveAt(time);
    in->handleInput(this, static_cast<Pitch>(note), octave, time);
}
