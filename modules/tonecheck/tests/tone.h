// Test tones: interleaved PCM blocks of a sine on one exact FFT bin, and the level the meter's
// formula predicts for them, computed independently in double precision.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/media/tests/pcm_format.h"
#include "platform/media/wave_out.h"

namespace tonetest {

using mediatest::Format;

// `frames` frames of amplitude `amplitude` (in 16-bit units) on `bin` of an N = `period` FFT;
// the second channel carries another tone so that reading it by mistake shows.
inline std::vector<uint8_t> Tone(const WAVEFORMATEX& f, uint32_t frames, uint32_t period,
                                 double bin, double amplitude) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < frames; ++i) {
        for (WORD c = 0; c < f.nChannels; ++c) {
            const double b = c == 0 ? bin : bin / 3 + 1;
            const double a = c == 0 ? amplitude : 20000;
            const double v = a * std::sin(2 * M_PI * b * (i % period) / period);
            if (f.wBitsPerSample == 8) {
                bytes.push_back(static_cast<uint8_t>(std::lround(v / 256.0) + 128));
            } else {
                const int16_t s = static_cast<int16_t>(std::lround(v));
                bytes.push_back(static_cast<uint8_t>(s & 0xFF));
                bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
            }
        }
    }
    return bytes;
}

// The level by the meter's formula: |trunc(20 log10(P(bin) / ref))|, P from a direct DFT of
// the first channel; the bin and band as the meter chooses them.
inline int32_t PredictedLevel(const std::vector<uint8_t>& block, const WAVEFORMATEX& f) {
    const uint32_t frames = static_cast<uint32_t>(block.size() / f.nBlockAlign);
    std::vector<double> x(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const uint8_t* at = block.data() + i * f.nBlockAlign;
        x[i] = f.wBitsPerSample == 8 ? (at[0] - 128) * 64.0 : int16_t(at[0] | (at[1] << 8));
    }
    const int bands[] = {30,   60,   100,  160,  240,  300,  350,  400,  440,   500,   600,  800,
                         1000, 1500, 2000, 2600, 3000, 4000, 6000, 8000, 10000, 14000, 16000};
    int band = 0;
    for (int b : bands)
        if (b <= static_cast<int>(f.nSamplesPerSec / 2))
            band = b;
    const uint32_t bin = frames * static_cast<uint32_t>(band) / f.nSamplesPerSec;
    double power = 0;
    if (bin < frames / 2) {
        std::complex<double> sum = 0;
        for (uint32_t n = 0; n < frames; ++n)
            sum += x[n] * std::polar(1.0, -2 * M_PI * double(bin) * n / frames);
        power = std::norm(sum);
    }
    if (power < 1)
        power = 1;
    const double reference = f.wBitsPerSample == 8 ? 16129.0 : 1073676289.0;
    return std::abs(static_cast<int32_t>(std::trunc(20 * std::log10(power / reference))));
}

}  // namespace tonetest
