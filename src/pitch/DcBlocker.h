// A DC blocker: the first difference fed back through a pole just inside the unit circle, a
// high-pass a few hertz wide. A sound card or a cheap microphone adds a constant offset to every
// sample; measured as level, it would stand for a floor that hides soft attacks and quiet notes.
#pragma once

#include <cmath>

class DcBlocker {
public:
    // cornerHz: where the response is 3 dB down, far below the lowest voice.
    explicit DcBlocker(double sampleRate = 44100, double cornerHz = 20)
        : m_pole(1.0 - 2.0 * 3.14159265358979323846 * cornerHz / sampleRate)
    {
    }

    void reset() { m_lastIn = m_lastOut = 0; }

    [[nodiscard]] double next(double x)
    {
        const double y = x - m_lastIn + m_pole * m_lastOut;
        m_lastIn = x;
        m_lastOut = y;
        return y;
    }

private:
    double m_pole;
    double m_lastIn = 0;
    double m_lastOut = 0;
};
