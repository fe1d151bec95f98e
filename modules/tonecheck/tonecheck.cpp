/*
 * Plays a sound file through a wave output device while measuring its level. Open decodes the
 * file, opens the device, allocates fixed-size buffers, sizes the meter and prefills the device.
 * The device thread then returns each played buffer through OnNotify. OnBufferDone analyses that
 * buffer and refills and requeues it while the device is started. mutex_ guards the stream, the
 * buffers and queued_ between the two threads, and closing_ tells the callbacks to stop refilling
 * once Close begins.
 */
#include "modules/tonecheck/tonecheck.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/core/debug_output.h"
#include "platform/proc/clock.h"

namespace tonecheck {

namespace {
constexpr DWORD kRefillPauseMillis = 25;
}

uint32_t BufferBytesFor(const WAVEFORMATEX& format) {
    // For example, 44100/16/2 gives 176400 × 0.06 = 10584, rounded up to the power of two 16384.
    const auto bytes = static_cast<uint32_t>(std::trunc(0.06 * format.nAvgBytesPerSec));
    return std::bit_ceil(bytes == 0 ? 1u : bytes);
}

Tonecheck::~Tonecheck() {
    Close();
}

void Tonecheck::Open(const std::wstring& file) {
    // Open returns while the device is open, so a repeated Play changes nothing. After a failed
    // open, the next Open retries.
    if (device_.IsOpen())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared so that callbacks after an earlier Close refill again.
    closing_ = false;
    if (FAILED(media_.OpenFile(file)))
        return;
    if (FAILED(audio_.Attach(media_)))
        return;
    const WAVEFORMATEX& format = audio_.format();
    // Buffers and the meter are set up even when the device refuses, but nothing is queued then.
    const HRESULT opened = device_.Open(WAVE_MAPPER, &format);

    bufferBytes_ = BufferBytesFor(format);
    buffers_ = std::make_unique<Buffer[]>(kBufferCount);
    for (int i = 0; i < kBufferCount; ++i) {
        buffers_[i].data = std::make_unique<uint8_t[]>(bufferBytes_);  // zero-filled
        buffers_[i].header.lpData = reinterpret_cast<char*>(buffers_[i].data.get());
        buffers_[i].header.dwBufferLength = bufferBytes_;
    }
    // The meter is sized in frames: 16384 bytes / 4 = 4096.
    meter_.Size(bufferBytes_ / format.nBlockAlign);
    queued_ = 0;
    if (FAILED(opened))
        return;

    for (int i = 0; i < kBufferCount; ++i) {
        WAVEHDR* header = &buffers_[i].header;
        DWORD size = header->dwBufferLength;
        HRESULT hr = audio_.Read(reinterpret_cast<uint8_t*>(header->lpData), &size);
        // The end marker (1) is not a failure, so a short last block is still queued at full
        // buffer length, with the tail left at its zero fill; a read that gives nothing ends the
        // prefill.
        if (FAILED(hr) || size == 0)
            break;
        device_.Prepare(header);
        device_.Write(header);
        ++queued_;
        if (i == 0)
            device_.Restart();
    }
    QuerySpeakerVolume();
}

void Tonecheck::OnNotify(IWaveDevice* device, UINT message, DWORD_PTR parameter) {
    // Callbacks from any other device are ignored.
    if (device != &device_)
        return;
    switch (message) {
        case MM_WOM_OPEN:
            OutputDebugStringA("WaveOut opened.\n");
            break;
        case MM_WOM_CLOSE:
            OutputDebugStringA("WaveOut closed.\n");
            break;
        case MM_WOM_DONE:
            OnBufferDone(reinterpret_cast<WAVEHDR*>(parameter));
            // The pause paces the refills; buffers handed back by a close need no pacing.
            if (!closing_)
                Sleep(kRefillPauseMillis);
            break;
        default:
            break;
    }
}

void Tonecheck::OnBufferDone(WAVEHDR* header) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The header is unprepared and queued_ drops even while closing, so queued_ reaches 0 once
    // every buffer is back.
    device_.Unprepare(header);
    --queued_;
    if (closing_)
        return;
    const WAVEFORMATEX& format = audio_.format();
    // The block that just played is analysed before it is overwritten.
    if (device_.GetState() == 2)
        meter_.Analyze(reinterpret_cast<const uint8_t*>(header->lpData), header->dwBufferLength,
                       format);
    DWORD size = header->dwBufferLength;
    // Only a full block refills. The end of the stream or a failure stops the refill, so the queue
    // drains to zero. After a full read the padding below has length zero.
    if (audio_.Read(reinterpret_cast<uint8_t*>(header->lpData), &size) != S_OK ||
        device_.GetState() != 2)
        return;
    std::memset(header->lpData + size, format.wBitsPerSample == 8 ? 0x80 : 0,
                header->dwBufferLength - size);
    device_.Prepare(header);
    device_.Write(header);
    ++queued_;
}

void Tonecheck::QuerySpeakerVolume() {
    if (FAILED(mixer_.Open(device_.GetHandle())))
        return;
    MIXERLINEW line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    if (FAILED(mixer_.GetLineInfo(&line, MIXER_GETLINEINFOF_COMPONENTTYPE)))
        return;
    MIXERCONTROLW control{};
    MIXERLINECONTROLSW controls{};
    controls.cbStruct = sizeof controls;
    controls.dwLineID = line.dwLineID;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof control;
    controls.pamxctrl = &control;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
    // A missing mute control does not stop the volume lookup; a missing volume control ends the
    // query.
    if (SUCCEEDED(mixer_.GetLineControls(&controls, MIXER_GETLINECONTROLSF_ONEBYTYPE)))
        muteControlId_ = control.dwControlID;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    if (FAILED(mixer_.GetLineControls(&controls, MIXER_GETLINECONTROLSF_ONEBYTYPE)))
        return;
    volumeControlId_ = control.dwControlID;
    MIXERCONTROLDETAILS_UNSIGNED value{};
    MIXERCONTROLDETAILS details{sizeof details, volumeControlId_, 1, 0, sizeof value, &value};
    mixer_.GetControlDetails(&details, MIXER_GETCONTROLDETAILSF_VALUE);
}

void Tonecheck::Close() {
    // Set first so that buffers returned during the device close are neither refilled nor paced.
    closing_ = true;
    meter_.set_level(0);
    mixer_.Close();
    // Returns the queued buffers (the closing state keeps them from being refilled) and joins
    // the device thread; only then is anything it used freed.
    device_.Close();
    // The lock is taken only after the device has closed, so callbacks delivered during the close
    // can still take it in OnBufferDone.
    std::lock_guard<std::mutex> lock(mutex_);
    audio_.Close();
    media_.Close();
    FreeBuffers();
    meter_.Clear();
}

void Tonecheck::Detach() {
    // The handler is cleared first, so no later device callback reaches this player, and the
    // device can accept another handler.
    device_.SetNotifyHandler(nullptr);
    Close();
}

void Tonecheck::FreeBuffers() {
    buffers_.reset();
}

}  // namespace tonecheck
