// The program-wide interaction lock: a counter, not a mutex. Code that plays media or runs a
// timed exercise pushes a lock and pops it when done; the pages disable their controls while
// `interactionEnabled` is false. One instance per process, created on first use.
#pragma once

#include <QObject>

class QmlGlobals : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool interactionEnabled READ interactionEnabled NOTIFY interactionEnabledUpdated)
public:
    static QmlGlobals* instance();

    bool interactionEnabled() const { return m_lockDepth == 0; }
    int lockDepth() const { return m_lockDepth; }

    Q_INVOKABLE void pushLock();
    Q_INVOKABLE void popLock();

signals:
    void interactionEnabledUpdated();

private:
    QmlGlobals() = default;
    int m_lockDepth = 0;
};
