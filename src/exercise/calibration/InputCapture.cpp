/*
 * Runs a sequencer that only captures input and keeps it going. start opens it. While the capture
 * is wanted, a finished signal from a sequencer that is no longer playing reopens it, up to three
 * times per start; after that the capture ends.
 */
#include "InputCapture.h"

#include "debug/Debugging.h"

TW_LOG_CHANNEL("tw-calibrator");

InputCapture::InputCapture(AudioSequencerInputListener* listener) : mp_listener(listener), m_sequencer(44100, 2)
{
    // Queued, so the reopen runs later from the event loop rather than inside the signal's
    // emission.
    QObject::connect(
        &m_sequencer, &AudioSequencer::finished, &m_sequencer, [this] {
            // A finished signal from stop, or from an open that already replaced the stream, is
            // ignored by these two checks.
            if (!m_wanted || m_sequencer.isPlaying())
                return;
            if (m_reopened >= 3) {
                logError("the input stream keeps stopping; the capture ends");
                m_wanted = false;
                return;
            }
            ++m_reopened;
            logWarn("the input stream stopped; opening it again");
            (void)open();
        },
        Qt::QueuedConnection);
}

bool InputCapture::start()
{
    // Each start resets the reopen count; m_wanted becomes true only if the stream opened.
    m_wanted = false;
    m_reopened = 0;
    const bool ok = open();
    m_wanted = ok;
    return ok;
}

bool InputCapture::open()
{
    // A run consumes its regions: every start lays the timeline out again.
    m_sequencer.stop(true);
    // Clearing and adding the input region again is needed on every open, including reopens.
    m_sequencer.clear();
    m_sequencer.addInput(mp_listener, kRegionSeconds, 0.0, true);
    if (m_sequencer.prepare() != AudioSequencer::ResultOk || m_sequencer.play() != AudioSequencer::ResultOk) {
        logError("cannot capture from the input device");
        return false;
    }
    return true;
}

void InputCapture::stop()
{
    m_wanted = false;
    m_sequencer.stop(true);
}
