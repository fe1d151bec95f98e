/*
 * Emulates the Windows mixer API as one mixer with one speakers line that has a mute and a volume
 * control, all backed by a single process-wide state guarded by one mutex. mixerOpen hands out
 * handles and records them in a set, and mixerClose removes them. Every query first passes IsOpen.
 * mixerGetLineInfoW reports the fixed line, mixerGetLineControlsW describes one of its two
 * controls, and the get and set detail calls both go through AccessDetails. The vt functions read
 * and replace the same volume record, so a value set there is what a mixer read returns.
 */
#include <cstring>
#include <mutex>
#include <set>

#include "platform/media/wave_out.h"

namespace {

// The line id that mixerGetLineInfoW hands out and the only one mixerGetLineControlsW accepts
// back.
constexpr DWORD kSpeakerLineId = 0xFFFF0000u;
// These ids are handed out by mixerGetLineControlsW and matched in AccessDetails to pick the
// boolean or the unsigned detail.
constexpr DWORD kMuteControlId = 1;
constexpr DWORD kVolumeControlId = 2;
// The line reports this many channels, and reads fill at most this many per-channel values.
constexpr DWORD kChannels = 2;

// The mutex guards `open`, `next` and `volume`. Because `next` starts at 1 and only grows, no
// handle is null and a closed handle is never handed out again.
struct MixerState {
    std::mutex mutex;
    std::set<HMIXER> open;
    uintptr_t next = 1;
    vt::SpeakerVolume volume;
};
MixerState& State() {
    static MixerState state;
    return state;
}

// Without MIXER_OBJECTF_HANDLE the object is read as a mixer id and only 0 passes. With the flag
// it must still be in the open set, so a closed handle fails.
bool IsOpen(HMIXEROBJ object, DWORD flags) {
    if ((flags & MIXER_OBJECTF_HANDLE) == 0)
        return reinterpret_cast<uintptr_t>(object) == 0;  // mixer id 0, the only one
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().open.count(reinterpret_cast<HMIXER>(object)) != 0;
}

// wcsncpy copies at most size-1 characters, so the last element is set by hand; a longer source is
// cut off and still terminated.
void CopyName(wchar_t* to, size_t size, const wchar_t* from) {
    std::wcsncpy(to, from, size - 1);
    to[size - 1] = L'\0';
}

}  // namespace

