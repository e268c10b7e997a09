/*
 * Counts nested interaction locks; the signal fires when the depth leaves zero or reaches it.
 */
#include "score/QmlGlobals.h"

#include "debug/Debugging.h"

TW_LOG_CHANNEL("tw-qml");

QmlGlobals* QmlGlobals::instance()
{
    static QmlGlobals* s_instance = new QmlGlobals; // lives until the process ends
    return s_instance;
}

void QmlGlobals::pushLock()
{
    if (m_lockDepth++ == 0)
        emit interactionEnabledUpdated();
    logDebug("pushLock(depth=%d)\n", m_lockDepth);
}

void QmlGlobals::popLock()
{
    // A pop at depth zero stays at zero and signals again.
    if (m_lockDepth > 0)
        --m_lockDepth;
    if (m_lockDepth == 0)
        emit interactionEnabledUpdated();
    logDebug("popLock(depth=%d)\n", m_lockDepth);
}
