// The player: decodes one file into 16 wave-out buffers, refills each buffer when the device
// returns it, and measures every played buffer with the level meter.
//
// Threads: the host's thread calls `Open` and `Close`; the device thread calls `OnNotify`.
// One player mutex serialises the prefill, each refill and the freeing in `Close`. `Close`
// sets the closing state before it resets the device, so buffers handed back during the reset
// are neither measured, read into nor written again; the device thread is joined (inside the
// device close) before the buffers, streams and arrays are freed. `level()` is atomic.
// Ownership: the player owns its buffers, streams, device and mixer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "modules/tonecheck/level_meter.h"
#include "modules/tonecheck/media_stream.h"
#include "modules/tonecheck/wave_device.h"

namespace tonecheck {

constexpr int kBufferCount = 16;

// The smallest power of two not below trunc(0.06 x bytes per second).
uint32_t BufferBytesFor(const WAVEFORMATEX& format);

class Tonecheck : public IWaveNotifyHandler {
public:
    Tonecheck() = default;
    ~Tonecheck() override;

    void OnNotify(IWaveDevice* device, UINT message, DWORD_PTR parameter) override;

    void Open(const std::wstring& file);
    void Close();
    // Clears the notify handler, then closes.
    void Detach();

    WaveOutDevice& device() { return device_; }
    int32_t level() const { return meter_.level(); }
    uint32_t bufferBytes() const { return bufferBytes_; }
    LONG queued() const { return queued_.load(); }

private:
    struct Buffer {
        WAVEHDR header{};
        std::unique_ptr<uint8_t[]> data;
    };

    void OnBufferDone(WAVEHDR* header);
    void QuerySpeakerVolume();
    void FreeBuffers();

    std::atomic<LONG> queued_{0};
    std::unique_ptr<Buffer[]> buffers_;
    WaveOutDevice device_;
    Mixer mixer_;
    AudioStream audio_;
    MultiMediaStream media_;
    LevelMeter meter_;
    uint32_t bufferBytes_ = 0;
    DWORD muteControlId_ = 0;
    DWORD volumeControlId_ = 0;
    std::mutex mutex_;
    std::atomic<bool> closing_{false};
};

}  // namespace tonecheck
