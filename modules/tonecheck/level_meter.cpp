/*
 * Turns one buffer of PCM audio into a single decibel level. ToFloat copies the first channel into
 * floats, Fft and PowerSpectrum transform it, and Analyze reads one bin and stores its magnitude
 * in the atomic level. Size must run before Analyze, since ToFloat cuts every block to the arrays'
 * length and empty arrays measure nothing; Clear returns to that empty state. A block that is
 * unsupported, empty or not a power of two frames long leaves the previous level in place.
 */
#include "modules/tonecheck/level_meter.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace tonecheck {

const int32_t BandFrequencies[23] = {30,   60,   100,  160,  240,   300,   350,  400,
                                     440,  500,  600,  800,  1000,  1500,  2000, 2600,
                                     3000, 4000, 6000, 8000, 10000, 14000, 16000};

namespace {

constexpr double kReference8 = 16129.0;           // 127 squared
constexpr double kReferenceOther = 1073676289.0;  // 32767 squared

uint32_t ReverseBits(uint32_t value, int bits) {
    uint32_t reversed = 0;
    for (int i = 0; i < bits; ++i) {
        reversed = (reversed << 1) | (value & 1);
        value >>= 1;
    }
    return reversed;
}

}  // namespace

void Fft(uint32_t n, const float* realIn, const float* imagIn, float* realOut, float* imagOut) {
    if (realIn == nullptr || realOut == nullptr || imagOut == nullptr)
        throw std::invalid_argument("Invalid argument");
    if (n == 0 || !std::has_single_bit(n))
        throw std::invalid_argument("Number of samples must be power of 2");
    // bits is log2 of n. For n = 8 it is 3, so index 1 (001) moves to 4 (100).
    const int bits = std::countr_zero(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = ReverseBits(i, bits);
        realOut[j] = realIn[i];
        imagOut[j] = imagIn != nullptr ? imagIn[i] : 0.0f;
    }
    for (uint32_t block = 2; block <= n; block <<= 1) {
        const uint32_t half = block / 2;
        const double delta = 2.0 * M_PI / block;
        const double sm2 = std::sin(-2 * delta), sm1 = std::sin(-delta);
        const double cm2 = std::cos(-2 * delta), cm1 = std::cos(-delta);
        const double w = 2 * cm1;
        for (uint32_t start = 0; start < n; start += block) {
            // The recurrence x(k) = 2cos(delta)x(k-1) - x(k-2) starts two steps before angle zero.
            // The first twiddle is therefore exactly 1 + 0i, and each later one advances by delta
            // without calling sin or cos.
            double ar2 = cm2, ar1 = cm1, ai2 = sm2, ai1 = sm1;
            for (uint32_t k = 0; k < half; ++k) {
                const uint32_t j = start + k, m = j + half;
                const double ar0 = w * ar1 - ar2;
                ar2 = ar1;
                ar1 = ar0;
                const double ai0 = w * ai1 - ai2;
                ai2 = ai1;
                ai1 = ai0;
                const double tr = ar0 * realOut[m] - ai0 * imagOut[m];
                const double ti = ar0 * imagOut[m] + ai0 * realOut[m];
                realOut[m] = static_cast<float>(realOut[j] - tr);
                imagOut[m] = static_cast<float>(imagOut[j] - ti);
                realOut[j] = static_cast<float>(realOut[j] + tr);
                imagOut[j] = static_cast<float>(imagOut[j] + ti);
            }
        }
    }
}

void PowerSpectrum(uint32_t m, const float* re, const float* im, float* out) {
    if (re == nullptr || im == nullptr || out == nullptr)
        throw std::invalid_argument("Invalid argument");
    for (uint32_t i = 0; i < m; ++i)
        out[i] = re[i] * re[i] + im[i] * im[i];
}

void LevelMeter::Size(uint32_t frames) {
    for (auto* array : {&samples_, &spectrumRe_, &spectrumIm_, &power_})
        array->assign(frames, 0.0f);
}

// Empty arrays make ToFloat cut each block to 0 frames, so nothing is measured until Size runs
// again.
void LevelMeter::Clear() {
    for (auto* array : {&samples_, &spectrumRe_, &spectrumIm_, &power_})
        array->clear();
    frames_ = 0;
}

bool LevelMeter::ToFloat(const uint8_t* data, uint32_t bytes, const WAVEFORMATEX& format) {
    const WORD bits = format.wBitsPerSample, channels = format.nChannels;
    uint32_t frames;
    if (bits == 8 && (channels == 1 || channels == 2))
        frames = bytes / channels;
    else if (bits == 16 && (channels == 1 || channels == 2))
        frames = bytes / (2u * channels);
    else
        return false;
    // A block larger than the arrays (never one of the player's buffers) is cut to fit.
    if (frames > samples_.size())
        frames = static_cast<uint32_t>(samples_.size());
    for (uint32_t i = 0; i < frames; ++i) {
        if (bits == 8) {
            // Only the first channel is read. An 8-bit 0 gives -8192 and 255 gives 8128.
            samples_[i] = (static_cast<int>(data[i * channels]) - 128) * 64.0f;
        } else {
            const uint8_t* at = data + 2u * channels * i;
            // The two bytes are joined little-endian: at[0] = 0x00 and at[1] = 0xFF give -256.
            samples_[i] = static_cast<int16_t>(at[0] | (at[1] << 8));
        }
    }
    frames_ = frames;
    return frames > 0;
}

void LevelMeter::Analyze(const uint8_t* data, uint32_t bytes, const WAVEFORMATEX& format) {
    if (!ToFloat(data, bytes, format))
        return;
    try {
        Fft(frames_, samples_.data(), nullptr, spectrumRe_.data(), spectrumIm_.data());
        PowerSpectrum(frames_ / 2, spectrumRe_.data(), spectrumIm_.data(), power_.data());
    } catch (const std::invalid_argument&) {
        // Only a block that is not a power of two frames gets here; it is not measured.
        frames_ = 0;
        return;
    }
    const double reference = format.wBitsPerSample == 8 ? kReference8 : kReferenceOther;
    const uint32_t rate = format.nSamplesPerSec;
    // A rate below 60 puts every band above half the rate, so nothing is measured and a rate of 0
    // never reaches the division.
    const int32_t half = static_cast<int32_t>(rate / 2);
    // The highest band not above half the rate decides; the host sees only that value.
    bool measured = false;
    int32_t level = 0;
    for (int32_t band : BandFrequencies) {
        if (band > half)
            continue;
        // At 44100 Hz with 1024 frames, the last band used is 16000, and its bin is 1024 x 16000 /
        // 44100 = 371.
        const uint32_t bin = frames_ * static_cast<uint32_t>(band) / rate;
        double power = bin < power_.size() ? power_[bin] : 0.0;
        if (power < 1.0)
            power = 1.0;
        // A power of one hundredth of the reference gives -20 dB, which is stored as level 20.
        const double decibels = 20.0 * std::log10(power / reference);
        level = std::abs(static_cast<int32_t>(std::trunc(decibels)));
        measured = true;
    }
    if (measured)
        set_level(level);
    // Every path after a successful ToFloat ends with frames_ at 0.
    frames_ = 0;
}

}  // namespace tonecheck
