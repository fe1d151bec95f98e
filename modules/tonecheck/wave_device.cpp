/*
 * Wraps one winmm wave-out handle and its mixer, and turns every MMRESULT into an HRESULT through
 * FromMmResult. Open registers the static WaveOutProc with the object's own address as the
 * instance value, so each device message comes back through Dispatch to the handler that
 * SetNotifyHandler installed. The state moves to 1 on Open, 2 on Restart, 3 on Pause, back to 1 on
 * Halt and to 0 on Close; Write, Reset and the header calls leave it alone. Close halts the device
 * before it closes the handle.
 */
#include "modules/tonecheck/wave_device.h"

namespace tonecheck {

HRESULT FromMmResult(MMRESULT result) {
    if (result == MMSYSERR_NOERROR)
        return S_OK;
    // Only the low 16 bits of the code are kept; for example, 11 becomes 0x8007000B.
    return static_cast<HRESULT>(0x80070000u | (result & 0xFFFFu));
}

HWAVEOUT WaveOutDevice::GetHandle() {
    HWAVEOUT handle = handle_.load();
    // A closed device yields the all-ones handle value rather than null.
    return handle != nullptr ? handle : reinterpret_cast<HWAVEOUT>(static_cast<intptr_t>(-1));
}

HRESULT WaveOutDevice::Open(UINT deviceId, const WAVEFORMATEX* format) {
    // A second Open fails here without calling winmm, and the first handle stays in use.
    if (IsOpen())
        return E_ACCESSDENIED;
    HWAVEOUT handle = nullptr;
    // The callback can run before handle_ is stored below; Dispatch needs only the handler, so
    // early messages still reach it.
    HRESULT hr = FromMmResult(waveOutOpen(&handle, deviceId, format,
                                          reinterpret_cast<DWORD_PTR>(&WaveOutProc),
                                          reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION));
    if (SUCCEEDED(hr)) {
        handle_ = handle;
        state_ = 1;
    }
    return hr;
}

HRESULT WaveOutDevice::Close() {
    if (!IsOpen())
        return S_FALSE;
    // Halting first resets the device, so it hands back every queued buffer before the handle goes
    // away; the result of the halt is ignored.
    Halt();
    HRESULT hr = FromMmResult(waveOutClose(handle_.load()));
    // On failure the handle and the state stay, so IsOpen remains true and Close can be tried
    // again.
    if (SUCCEEDED(hr)) {
        state_ = 0;
        handle_ = nullptr;
    }
    return hr;
}

HRESULT WaveOutDevice::Restart() {
    if (!IsOpen())
        return E_HANDLE;
    HRESULT hr = FromMmResult(waveOutRestart(handle_.load()));
    if (SUCCEEDED(hr))
        state_ = 2;
    return hr;
}

HRESULT WaveOutDevice::Halt() {
    if (!IsOpen())
        return E_HANDLE;
    // The reset returns all pending buffers and rewinds the device. The pause after it keeps
    // buffers written later from playing until Restart. State 1 is set even when the pause fails.
    HRESULT hr = FromMmResult(waveOutReset(handle_.load()));
    if (SUCCEEDED(hr)) {
        state_ = 1;
        hr = FromMmResult(waveOutPause(handle_.load()));
    }
    return hr;
}

HRESULT WaveOutDevice::Reset() {
    // Unlike Halt, this leaves the state unchanged.
    return IsOpen() ? FromMmResult(waveOutReset(handle_.load())) : E_HANDLE;
}

HRESULT WaveOutDevice::Pause() {
    if (!IsOpen())
        return E_HANDLE;
    HRESULT hr = FromMmResult(waveOutPause(handle_.load()));
    if (SUCCEEDED(hr))
        state_ = 3;
    return hr;
}

HRESULT WaveOutDevice::GetPosition(MMTIME* time) {
    return IsOpen() ? FromMmResult(waveOutGetPosition(handle_.load(), time, sizeof(MMTIME)))
                    : E_HANDLE;
}

HRESULT WaveOutDevice::Write(WAVEHDR* header) {
    return IsOpen() ? FromMmResult(waveOutWrite(handle_.load(), header, sizeof(WAVEHDR)))
                    : E_HANDLE;
}

HRESULT WaveOutDevice::Prepare(WAVEHDR* header) {
    return IsOpen() ? FromMmResult(waveOutPrepareHeader(handle_.load(), header, sizeof(WAVEHDR)))
                    : E_HANDLE;
}

HRESULT WaveOutDevice::Unprepare(WAVEHDR* header) {
    return IsOpen() ? FromMmResult(waveOutUnprepareHeader(handle_.load(), header, sizeof(WAVEHDR)))
                    : E_HANDLE;
}

HRESULT WaveOutDevice::SetNotifyHandler(IWaveNotifyHandler* handler) {
    // Null always clears, so a handler can be replaced only by clearing it first.
    if (handler == nullptr) {
        handler_ = nullptr;
        return S_OK;
    }
    IWaveNotifyHandler* expected = nullptr;
    // The exchange succeeds only while no handler is set; a second caller racing for the slot gets
    // E_ACCESSDENIED.
    return handler_.compare_exchange_strong(expected, handler) ? S_OK : E_ACCESSDENIED;
}

void WaveOutDevice::Dispatch(UINT message, DWORD_PTR param1, DWORD_PTR) {
    // Loading once means the pointer that is tested is the pointer that is called, even if the
    // handler is cleared at the same time.
    if (IWaveNotifyHandler* handler = handler_.load())
        handler->OnNotify(this, message, param1);
}

void WaveOutDevice::WaveOutProc(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                DWORD_PTR param2) {
    // A zero instance carries no device, so the message is dropped.
    if (instance != 0)
        reinterpret_cast<WaveOutDevice*>(instance)->Dispatch(message, param1, param2);
}

HRESULT Mixer::Open(HWAVEOUT device) {
    if (handle_ != nullptr)
        return E_ACCESSDENIED;
    // MIXER_OBJECTF_HWAVEOUT makes mixerOpen read the id as a wave-out handle, hence the cast from
    // pointer to UINT.
    return FromMmResult(mixerOpen(&handle_, static_cast<UINT>(reinterpret_cast<uintptr_t>(device)),
                                  0, 0, MIXER_OBJECTF_HWAVEOUT));
}

HRESULT Mixer::Close() {
    if (handle_ == nullptr)
        return S_FALSE;
    HRESULT hr = FromMmResult(mixerClose(handle_));
    if (SUCCEEDED(hr))
        handle_ = nullptr;
    return hr;
}

HRESULT Mixer::GetLineInfo(MIXERLINEW* line, DWORD flags) {
    // A closed mixer reports E_ACCESSDENIED, not the device's E_HANDLE; MIXER_OBJECTF_HANDLE tells
    // winmm that the object is this mixer handle.
    if (handle_ == nullptr)
        return E_ACCESSDENIED;
    return FromMmResult(mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(handle_), line,
                                          flags | MIXER_OBJECTF_HANDLE));
}

HRESULT Mixer::GetLineControls(MIXERLINECONTROLSW* controls, DWORD flags) {
    if (handle_ == nullptr)
        return E_ACCESSDENIED;
    return FromMmResult(mixerGetLineControlsW(reinterpret_cast<HMIXEROBJ>(handle_), controls,
                                              flags | MIXER_OBJECTF_HANDLE));
}

HRESULT Mixer::GetControlDetails(MIXERCONTROLDETAILS* details, DWORD flags) {
    if (handle_ == nullptr)
        return E_ACCESSDENIED;
    return FromMmResult(mixerGetControlDetailsW(reinterpret_cast<HMIXEROBJ>(handle_), details,
                                                flags | MIXER_OBJECTF_HANDLE));
}

}  // namespace tonecheck
