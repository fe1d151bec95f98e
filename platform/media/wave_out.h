// Wave-out devices and the speaker mixer, with the winmm names the system calls.
//
// There is one wave-out device (id 0, also reached as WAVE_MAPPER). Each open handle has its
// own device thread: it delivers MM_WOM_OPEN first, then plays the queued buffers in order and
// returns each with MM_WOM_DONE (the header in parameter 1, WHDR_DONE set, WHDR_INQUEUE
// cleared), and MM_WOM_CLOSE last, all through the CALLBACK_FUNCTION given to waveOutOpen.
// `waveOutReset` returns every queued buffer (also those written back during the reset) and,
// called from another thread, returns only when the device thread has delivered them all;
// `waveOutClose` fails with WAVERR_STILLPLAYING while buffers are queued and joins the device
// thread. Writing an unprepared header gives WAVERR_UNPREPARED.
//
// Outputs, chosen when a handle is opened (settings below): "null" discards the sound, paced
// by its duration times the speed factor (0: no pacing, for tests); "wav:<path>" writes what
// was played to a WAV file (closed by waveOutClose) with the same pacing; "alsa" (ALSA's
// "default" device) or "alsa:<device>" plays it on a sound card, which paces itself (built
// when ALSA's headers are present; MMSYSERR_NODRIVER when the device cannot take the format).
// Settings: `vt::SetWaveOutSettings`, else the environment: VT_WAVEOUT, default "alsa" when
// the machine has a sound card and "null" otherwise, and VT_WAVEOUT_SPEED (a factor, default
// 1).
//
// The mixer serves one destination line, the speakers, with a mute and a volume control over
// the process-wide volume record (`vt::SpeakerVolume`).
//
// Thread safety: every function may be called from any thread. Inside the callback only
// waveOutWrite, waveOutPrepareHeader, waveOutUnprepareHeader and waveOutReset may be called.
#pragma once

#include <string>

#include "platform/core/win_types.h"

using MMRESULT = UINT;
using HWAVEOUT = struct HWAVEOUT__*;
using HMIXER = struct HMIXER__*;
using HMIXEROBJ = struct HMIXEROBJ__*;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;
constexpr MMRESULT MIXERR_INVALLINE = 1024;
constexpr MMRESULT MIXERR_INVALCONTROL = 1025;

constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD CALLBACK_FUNCTION = 0x00030000;
constexpr DWORD WAVE_FORMAT_QUERY = 0x0001;
constexpr WORD WAVE_FORMAT_PCM = 1;

constexpr UINT MM_WOM_OPEN = 0x3BB;
constexpr UINT MM_WOM_CLOSE = 0x3BC;
constexpr UINT MM_WOM_DONE = 0x3BD;

constexpr DWORD WHDR_DONE = 0x01;
constexpr DWORD WHDR_PREPARED = 0x02;
constexpr DWORD WHDR_INQUEUE = 0x10;

constexpr UINT TIME_MS = 0x0001;
constexpr UINT TIME_SAMPLES = 0x0002;
constexpr UINT TIME_BYTES = 0x0004;

#pragma pack(push, 2)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)

struct WAVEHDR {
    char* lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};
using LPWAVEHDR = WAVEHDR*;

struct MMTIME {
    UINT wType;
    union {
        DWORD ms;
        DWORD sample;
        DWORD cb;
        DWORD ticks;
        BYTE smpte[8];
    } u;
};

using LPWAVEOUTPROC = void (*)(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                               DWORD_PTR param2);

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format,
                     DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT waveOutClose(HWAVEOUT device);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutPause(HWAVEOUT device);
MMRESULT waveOutRestart(HWAVEOUT device);
MMRESULT waveOutReset(HWAVEOUT device);
MMRESULT waveOutGetPosition(HWAVEOUT device, MMTIME* time, UINT size);

// Mixer.
constexpr DWORD MIXER_OBJECTF_HANDLE = 0x80000000u;
constexpr DWORD MIXER_OBJECTF_WAVEOUT = 0x10000000u;
constexpr DWORD MIXER_OBJECTF_HWAVEOUT = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_WAVEOUT;
constexpr DWORD MIXER_OBJECTF_MIXER = 0x00000000u;
constexpr DWORD MIXER_OBJECTF_HMIXER = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_MIXER;
constexpr DWORD MIXER_GETLINEINFOF_COMPONENTTYPE = 0x00000003u;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYTYPE = 0x00000002u;
constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0x00000000u;
constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0x00000000u;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002u;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001u;

struct MIXERLINEW {
    DWORD cbStruct;
    DWORD dwDestination;
    DWORD dwSource;
    DWORD dwLineID;
    DWORD fdwLine;
    DWORD_PTR dwUser;
    DWORD dwComponentType;
    DWORD cChannels;
    DWORD cConnections;
    DWORD cControls;
    wchar_t szShortName[16];
    wchar_t szName[64];
};

struct MIXERCONTROLW {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD dwControlType;
    DWORD fdwControl;
    DWORD cMultipleItems;
    wchar_t szShortName[16];
    wchar_t szName[64];
    LONG lMinimum;
    LONG lMaximum;
};

struct MIXERLINECONTROLSW {
    DWORD cbStruct;
    DWORD dwLineID;
    union {
        DWORD dwControlID;
        DWORD dwControlType;
    };
    DWORD cControls;
    DWORD cbmxctrl;
    MIXERCONTROLW* pamxctrl;
};

struct MIXERCONTROLDETAILS {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD cChannels;
    DWORD cMultipleItems;
    DWORD cbDetails;
    void* paDetails;
};

struct MIXERCONTROLDETAILS_UNSIGNED {
    DWORD dwValue;
};
struct MIXERCONTROLDETAILS_BOOLEAN {
    LONG fValue;
};

MMRESULT mixerOpen(HMIXER* mixer, UINT id, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT mixerClose(HMIXER mixer);
MMRESULT mixerGetLineInfoW(HMIXEROBJ mixer, MIXERLINEW* line, DWORD flags);
MMRESULT mixerGetLineControlsW(HMIXEROBJ mixer, MIXERLINECONTROLSW* controls, DWORD flags);
MMRESULT mixerGetControlDetailsW(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);
MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);

namespace vt {

struct WaveOutSettings {
    std::string output = "null";  // "null", "wav:<path>", "alsa" or "alsa:<device>"
    double speed = 1.0;           // pacing factor; 0 plays at once
};
// Overrides the environment for handles opened afterwards.
void SetWaveOutSettings(const WaveOutSettings& settings);
void ResetWaveOutSettings();
WaveOutSettings CurrentWaveOutSettings();

// The speakers' volume record that the mixer's controls read and write.
struct SpeakerVolume {
    bool mute = false;
    DWORD volume = 0xFFFF;  // 0 .. 0xFFFF, both channels
};
SpeakerVolume GetSpeakerVolume();
void SetSpeakerVolume(const SpeakerVolume& volume);

}  // namespace vt
