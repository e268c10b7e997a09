// The round trip of a duplex stream, from the capture of an invocation's input to the sounding of
// its output, as the host's times tell it.
//
// A duplex stream over a sound server starts with a backlog of input (whatever was captured while
// the stream was starting: up to a second and more on a busy machine), which the host then drops
// in steps of a few milliseconds; where the round trip settles differs from one stream to the
// next by far more than the latencies the host reports. The timeline counts its time in frames
// and cannot see it; what is heard through the microphone lies on the timeline late by this round
// trip less the reported latencies. The host's times jitter by a fraction of a millisecond from
// one invocation to the next (and by a few for invocations of a handful of frames), so they are
// smoothed; a move larger than `jump` (the host dropping input, or the output slipping) is taken
// at once.
#pragma once

class StreamRoundTrip {
public:
    struct Settings {
        double jump = 0.02;      // s; a larger move is taken at once
        double smoothing = 0.05; // share of a smaller move taken per invocation
        double longest = 5.0;    // s; a longer round trip is a fault of the host's clock
    };

    StreamRoundTrip() = default;
    explicit StreamRoundTrip(const Settings& settings) : m_settings(settings) {}

    // Forgets the stream (a new stream starts).
    void reset() { m_value = -1.0; }

    // The host reported `roundTrip` (s; negative when it gives no times) for an invocation.
    // Returns the stream's round trip: negative while none is known.
    double update(double roundTrip);

    // The stream's round trip (s); negative while none is known.
    double current() const { return m_value; }

private:
    Settings m_settings;
    double m_value = -1.0;
};
