/*
 * Implements the winmm wave-out calls on top of one device thread per open handle. waveOutOpen
 * builds an Output from the current settings (sound card, WAV file or discard), registers a
 * WaveOut under a fresh small id and starts WaveOut::Run. waveOutWrite appends prepared headers to
 * the device's queue and wakes that thread. The thread writes each buffer outside the lock, paces
 * it when the output has no clock of its own, and hands it back through the callback. Each
 * WaveOut's mutex and condition variable guard its queue and flags and carry the pause, reset and
 * close handshakes, while a separate registry mutex guards the handle map.
 */
#include "platform/media/wave_out.h"

#include <sndfile.h>
#ifdef VT_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/core/test_settings.h"

namespace {

// Where played sound goes. Called on the device thread only.
class Output {
public:
    virtual ~Output() = default;
    // Receives one whole buffer of interleaved frames in the opened format; Run calls it without
    // the device mutex held, so it may block as long as the output needs.
    virtual void Write(const char* data, DWORD length) = 0;
    // A sound card paces itself; the other outputs are paced by the speed setting.
    virtual bool PacesItself() const { return false; }
};

class NullOutput : public Output {
public:
    // The bytes vanish, but Run still counts them in bytesPlayed and paces them by the speed
    // setting.
    void Write(const char*, DWORD) override {}
};

class WavFileOutput : public Output {
public:
    // Takes the open libsndfile handle and closes it in the destructor, which runs when the device
    // is deleted after its thread ends.
    explicit WavFileOutput(SNDFILE* file) : file_(file) {}
    ~WavFileOutput() override { sf_close(file_); }
    // sf_write_raw stores the bytes as they are, so the file's subtype must match the buffer's
    // sample layout, which MakeOutput derives from the same WAVEFORMATEX.
    void Write(const char* data, DWORD length) override { sf_write_raw(file_, data, length); }

private:
    SNDFILE* file_;
};

#ifdef VT_HAVE_ALSA
class AlsaOutput : public Output {
public:
    // blockAlign_ is bytes per frame, used to turn byte lengths into the frame counts ALSA takes.
    AlsaOutput(snd_pcm_t* pcm, DWORD blockAlign) : pcm_(pcm), blockAlign_(blockAlign) {}
    ~AlsaOutput() override {
        // Dropping discards frames still in the card's buffer, so closing does not wait for them
        // to play out.
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }
    void Write(const char* data, DWORD length) override {
        // Counted in frames, not bytes: 4096 bytes of 16-bit stereo (blockAlign 4) are 1024
        // frames, and a trailing partial frame is not written.
        snd_pcm_uframes_t left = length / blockAlign_;
        while (left > 0) {
            // snd_pcm_writei may take fewer frames than asked, so the loop advances by what was
            // taken until the buffer is used up.
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data, left);
            if (n < 0) {
                // An underrun (the refill came late) is recovered; anything else drops the rest.
                if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0)
                    return;
                // Retries the same frames once the stream has been recovered.
                continue;
            }
            left -= static_cast<snd_pcm_uframes_t>(n);
            // The byte pointer moves by frames taken times bytes per frame.
            data += static_cast<size_t>(n) * blockAlign_;
        }
    }
    bool PacesItself() const override { return true; }

private:
    snd_pcm_t* pcm_;
    DWORD blockAlign_;
};

