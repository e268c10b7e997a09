#include "audio/StreamRoundTrip.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Report {
    double roundTrip; // what the host reports for an invocation (s)
    double expected;  // the stream's round trip after it
    double tolerance;
};

void check(const char* name, const std::vector<Report>& reports)
{
    StreamRoundTrip tracker;
    int k = 0;
    for (const Report& r : reports)
        EXPECT_NEAR(tracker.update(r.roundTrip), r.expected, r.tolerance) << name << ", report " << k++;
}

std::vector<Report> jittering(double around, double jitter, int count, double tolerance)
{
    std::vector<Report> reports;
    for (int k = 0; k < count; ++k)
        reports.push_back({around + ((k + 1) % 3 - 1) * jitter, around, tolerance});
    return reports;
}

} // namespace

TEST(StreamRoundTrip, SmoothsJitterAndTakesStepsAtOnce)
{
    check("no times", {{-1.0, -1.0, 0.0}, {-0.5, -1.0, 0.0}});
    check("first report taken", {{0.44, 0.44, 1e-12}});
    // Jitter of a millisecond moves the round trip by far less.
    check("jitter", jittering(0.030, 0.001, 200, 0.0002));
    // The host drops 400 ms of backlog at once: taken at once.
    check("backlog dropped", {{0.44, 0.44, 1e-12}, {0.44, 0.44, 1e-12}, {0.04, 0.04, 1e-12}});
    // Times no clock can mean are ignored.
    check("faulty times", {{0.05, 0.05, 1e-12}, {7.0, 0.05, 1e-12}, {-0.2, 0.05, 1e-12}});
}

TEST(StreamRoundTrip, SmallStepsAreFollowedWithinAFewDozenInvocations)
{
    // A backlog dropped 256 frames (5.8 ms) at a time, then held.
    StreamRoundTrip tracker;
    double host = 0.2;
    tracker.update(host);
    for (int k = 0; k < 30; ++k) {
        host -= 0.0058;
        tracker.update(host);
        tracker.update(host);
    }
    for (int k = 0; k < 100; ++k)
        tracker.update(host);
    EXPECT_NEAR(tracker.current(), host, 0.0005);
    tracker.reset();
    EXPECT_LT(tracker.current(), 0.0);
}