MMRESULT mixerOpen(HMIXER* mixer, UINT id, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
    if (mixer == nullptr)
        return MMSYSERR_INVALPARAM;
    // Only polling is supported; any callback is refused with MMSYSERR_INVALFLAG.
    if (callback != 0)
        return MMSYSERR_INVALFLAG;
    // The mixer of a wave-out handle is the speakers' mixer; the handle must be live.
    if ((flags & MIXER_OBJECTF_HWAVEOUT) == MIXER_OBJECTF_HWAVEOUT) {
        // Asking the wave-out device for its position serves as the liveness test of the handle
        // carried in `id`. Any failure there becomes MMSYSERR_INVALHANDLE.
        MMTIME probe{};
        probe.wType = TIME_BYTES;
        if (waveOutGetPosition(reinterpret_cast<HWAVEOUT>(static_cast<uintptr_t>(id)), &probe,
                               sizeof probe) != MMSYSERR_NOERROR)
            return MMSYSERR_INVALHANDLE;
    } else if (id != 0 && id != WAVE_MAPPER) {
        return MMSYSERR_BADDEVICEID;
    }
    std::lock_guard<std::mutex> lock(State().mutex);
    // Every successful open gets a fresh handle, even for the same device.
    HMIXER handle = reinterpret_cast<HMIXER>(State().next++);
    State().open.insert(handle);
    *mixer = handle;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER mixer) {
    std::lock_guard<std::mutex> lock(State().mutex);
    // Closing the same handle twice gives MMSYSERR_INVALHANDLE the second time.
    return State().open.erase(mixer) != 0 ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT mixerGetLineInfoW(HMIXEROBJ mixer, MIXERLINEW* line, DWORD flags) {
    if (!IsOpen(mixer, flags))
        return MMSYSERR_INVALHANDLE;
    if (line == nullptr || line->cbStruct < sizeof(MIXERLINEW))
        return MMSYSERR_INVALPARAM;
    // The low four bits choose the query kind; higher bits such as MIXER_OBJECTF_HANDLE were
    // already used by IsOpen.
    if ((flags & 0xF) != MIXER_GETLINEINFOF_COMPONENTTYPE)
        return MMSYSERR_INVALFLAG;
    if (line->dwComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)
        return MIXERR_INVALLINE;
    line->dwDestination = 0;
    line->dwSource = 0;
    line->dwLineID = kSpeakerLineId;
    line->fdwLine = 1;  // active
    line->cChannels = kChannels;
    line->cConnections = 0;
    line->cControls = 2;
    CopyName(line->szShortName, 16, L"Speakers");
    CopyName(line->szName, 64, L"Speakers");
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineControlsW(HMIXEROBJ mixer, MIXERLINECONTROLSW* controls, DWORD flags) {
    if (!IsOpen(mixer, flags))
        return MMSYSERR_INVALHANDLE;
    // Only the first element of pamxctrl is filled, even when cControls asks for more.
    if (controls == nullptr || controls->pamxctrl == nullptr || controls->cControls < 1 ||
        controls->cbmxctrl < sizeof(MIXERCONTROLW))
        return MMSYSERR_INVALPARAM;
    if ((flags & 0xF) != MIXER_GETLINECONTROLSF_ONEBYTYPE)
        return MMSYSERR_INVALFLAG;
    if (controls->dwLineID != kSpeakerLineId)
        return MIXERR_INVALLINE;
    MIXERCONTROLW& c = *controls->pamxctrl;
    const DWORD type = controls->dwControlType;
    if (type != MIXERCONTROL_CONTROLTYPE_MUTE && type != MIXERCONTROL_CONTROLTYPE_VOLUME)
        return MIXERR_INVALCONTROL;
    const bool mute = type == MIXERCONTROL_CONTROLTYPE_MUTE;
    c.cbStruct = sizeof(MIXERCONTROLW);
    c.dwControlID = mute ? kMuteControlId : kVolumeControlId;
    c.dwControlType = type;
    c.fdwControl = 0;
    c.cMultipleItems = 0;
    CopyName(c.szShortName, 16, mute ? L"Mute" : L"Volume");
    CopyName(c.szName, 64, mute ? L"Speaker Mute" : L"Speaker Volume");
    c.lMinimum = 0;
    // The volume range 0 to 0xFFFF matches the cap that AccessDetails applies on write.
    c.lMaximum = mute ? 1 : 0xFFFF;
    return MMSYSERR_NOERROR;
}

namespace {

// Holds the shared checks for get and set; `write` picks the direction.
MMRESULT AccessDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags, bool write) {
    if (!IsOpen(mixer, flags))
        return MMSYSERR_INVALHANDLE;
    if (details == nullptr || details->paDetails == nullptr || details->cChannels == 0)
        return MMSYSERR_INVALPARAM;
    if ((flags & 0xF) != MIXER_GETCONTROLDETAILSF_VALUE)
        return MMSYSERR_INVALFLAG;
    // A caller asking for 5 channels gets 2 values written, and one asking for 1 gets 1.
    const DWORD channels = details->cChannels > kChannels ? kChannels : details->cChannels;
    // The lock is taken only after IsOpen, which locks the same non-recursive mutex itself.
    std::lock_guard<std::mutex> lock(State().mutex);
    vt::SpeakerVolume& v = State().volume;
    if (details->dwControlID == kMuteControlId) {
        if (details->cbDetails < sizeof(MIXERCONTROLDETAILS_BOOLEAN))
            return MMSYSERR_INVALPARAM;
        auto* values = static_cast<MIXERCONTROLDETAILS_BOOLEAN*>(details->paDetails);
        // A write takes only the first channel's value, because both channels share one setting.
        if (write)
            v.mute = values[0].fValue != 0;
        else
            for (DWORD i = 0; i < channels; ++i)
                values[i].fValue = v.mute ? 1 : 0;
        return MMSYSERR_NOERROR;
    }
    if (details->dwControlID == kVolumeControlId) {
        if (details->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED))
            return MMSYSERR_INVALPARAM;
        auto* values = static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails);
        // A write of 0x12345 is stored as 0xFFFF.
        if (write)
            v.volume = values[0].dwValue > 0xFFFF ? 0xFFFF : values[0].dwValue;
        else
            for (DWORD i = 0; i < channels; ++i)
                values[i].dwValue = v.volume;
        return MMSYSERR_NOERROR;
    }
    return MIXERR_INVALCONTROL;
}

}  // namespace

MMRESULT mixerGetControlDetailsW(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) {
    return AccessDetails(mixer, details, flags, false);
}

MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) {
    return AccessDetails(mixer, details, flags, true);
}

namespace vt {

// Returns a copy taken under the lock.
SpeakerVolume GetSpeakerVolume() {
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().volume;
}

void SetSpeakerVolume(const SpeakerVolume& volume) {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().volume = volume;
}

}  // namespace vt