std::unique_ptr<Output> MakeAlsaOutput(const std::string& device, const WAVEFORMATEX& format) {
    // Maps the bit depth to ALSA's little-endian formats: 8-bit PCM is unsigned, 24-bit is packed
    // in three bytes, and any other depth falls to signed 16-bit; ValidFormat admits only 8, 16,
    // 24 and 32.
    snd_pcm_format_t sample = format.wBitsPerSample == 8    ? SND_PCM_FORMAT_U8
                              : format.wBitsPerSample == 24 ? SND_PCM_FORMAT_S24_3LE
                              : format.wBitsPerSample == 32 ? SND_PCM_FORMAT_S32_LE
                                                            : SND_PCM_FORMAT_S16_LE;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return nullptr;
    // Interleaved access, software resampling allowed (the 1) and a latency given in microseconds
    // as ALSA's call takes it; a rate or channel count the card rejects closes the PCM and yields
    // null, which waveOutOpen turns into MMSYSERR_NODRIVER.
    if (snd_pcm_set_params(pcm, sample, SND_PCM_ACCESS_RW_INTERLEAVED, format.nChannels,
                           format.nSamplesPerSec, 1, 200000) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::make_unique<AlsaOutput>(pcm, format.nBlockAlign);
}
#endif

// "alsa" and "alsa:<device>" are recognised only when ALSA is built in; "wav:<path>" opens a file;
// anything else, including "null" or an unknown word, gives the discarding output. Null is
// returned only when the card or file cannot be opened.
std::unique_ptr<Output> MakeOutput(const std::string& spec, const WAVEFORMATEX& format) {
#ifdef VT_HAVE_ALSA
    if (spec == "alsa")
        return MakeAlsaOutput("default", format);
    // rfind starting at position 0 can only match at index 0, so this is a prefix test.
    if (spec.rfind("alsa:", 0) == 0)
        return MakeAlsaOutput(spec.substr(5), format);
#endif
    if (spec.rfind("wav:", 0) != 0)
        return std::make_unique<NullOutput>();
    SF_INFO info{};
    info.samplerate = static_cast<int>(format.nSamplesPerSec);
    info.channels = format.nChannels;
    // The WAV subtype mirrors the ALSA choice, so the raw bytes written later are stored as the
    // same sample format.
    int subtype = format.wBitsPerSample == 8    ? SF_FORMAT_PCM_U8
                  : format.wBitsPerSample == 24 ? SF_FORMAT_PCM_24
                  : format.wBitsPerSample == 32 ? SF_FORMAT_PCM_32
                                                : SF_FORMAT_PCM_16;
    info.format = SF_FORMAT_WAV | subtype;
    // The path is the spec after its four-character "wav:" prefix; sf_open takes the rate, channel
    // count and format from info.
    SNDFILE* file = sf_open(spec.c_str() + 4, SFM_WRITE, &info);
    if (file == nullptr)
        return nullptr;
    return std::make_unique<WavFileOutput>(file);
}

// Process-wide override set by vt::SetWaveOutSettings; while overridden is false, value is
// ignored.
struct Settings {
    std::mutex mutex;
    bool overridden = false;
    vt::WaveOutSettings value;
};
// A function-local static is created on first use, once, even when several threads call together.
Settings& GlobalSettings() {
    static Settings settings;
    return settings;
}

// State of one open handle, shared by the API calls and its device thread; callback, instance,
// format, speed, output and id are set before the thread starts, and the queue and flags are
// guarded by mutex.
struct WaveOut {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<WAVEHDR*> queue;
    // Stops only the start of the next buffer; one already being written finishes.
    bool paused = false;
    // While set, Run returns queued headers without playing them and cuts its pacing wait short;
    // Run clears it when the queue drains.
    bool resetting = false;
    bool closing = false;
    // Set while MM_WOM_DONE is delivered, so waveOutReset also waits for a callback that may write
    // buffers back.
    bool inCallback = false;
    bool deleteOnExit = false;  // closed from its own callback: the thread frees the device
    // Bytes handed to the output since open or the last waveOutReset; waveOutGetPosition reads it.
    uint64_t bytesPlayed = 0;
    LPWAVEOUTPROC callback = nullptr;
    DWORD_PTR instance = 0;
    WAVEFORMATEX format{};
    double speed = 1.0;
    std::unique_ptr<Output> output;
    std::thread thread;
    uintptr_t id = 0;

    // The handle is the registry id cast to a pointer, not the WaveOut's address, so a closed
    // handle just misses in Find.
    HWAVEOUT handle() { return reinterpret_cast<HWAVEOUT>(id); }
    // param2 is always 0; with CALLBACK_NULL there is no function and no message is sent.
    void Notify(UINT message, DWORD_PTR param1) {
        if (callback != nullptr)
            callback(handle(), message, instance, param1, 0);
    }
    void Run();
};

std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
// Handles are small numbers, never reused, so they fit the 32-bit ids the mixer takes and a
// stale handle fails cleanly.
struct Registry {
    // Holds open handles only; waveOutClose erases the entry before the device is freed.
    std::map<uintptr_t, WaveOut*> open;
    // Each open takes the next value, so ids are not reused within the process.
    uintptr_t next = 0x1000;
};
Registry& Devices() {
    static Registry registry;
    return registry;
}
// Null for handles never issued or already closed.
WaveOut* Find(HWAVEOUT handle) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Devices().open.find(reinterpret_cast<uintptr_t>(handle));
    return it != Devices().open.end() ? it->second : nullptr;
}

