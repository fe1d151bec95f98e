// The player's wrappers of platform handles: `WaveOutDevice` (one wave-out handle behind
// `IWaveDevice`, with its state and the handler told of device messages) and `Mixer`.
//
// Results: winmm codes above 0 become 0x8007xxxx (the code in the low 16 bits), 0 stays 0;
// E_ACCESSDENIED for an open on an open object, E_HANDLE for operations on a closed device.
// States: 0 closed, 1 open and idle, 2 playing, 3 paused.
//
// Thread safety: the state and the handler are atomics; `Dispatch` runs on the device thread
// and may race with the host's calls, which is what those atomics are for. Open, Close and
// the other operations are for one thread (the host's) at a time.
#pragma once

#include <atomic>

#include "modules/tonecheck/media_stream.h"
#include "platform/media/wave_out.h"

namespace tonecheck {

class IWaveDevice;

class IWaveNotifyHandler {
public:
    virtual void OnNotify(IWaveDevice* device, UINT message, DWORD_PTR parameter) = 0;
    virtual ~IWaveNotifyHandler() = default;
};

HRESULT FromMmResult(MMRESULT result);

class IWaveDevice {
public:
    virtual bool IsOpen() = 0;
    virtual HWAVEOUT GetHandle() = 0;
    virtual LONG GetState() = 0;
    virtual HRESULT Open(UINT deviceId, const WAVEFORMATEX* format) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT Restart() = 0;
    virtual HRESULT Halt() = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT GetPosition(MMTIME* time) = 0;
    virtual HRESULT Write(WAVEHDR* header) = 0;
    virtual HRESULT Prepare(WAVEHDR* header) = 0;
    virtual HRESULT Unprepare(WAVEHDR* header) = 0;
    virtual HRESULT SetNotifyHandler(IWaveNotifyHandler* handler) = 0;
    virtual ~IWaveDevice() = default;
    virtual void Dispatch(UINT message, DWORD_PTR param1, DWORD_PTR param2) = 0;
};

class WaveOutDevice : public IWaveDevice {
public:
    WaveOutDevice() = default;
    ~WaveOutDevice() override { Close(); }
    WaveOutDevice(const WaveOutDevice&) = delete;
    WaveOutDevice& operator=(const WaveOutDevice&) = delete;

    bool IsOpen() override { return handle_ != nullptr; }
    HWAVEOUT GetHandle() override;
    LONG GetState() override { return state_.load(); }
    HRESULT Open(UINT deviceId, const WAVEFORMATEX* format) override;
    HRESULT Close() override;
    HRESULT Restart() override;
    HRESULT Halt() override;
    HRESULT Reset() override;
    HRESULT Pause() override;
    HRESULT GetPosition(MMTIME* time) override;
    HRESULT Write(WAVEHDR* header) override;
    HRESULT Prepare(WAVEHDR* header) override;
    HRESULT Unprepare(WAVEHDR* header) override;
    HRESULT SetNotifyHandler(IWaveNotifyHandler* handler) override;
    void Dispatch(UINT message, DWORD_PTR param1, DWORD_PTR param2) override;

    static void WaveOutProc(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                            DWORD_PTR param2);

private:
    std::atomic<HWAVEOUT> handle_{nullptr};
    std::atomic<LONG> state_{0};
    std::atomic<IWaveNotifyHandler*> handler_{nullptr};
};

class Mixer {
public:
    ~Mixer() { Close(); }
    HRESULT Open(HWAVEOUT device);
    HRESULT Close();
    HRESULT GetLineInfo(MIXERLINEW* line, DWORD flags);
    HRESULT GetLineControls(MIXERLINECONTROLSW* controls, DWORD flags);
    HRESULT GetControlDetails(MIXERCONTROLDETAILS* details, DWORD flags);

private:
    HMIXER handle_ = nullptr;
};

}  // namespace tonecheck
