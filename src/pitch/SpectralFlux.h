// Spectral flux of successive frames: how much new spectral energy a frame brings. Legato notes
// and soft attacks that hardly change the level still bring new partials.
#pragma once

#include <complex>
#include <memory>
#include <vector>

template <typename T>
class kissfft;

class SpectralFlux {
public:
    explicit SpectralFlux(int frameSize = 512);
    ~SpectralFlux();
    SpectralFlux(const SpectralFlux&) = delete;
    SpectralFlux& operator=(const SpectralFlux&) = delete;

    int frameSize() const { return m_size; }
    // frame must hold frameSize() samples. The first frame after reset() gives 0.
    double next(const double* frame);
    void reset();

private:
    int m_size;
    std::vector<double> m_window;
    std::vector<double> m_input;
    std::vector<std::complex<double>> m_output;
    std::vector<double> m_previous; // log magnitudes of the last frame, widened over neighbours
    std::vector<double> m_current;
    bool m_havePrevious = false;
    std::unique_ptr<kissfft<double>> mp_fft;
};
