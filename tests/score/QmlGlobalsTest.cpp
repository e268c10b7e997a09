#include "score/QmlGlobals.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(QmlGlobals, LockDepthCountsNestedLocks)
{
    QmlGlobals* g = QmlGlobals::instance();
    ASSERT_EQ(g, QmlGlobals::instance());
    QSignalSpy spy(g, &QmlGlobals::interactionEnabledUpdated);
    EXPECT_TRUE(g->interactionEnabled());

    // Popping an unlocked counter stays at 0 but still tells the pages.
    g->popLock();
    EXPECT_EQ(g->lockDepth(), 0);
    EXPECT_EQ(spy.count(), 1);

    g->pushLock();
    g->pushLock();
    EXPECT_FALSE(g->interactionEnabled());
    EXPECT_EQ(spy.count(), 2); // only the first push changes the state
    EXPECT_FALSE(g->property("interactionEnabled").toBool());

    g->popLock();
    EXPECT_FALSE(g->interactionEnabled());
    EXPECT_EQ(spy.count(), 2);
    g->popLock();
    EXPECT_TRUE(g->interactionEnabled());
    EXPECT_EQ(spy.count(), 3);
}
