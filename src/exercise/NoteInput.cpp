/*
 * Routes note events from registered sources to an evaluator. start hands every source this input
 * and starts it. handleInput drops events from an inactive source or while stopped, turns a
 * missing time into seconds on the input's own clock, takes off the start offset, and passes the
 * event to the evaluator. When the evaluator reports it has seen enough, the input stops all
 * sources and emits inputFinished. setEvaluator must come before start, which refuses to run
 * without an evaluator or when already started.
 */
#include "exercise/NoteInput.h"

#include "debug/Debugging.h"
#include "exercise/Evaluator.h"
#include "exercise/NoteInputSource.h"

TW_LOG_CHANNEL("tw-notein");

NoteInput::NoteInput(QObject* parent) : QObject(parent) {}

NoteInput::~NoteInput()
{
    // Stopping detaches every source from this input, so no source still points at it once it is
    // destroyed; an input that never started does nothing here.
    stop();
}

void NoteInput::registerSource(NoteInputSource* src)
{
    TW_ASSERT(src);
    if (!src)
        return;
    logDebug("registering %s", qPrintable(src->name()));
    if (!m_sourceList.contains(src))
        m_sourceList.append(src);
    // The first source registered becomes the active one; later ones stay inactive until
    // setActiveSource. Registering the same source twice is ignored by the contains check.
    if (m_sourceList.size() == 1)
        mp_activeSource = src;
}

void NoteInput::unregisterSource(NoteInputSource* src)
{
    TW_ASSERT(src);
    if (!src)
        return;
    logDebug("unregistering %s", qPrintable(src->name()));
    m_sourceList.removeAll(src);
}

bool NoteInput::setActiveSource(NoteInputSource* src)
{
    if (!src) {
        logWarn("no such input source; the active source stays %s",
                mp_activeSource ? qPrintable(mp_activeSource->name()) : "none");
        return false;
    }
    if (!m_sourceList.contains(src)) {
        logWarn("%s is not a source of this input; the active source stays %s", qPrintable(src->name()),
                mp_activeSource ? qPrintable(mp_activeSource->name()) : "none");
        return false;
    }
    logDebug("setting as active: %s", qPrintable(src->name()));
    mp_activeSource = src;
    return true;
}

void NoteInput::start(double startOffset)
{
    TW_ASSERT(mp_evaluator);
    TW_ASSERT(!m_isStarted);
    if (!mp_evaluator || m_isStarted)
        return;
    // The offset and clock are set before any source starts, so even the earliest event is
    // measured from this moment.
    m_startOffset = startOffset;
    m_clock.start();
    logDebug("current active source: %s", mp_activeSource ? qPrintable(mp_activeSource->name()) : "none");
    for (NoteInputSource* src : m_sourceList) {
        logDebug("starting %s", qPrintable(src->name()));
        src->setInput(this);
        src->start();
    }
    // The flag is set only after every source has started; events that arrive during the loop are
    // dropped by handleInput.
    m_isStarted = true;
}

void NoteInput::stop()
{
    if (!m_isStarted)
        return;
    // The flag is cleared first, so events that arrive while the sources shut down are dropped.
    m_isStarted = false;
    for (NoteInputSource* src : m_sourceList) {
        logDebug("stopping %s", qPrintable(src->name()));
        src->stop();
        src->setInput(nullptr);
    }
}

void NoteInput::handleInput(NoteInputSource* source, Pitch note, int octave, double time)
{
    TW_ASSERT(mp_evaluator);
    if (!mp_evaluator)
        return;
    // A null source, or an input with no active source, passes this filter.
    if (source && mp_activeSource && source != mp_activeSource) {
        logDebug("discarding input from inactive source source...");
        return;
    }
    if (!m_isStarted)
        return;
    // Example: with time -1 and 2500 ms elapsed, t = 2.5; with startOffset 0.5 the evaluator sees
    // 2.0 s.
    const double t = time < 0 ? m_clock.elapsed() / 1000.0 : time;
    const bool finished = mp_evaluator->evaluate(note, octave, t - m_startOffset);
    // stop runs before the signal, so receivers find the input idle and can start it again.
    if (finished) {
        stop();
        logDebug("emitting inputFinished");
        emit inputFinished();
    }
}