// The device behind `handle` for a call that hands it `block`, `size` bytes of
// which at least `needed` are read: MMSYSERR_INVALHANDLE, then MMSYSERR_INVALPARAM
// (MMSYSERR_NOERROR, zero, when both are usable).
MMRESULT FindFor(HWAVEOUT handle, const void* block, UINT size, size_t needed, WaveOut*& device) {
    device = Find(handle);
    if (device == nullptr)
        return MMSYSERR_INVALHANDLE;
    if (block == nullptr || size < needed)
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

// For the front header the loop either plays it or, during a reset, skips straight to returning
// it. The header stays at the front while it plays, so waveOutClose sees a non-empty queue and
// waveOutUnprepareHeader sees WHDR_INQUEUE.
void WaveOut::Run() {
    Notify(MM_WOM_OPEN, 0);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // Wakes to close, or when a buffer is queued and either playback is not paused or a reset
        // wants it returned; a reset drains the queue even while paused.
        cv.wait(lock, [&] { return closing || (!queue.empty() && (!paused || resetting)); });
        if (queue.empty())
            break;  // closing: waveOutClose refuses while buffers are queued
        WAVEHDR* header = queue.front();
        if (!resetting) {
            // The length is read under the lock; the write runs unlocked so Pause, Reset and Write
            // can proceed meanwhile.
            const DWORD length = header->dwBufferLength;
            lock.unlock();
            output->Write(header->lpData, length);
            lock.lock();
            bytesPlayed += length;
            // Outputs without their own clock are held for the buffer's play time times speed:
            // 17640 bytes at 176400 bytes/s (44100 Hz 16-bit stereo) wait 0.1 s at speed 1 and not
            // at all at speed 0. A reset or close ends the wait early.
            if (!output->PacesItself() && speed > 0 && format.nAvgBytesPerSec > 0) {
                auto due = std::chrono::steady_clock::now() +
                           std::chrono::duration<double>(speed * length / format.nAvgBytesPerSec);
                cv.wait_until(lock, due, [&] { return resetting || closing; });
            }
        }
        // Popped only after playing, so the header counts as queued the whole time.
        queue.pop_front();
        // WHDR_DONE is set before the callback so the client can reuse the header inside
        // MM_WOM_DONE.
        header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        inCallback = true;
        // The callback runs unlocked because it may call waveOutWrite or waveOutReset, which take
        // this mutex.
        lock.unlock();
        Notify(MM_WOM_DONE, reinterpret_cast<DWORD_PTR>(header));
        lock.lock();
        inCallback = false;
        // A reset ends when the queue drains, including buffers the callback wrote back during it.
        if (resetting && queue.empty())
            resetting = false;
        // Wakes waveOutReset, which waits for an empty queue with no callback running.
        cv.notify_all();
    }
    lock.unlock();
    // MM_WOM_CLOSE is the last message; after it the thread touches the device only to free it.
    Notify(MM_WOM_CLOSE, 0);
    // Set when the close came from inside the callback: waveOutClose detached this thread and left
    // freeing to it.
    if (deleteOnExit)
        delete this;
}

// Accepts PCM with 1 to 8 channels, a nonzero rate and 8, 16, 24 or 32 bits, and requires
// nBlockAlign to equal bytes per frame: 2 channels of 24 bits need 6.
bool ValidFormat(const WAVEFORMATEX* f) {
    if (f == nullptr || f->wFormatTag != WAVE_FORMAT_PCM || f->nChannels == 0 || f->nChannels > 8 ||
        f->nSamplesPerSec == 0)
        return false;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16 && f->wBitsPerSample != 24 &&
        f->wBitsPerSample != 32)
        return false;
    return f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8;
}

// True only from this device's own thread, that is from inside its callback, where Close and Reset
// must not join or wait on it.
bool OnDeviceThread(WaveOut* device) {
    return device->thread.get_id() == std::this_thread::get_id();
}

}  // namespace

