/*
 * Checks the level meter against independent double-precision references. Fft is compared with a
 * direct DFT, and its argument checks are tested. The level of known tones is compared with the
 * formula in tone.h. Other tests cover the floor that a silent or out-of-range bin gives, formats
 * that are left unmeasured, and the rule that only the first channel is read. Each level case
 * sizes the meter to the player's buffer, so the bin the meter chooses matches the one it uses
 * during play.
 */
#include "modules/tonecheck/level_meter.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <stdexcept>

#include "modules/tonecheck/tests/tone.h"

namespace {

using tonecheck::LevelMeter;

// The twiddle recurrence starts at -2 delta and -delta and runs toward positive angles, so the
// kernel is e^(+i 2 pi k t / N); for the meter's real input that is the conjugate of the usual
// DFT, with the same power.
TEST(LevelMeterFft, MatchesADirectTransform) {
    // A fixed seed keeps the random inputs, and so any failure, repeatable.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-30000, 30000);
    // Sizes 1 and 2 are the smallest powers of two, and 1024 shows accumulated rounding. The sine
    // has 5.5 cycles per block, so it falls between bins and leaks into every output rather than
    // two.
    for (uint32_t n : {1u, 2u, 64u, 1024u}) {
        for (bool sine : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << (sine ? " sine" : " random"));
            std::vector<float> in(n), imagIn(n), re(n), im(n);
            for (uint32_t i = 0; i < n; ++i) {
                in[i] = sine ? 20000 * std::sin(2 * M_PI * 5.5 * i / n) : value(random);
                imagIn[i] = sine ? 0 : value(random);
            }
            // A null imaginary input is taken as all zeros, which the reference below mirrors with
            // 0.
            tonecheck::Fft(n, in.data(), sine ? nullptr : imagIn.data(), re.data(), im.data());
            // The tolerance scales with the total input magnitude, because float rounding error
            // grows with the size of the sums; the 1e-3 term covers outputs near zero.
            double scale = 0;
            for (float v : in)
                scale += std::abs(v);
            for (uint32_t k = 0; k < n; ++k) {
                std::complex<double> sum = 0;
                for (uint32_t t = 0; t < n; ++t)
                    sum += std::complex<double>(in[t], sine ? 0 : imagIn[t]) *
                           std::polar(1.0, 2 * M_PI * double(k) * t / n);
                EXPECT_NEAR(re[k], sum.real(), 1e-4 * scale + 1e-3) << k;
                EXPECT_NEAR(im[k], sum.imag(), 1e-4 * scale + 1e-3) << k;
            }
        }
    }
}

