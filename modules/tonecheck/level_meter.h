// The level meter: one integer per played buffer, the power of one frequency bin of the first
// channel in decibels against full scale (its magnitude, truncated).
//
// `ToFloat` takes 8- and 16-bit PCM, mono or stereo (8-bit centred on 128 and scaled by 64);
// any other format leaves the level as it was. The FFT is radix-2, unwindowed and unscaled;
// the bin is frames x f / rate for the highest band frequency not above half the rate. When
// that bin holds no power (digital silence, or a rate that is twice a band frequency, whose
// bin lies just past the written half of the spectrum) the power counts as 1, the format's
// silence floor (180 for 16-bit, 84 for 8-bit), instead of a logarithm of zero.
//
// Thread safety: `Analyze`, `Size` and `Clear` run on one thread at a time (the player's);
// `level()` may be read from any thread. The arrays are sized once per file, so a measurement
// allocates nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/media/wave_out.h"

namespace tonecheck {

extern const int32_t BandFrequencies[23];

// Forward FFT of N (a power of two) values. Throws std::invalid_argument "Invalid argument"
// for a missing array and "Number of samples must be power of 2" for a bad N.
void Fft(uint32_t n, const float* realIn, const float* imagIn, float* realOut, float* imagOut);
// out[i] = re[i]^2 + im[i]^2 for i below m.
void PowerSpectrum(uint32_t m, const float* re, const float* im, float* out);

class LevelMeter {
public:
    // Sizes every working array to `frames` zeros.
    void Size(uint32_t frames);
    void Clear();
    bool ToFloat(const uint8_t* data, uint32_t bytes, const WAVEFORMATEX& format);
    void Analyze(const uint8_t* data, uint32_t bytes, const WAVEFORMATEX& format);

    int32_t level() const { return level_.load(std::memory_order_relaxed); }
    void set_level(int32_t value) { level_.store(value, std::memory_order_relaxed); }
    const std::vector<float>& samples() const { return samples_; }
    uint32_t frames() const { return frames_; }

private:
    std::vector<float> samples_, spectrumRe_, spectrumIm_, power_;
    uint32_t frames_ = 0;
    std::atomic<int32_t> level_{0};
};

}  // namespace tonecheck
