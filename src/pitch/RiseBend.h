// Where a series that ends in a rise began to rise.
//
// A line that is flat up to a bend and rises from it is fitted to the series by least squares,
// once for every point as the bend; the best fit wins. Beating voices, vibrato and noise average
// out over the stretch, where a threshold would catch the first wobble.
#pragma once

#include <cstddef>
#include <vector>

struct RiseBend {
    bool found = false;
    size_t at = 0;    // index of the bend
    double level = 0; // the value of the flat part
};

// Over points [begin, end) of s; time(p) and value(p) read a point. Not found where fewer than
// two points are given or no bend gives a rising line.
template <typename Point, typename Time, typename Value>
RiseBend fitRiseBend(const std::vector<Point>& s, size_t begin, size_t end, Time time, Value value)
{
    RiseBend best;
    double bestError = 0;
    const double m = static_cast<double>(end - begin);
    for (size_t c = begin; c + 1 < end; ++c) {
        // y = level + slope * max(0, t - t_c)
        double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
        for (size_t i = begin; i < end; ++i) {
            const double x = time(s[i]) > time(s[c]) ? time(s[i]) - time(s[c]) : 0.0;
            const double y = value(s[i]);
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
            syy += y * y;
        }
        const double det = m * sxx - sx * sx;
        if (det <= 1e-12)
            continue;
        const double slope = (m * sxy - sx * sy) / det;
        const double level = (sy - slope * sx) / m;
        if (slope <= 0)
            continue;
        const double error = syy - level * sy - slope * sxy;
        if (!best.found || error < bestError) {
            best.found = true;
            best.at = c;
            best.level = level;
            bestError = error;
        }
    }
    return best;
}