TEST(LevelMeterFft, RefusesMissingArraysAndOtherCounts) {
    std::vector<float> a(8), b(8), c(8);
    // Runs the call and returns its exception text, or "no exception", so each EXPECT_EQ shows
    // what actually happened.
    auto message = [](auto call) {
        try {
            call();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    // A null input or a null real output is refused as an invalid argument, and counts 0 and 6 are
    // refused as not powers of two; PowerSpectrum with a null second pointer is refused too.
    EXPECT_EQ(message([&] { tonecheck::Fft(8, nullptr, nullptr, b.data(), c.data()); }),
              "Invalid argument");
    EXPECT_EQ(message([&] { tonecheck::Fft(8, a.data(), nullptr, nullptr, c.data()); }),
              "Invalid argument");
    EXPECT_EQ(message([&] { tonecheck::Fft(0, a.data(), nullptr, b.data(), c.data()); }),
              "Number of samples must be power of 2");
    EXPECT_EQ(message([&] { tonecheck::Fft(6, a.data(), nullptr, b.data(), c.data()); }),
              "Number of samples must be power of 2");
    EXPECT_EQ(message([&] { tonecheck::PowerSpectrum(4, a.data(), nullptr, c.data()); }),
              "Invalid argument");
}

// One tone case: the format, plus the first channel's bin and amplitude in 16-bit units (Tone
// divides the amplitude by 256 for 8-bit).
struct LevelCase {
    DWORD rate;
    WORD bits, channels;
    double bin;  // where the first channel's tone sits
    double amplitude;
};

TEST(LevelMeter, LevelIsTheFormulasForTonesOfKnownFrequencyAndAmplitude) {
    // Some traces. 22050/16/1 gives 44100 bytes/s × 0.06 = 2646, so a 4096-byte buffer, 2048
    // frames and bin 2048·10000/22050 = 928. 11025/8/1 gives 661 → 1024 frames, band 4000 (the
    // highest not above 5512) and bin 371. 48000/16/2 gives 4096 frames and bin 1365. Bin 1486.5
    // falls between bins, and a tone on bin 100 is far from the measured bin, so leakage is
    // measured.
    const LevelCase cases[] = {
        // 44100 Hz: N 4096, band 16000 Hz, bin 1486, whatever the tone.
        {44100, 16, 2, 1486, 32000},
        {44100, 16, 2, 1486, 1000},
        {44100, 16, 2, 1486, 30},
        {44100, 16, 2, 1486.5, 12000},
        {44100, 16, 2, 100, 20000},
        {44100, 16, 1, 1486, 5000},
        // 22050 Hz: band 10000 Hz.
        {22050, 16, 1, 928, 8000},
        {22050, 8, 1, 928, 30000},
        {22050, 8, 2, 928, 30000},
        {11025, 8, 1, 371, 20000},
        {48000, 16, 2, 1365, 16000},
    };
    for (const LevelCase& c : cases) {
        const WAVEFORMATEX f = tonetest::Format(c.rate, c.bits, c.channels);
        // The player's buffer: smallest power of two of bytes not below 0.06 s.
        uint32_t bufferBytes = 1;
        // Same rule as BufferBytesFor: 176400 bytes/s × 0.06 = 10584, doubled up to 16384.
        while (bufferBytes < static_cast<uint32_t>(0.06 * f.nAvgBytesPerSec))
            bufferBytes <<= 1;
        const uint32_t frames = bufferBytes / f.nBlockAlign;
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.bits << "/" << c.channels << " bin "
                                        << c.bin << " amplitude " << c.amplitude);
        // The period equals the block length, so a whole-number bin lands exactly on one FFT bin.
        // For example, 32000 on bin 1486 of 4096 gives |X| = 32000·4096/2, and
        // 20·log10(|X|²/1073676289) ≈ 132.
        auto block = tonetest::Tone(f, frames, frames, c.bin, c.amplitude);
        LevelMeter meter;
        meter.Size(frames);
        meter.Analyze(block.data(), bufferBytes, f);
        // The tolerance is 1 because float rounding in the FFT can push the truncated dB value
        // across an integer.
        EXPECT_NEAR(meter.level(), tonetest::PredictedLevel(block, f), 1);
        // Analyze leaves no frames pending, while ToFloat alone leaves the converted count (see
        // the stereo test).
        EXPECT_EQ(meter.frames(), 0u);
    }
}

TEST(LevelMeter, SilentBinGivesTheFloorInsteadOfMinusInfinity) {
    struct Case {
        DWORD rate;
        WORD bits;
        int32_t floor;
    };
    // Power below 1 is raised to 1, so the level is |trunc(20·log10(1/ref))|: 20·log10(1073676289)
    // ≈ 180.6 gives 180 for 16-bit, and 20·log10(16129) ≈ 84.2 gives 84 for 8-bit.
    for (const Case& c : {Case{44100, 16, 180}, Case{22050, 8, 84}, Case{8000, 16, 180},
                          Case{16000, 8, 84}, Case{32000, 16, 180}}) {
        SCOPED_TRACE(c.rate);
        const WAVEFORMATEX f = tonetest::Format(c.rate, c.bits, 1);
        const uint32_t frames = 1024;
        // At 8000, 16000 and 32000 Hz the bin is N/2, past the written half: even a loud tone
        // reads as the floor there.
        const bool pastHalf = c.rate % 8000 == 0;
        // The other rates get silence: 0 for 16-bit, and for 8-bit 0x80, which the meter reads as
        // 0.
        auto block = pastHalf
                         ? tonetest::Tone(f, frames, frames, 100, 20000)
                         : std::vector<uint8_t>(frames * f.nBlockAlign, c.bits == 8 ? 0x80 : 0);
        LevelMeter meter;
        meter.Size(frames);
        meter.Analyze(block.data(), static_cast<uint32_t>(block.size()), f);
        EXPECT_EQ(meter.level(), c.floor);
    }
}

// These four layouts leave the level set beforehand in place, so 42 shows that nothing was
// measured.
TEST(LevelMeter, FormatsItDoesNotMeasureKeepTheLevel) {
    for (const WAVEFORMATEX& f : {tonetest::Format(44100, 24, 2), tonetest::Format(44100, 32, 1),
                                  tonetest::Format(44100, 16, 3), tonetest::Format(44100, 8, 4)}) {
        SCOPED_TRACE(testing::Message() << f.wBitsPerSample << "/" << f.nChannels);
        LevelMeter meter;
        meter.Size(1024);
        meter.set_level(42);
        std::vector<uint8_t> block(1024 * f.nBlockAlign, 0x55);
        meter.Analyze(block.data(), static_cast<uint32_t>(block.size()), f);
        EXPECT_EQ(meter.level(), 42);
    }
}

TEST(LevelMeter, StereoIsMeasuredOnItsFirstChannel) {
    const WAVEFORMATEX stereo = tonetest::Format(44100, 16, 2);
    auto block = tonetest::Tone(stereo, 4096, 4096, 1486, 3000);
    LevelMeter meter;
    meter.Size(4096);
    // ToFloat converts without analysing. For 16-bit stereo it keeps bytes 0 and 1 of each 4-byte
    // frame as a little-endian sample.
    ASSERT_TRUE(meter.ToFloat(block.data(), static_cast<uint32_t>(block.size()), stereo));
    EXPECT_EQ(meter.frames(), 4096u);
    for (uint32_t i = 0; i < 4096; ++i)
        ASSERT_EQ(meter.samples()[i], int16_t(block[4 * i] | (block[4 * i + 1] << 8))) << i;

    const WAVEFORMATEX stereo8 = tonetest::Format(8000, 8, 2);
    const uint8_t bytes8[] = {0x80, 0xFF, 0x00, 0x10, 0xC0, 0x20};
    // The same meter, sized for 4096 frames, converts a 3-frame block. Only the first byte of each
    // 2-byte frame is kept, as (b − 128)·64: 0x80 → 0, 0x00 → −8192, 0xC0 → 4096; the bytes 0xFF,
    // 0x10 and 0x20 are ignored.
    ASSERT_TRUE(meter.ToFloat(bytes8, 6, stereo8));
    EXPECT_EQ(meter.frames(), 3u);
    EXPECT_EQ(meter.samples()[0], 0.0f);
    EXPECT_EQ(meter.samples()[1], -128 * 64.0f);
    EXPECT_EQ(meter.samples()[2], 64 * 64.0f);
}

}  // namespace