MMRESULT waveOutOpen(HWAVEOUT* handle, UINT deviceId, const WAVEFORMATEX* format,
                     DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
    // Only device 0 exists, and WAVE_MAPPER selects it as well.
    if (deviceId != WAVE_MAPPER && deviceId != 0)
        return MMSYSERR_BADDEVICEID;
    if (!ValidFormat(format))
        return WAVERR_BADFORMAT;
    // A query only checks the format: no output is opened and no handle is written.
    if (flags & WAVE_FORMAT_QUERY)
        return MMSYSERR_NOERROR;
    // These bits of flags name the callback kind; only none or a function pointer is supported.
    const DWORD kind = flags & 0x00070000u;
    if (kind != CALLBACK_NULL && kind != CALLBACK_FUNCTION)
        return MMSYSERR_INVALFLAG;
    if (handle == nullptr)
        return MMSYSERR_INVALPARAM;
    vt::WaveOutSettings settings = vt::CurrentWaveOutSettings();
    // Held by a unique_ptr so an output failure frees it; released only just before it is
    // registered.
    auto device = std::make_unique<WaveOut>();
    device->output = MakeOutput(settings.output, *format);
    if (device->output == nullptr)
        return MMSYSERR_NODRIVER;
    device->format = *format;
    device->speed = settings.speed;
    device->instance = instance;
    if (kind == CALLBACK_FUNCTION)
        device->callback = reinterpret_cast<LPWAVEOUTPROC>(callback);
    WaveOut* raw = device.release();
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        // The id is assigned and published under the registry lock, and the handle written, before
        // the thread starts, so MM_WOM_OPEN carries the handle the caller gets.
        raw->id = Devices().next++;
        Devices().open[raw->id] = raw;
    }
    *handle = raw->handle();
    // Started last so Run sees every field set; MM_WOM_OPEN may arrive before waveOutOpen returns.
    raw->thread = std::thread(&WaveOut::Run, raw);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT handle) {
    WaveOut* device = Find(handle);
    if (device == nullptr)
        return MMSYSERR_INVALHANDLE;
    // Decided first: a close from inside the callback cannot join its own thread.
    const bool fromCallback = OnDeviceThread(device);
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        // Buffers must be returned first, by playing or by waveOutReset, so Run never has headers
        // left when it closes.
        if (!device->queue.empty())
            return WAVERR_STILLPLAYING;
        device->closing = true;
        device->deleteOnExit = fromCallback;
    }
    // Wakes Run so it leaves its wait with an empty queue and sends MM_WOM_CLOSE.
    device->cv.notify_all();
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        // Later calls with this handle get MMSYSERR_INVALHANDLE even while the thread is still
        // finishing.
        Devices().open.erase(device->id);
    }
    if (fromCallback) {
        // The thread deletes the device itself once the callback returns.
        device->thread.detach();
        return MMSYSERR_NOERROR;
    }
    // Joining waits until MM_WOM_CLOSE has been delivered before the memory is freed.
    device->thread.join();
    delete device;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size) {
    if (Find(handle) == nullptr)
        return MMSYSERR_INVALHANDLE;
    // Preparing only sets a flag; nothing is copied, and preparing twice leaves the header
    // prepared.
    if (header == nullptr || size < sizeof(WAVEHDR) || header->lpData == nullptr)
        return MMSYSERR_INVALPARAM;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size) {
    WaveOut* device = nullptr;
    if (MMRESULT bad = FindFor(handle, header, size, sizeof(WAVEHDR), device))
        return bad;
    std::lock_guard<std::mutex> lock(device->mutex);
    // A header still queued or playing stays prepared; Run clears WHDR_INQUEUE under this same
    // mutex.
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT size) {
    WaveOut* device = nullptr;
    if (MMRESULT bad = FindFor(handle, header, size, sizeof(WAVEHDR), device))
        return bad;
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        if (!(header->dwFlags & WHDR_PREPARED))
            return WAVERR_UNPREPARED;
        if (header->dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        // Flags and queue change together under the device lock, so Run and waveOutUnprepareHeader
        // see them agree.
        header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        device->queue.push_back(header);
    }
    // Notified after the lock is released; wakes Run for the new buffer.
    device->cv.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPause(HWAVEOUT handle) {
    WaveOut* device = Find(handle);
    if (device == nullptr)
        return MMSYSERR_INVALHANDLE;
    std::lock_guard<std::mutex> lock(device->mutex);
    // No notify is needed: Run looks at paused only before taking the next buffer.
    device->paused = true;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutRestart(HWAVEOUT handle) {
    WaveOut* device = Find(handle);
    if (device == nullptr)
        return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        device->paused = false;
    }
    // Wakes Run, which may be waiting with buffers queued while paused.
    device->cv.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT handle) {
    WaveOut* device = Find(handle);
    if (device == nullptr)
        return MMSYSERR_INVALHANDLE;
    std::unique_lock<std::mutex> lock(device->mutex);
    // The position restarts at zero even when nothing is queued.
    device->bytesPlayed = 0;
    if (device->queue.empty() && !device->inCallback)
        return MMSYSERR_NOERROR;
    // Also when only a callback runs: whatever it writes back is returned too; the device
    // thread clears the state once its queue is empty.
    device->resetting = true;
    device->cv.notify_all();
    // From the callback the wait could never end, since the callback runs inside the loop that
    // drains the queue; there the call only sets the flag and returns.
    if (!OnDeviceThread(device))
        device->cv.wait(lock, [&] { return device->queue.empty() && !device->inCallback; });
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT size) {
    WaveOut* device = nullptr;
    if (MMRESULT bad = FindFor(handle, time, size, sizeof(MMTIME), device))
        return bad;
    std::lock_guard<std::mutex> lock(device->mutex);
    const uint64_t bytes = device->bytesPlayed;
    // For 352800 bytes at 176400 bytes/s, TIME_MS gives 2000 and TIME_SAMPLES with nBlockAlign 4
    // gives 88200 frames.
    switch (time->wType) {
        case TIME_MS:
            time->u.ms = static_cast<DWORD>(bytes * 1000 / device->format.nAvgBytesPerSec);
            break;
        case TIME_SAMPLES:
            time->u.sample = static_cast<DWORD>(bytes / device->format.nBlockAlign);
            break;
        default:
            // Formats the device does not keep are answered in bytes, with wType saying so.
            time->wType = TIME_BYTES;
            time->u.cb = static_cast<DWORD>(bytes);
            break;
    }
    return MMSYSERR_NOERROR;
}

namespace {

// The sound card when the machine has one, else the null output.
std::string DefaultOutput() {
#ifdef VT_HAVE_ALSA
    // snd_card_next moves from -1 to the first card's index, or leaves -1 when there is none.
    int card = -1;
    if (snd_card_next(&card) == 0 && card >= 0)
        return "alsa";
#endif
    return "null";
}

}  // namespace

namespace vt {

// Affects only handles opened afterwards; open devices keep the output and speed chosen at open.
void SetWaveOutSettings(const WaveOutSettings& settings) {
    std::lock_guard<std::mutex> lock(GlobalSettings().mutex);
    GlobalSettings().overridden = true;
    GlobalSettings().value = settings;
}

// The next open uses the defaults and test settings again.
void ResetWaveOutSettings() {
    std::lock_guard<std::mutex> lock(GlobalSettings().mutex);
    GlobalSettings().overridden = false;
}

// The override wins outright; otherwise the defaults and test settings are read afresh on every
// call.
WaveOutSettings CurrentWaveOutSettings() {
    {
        std::lock_guard<std::mutex> lock(GlobalSettings().mutex);
        if (GlobalSettings().overridden)
            return GlobalSettings().value;
    }
    WaveOutSettings settings;
    settings.output = DefaultOutput();
    // An empty value counts as unset.
    if (const char* output = vt::TestSetting("VT_WAVEOUT"); output != nullptr && *output != '\0')
        settings.output = output;
    if (const char* speed = vt::TestSetting("VT_WAVEOUT_SPEED"); speed != nullptr && *speed != '\0') {
        char* end = nullptr;
        double value = std::strtod(speed, &end);
        // Only a whole non-negative number is taken: "2" doubles the pacing wait and "0.5" halves
        // it, while "abc", "1x" or "-1" leave the default 1.
        if (*end == '\0' && value >= 0)
            settings.speed = value;
    }
    return settings;
}

}  // namespace vt
