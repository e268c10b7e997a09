// The middle value of a few readings (the upper of the two middle ones for an even count).
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// -1 for no readings.
inline double medianOf(std::vector<double> v)
{
    if (v.empty())
        return -1;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    return v[mid];
}
