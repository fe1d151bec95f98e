/*
 * Tests the wave-out emulation and the mixer built on it. Each test opens the device with a
 * function callback whose instance is the fixture's Recorder, which logs every message and each
 * returned header so the test can wait on them and check them. SetUp selects the "null" output and
 * TearDown resets the settings, so one test's choice of output does not reach the next. The tests
 * cover buffer order and file contents, reset and close while a buffer is queued, an ALSA device,
 * refused opens, and a mixer reading the speaker volume record.
 */
#include "platform/media/wave_out.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/tests/pcm_format.h"

namespace {

using mediatest::Format;

// Records the callback's messages; a test waits for a number of them.
struct Recorder {
    // The lock orders the callback's writes with the test's reads of `messages` and `done`.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<UINT> messages;
    std::vector<WAVEHDR*> done;

    // `instance` is the Recorder pointer passed by Open, and for MM_WOM_DONE `param1` is the
    // returned header. Waiters are woken on every message.
    static void Proc(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
        auto* self = reinterpret_cast<Recorder*>(instance);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->messages.push_back(message);
        if (message == MM_WOM_DONE)
            self->done.push_back(reinterpret_cast<WAVEHDR*>(param1));
        self->cv.notify_all();
    }
    // The predicate form returns at once if `count` is already reached and ignores spurious
    // wakeups.
    void WaitForDone(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return done.size() >= count; });
    }
};

class WaveOutTest : public ::testing::Test {
protected:
    void SetUp() override { vt::SetWaveOutSettings({"null", 0}); }
    void TearDown() override { vt::ResetWaveOutSettings(); }
    MMRESULT Open(HWAVEOUT* h, const WAVEFORMATEX& f) {
        return waveOutOpen(h, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(&Recorder::Proc),
                           reinterpret_cast<DWORD_PTR>(&recorder_), CALLBACK_FUNCTION);
    }
    Recorder recorder_;
};

TEST_F(WaveOutTest, BuffersComeBackInOrderBetweenOpenAndClose) {
    // mkstemp creates the file, which is then closed so the "wav:" output can write its own data
    // to that path.
    char path[] = "/tmp/waveout-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    vt::SetWaveOutSettings({std::string("wav:") + path, 0});
    HWAVEOUT h = nullptr;
    // At 8000 Hz, 16-bit mono, the block is 2 bytes, so each 64-byte buffer holds 32 samples.
    const WAVEFORMATEX f = Format(8000, 16, 1);
    ASSERT_EQ(Open(&h, f), MMSYSERR_NOERROR);
    std::vector<std::vector<char>> data(3, std::vector<char>(64));
    std::vector<WAVEHDR> headers(3);
    for (size_t i = 0; i < 3; ++i) {
        for (size_t b = 0; b < 64; ++b)
            data[i][b] = static_cast<char>(i * 64 + b);
        headers[i] = {data[i].data(), 64, 0, 0, 0, 0, nullptr, 0};
        // A header must be prepared first; writing it unprepared gives WAVERR_UNPREPARED.
        EXPECT_EQ(waveOutWrite(h, &headers[i], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
        ASSERT_EQ(waveOutPrepareHeader(h, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(h, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    recorder_.WaitForDone(3);
    MMTIME position{};
    position.wType = TIME_BYTES;
    ASSERT_EQ(waveOutGetPosition(h, &position, sizeof position), MMSYSERR_NOERROR);
    // 3 buffers of 64 bytes give a position of 192.
    EXPECT_EQ(position.u.cb, 192u);
    for (auto& header : headers) {
        // A finished header has WHDR_DONE set and WHDR_INQUEUE cleared.
        EXPECT_EQ(header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
        EXPECT_EQ(waveOutUnprepareHeader(h, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_INVALHANDLE);
    // One open and one close surround the three done messages, which arrive in the order the
    // buffers were written.
    EXPECT_EQ(recorder_.messages, (std::vector<UINT>{MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_DONE,
                                                     MM_WOM_DONE, MM_WOM_CLOSE}));
    EXPECT_EQ(recorder_.done, (std::vector<WAVEHDR*>{&headers[0], &headers[1], &headers[2]}));

    // What was played is in the file, in order.
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.samplerate, 8000);
    // The buffer is larger than 192 bytes, so a read of exactly 192 shows nothing extra was
    // written.
    std::vector<char> played(200);
    EXPECT_EQ(sf_read_raw(file, played.data(), 200), 192);
    sf_close(file);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(std::equal(data[i].begin(), data[i].end(), played.begin() + i * 64));
    unlink(path);
}

TEST_F(WaveOutTest, ResetReturnsQueuedBuffersAndCloseRefusesWhileQueued) {
    HWAVEOUT h = nullptr;
    ASSERT_EQ(Open(&h, Format(44100, 16, 2)), MMSYSERR_NOERROR);
    // While paused, the buffer stays queued and cannot finish before the checks that need it in
    // the queue.
    ASSERT_EQ(waveOutPause(h), MMSYSERR_NOERROR);
    std::vector<char> data(256);
    WAVEHDR header{data.data(), 256, 0, 0, 0, 0, nullptr, 0};
    ASSERT_EQ(waveOutPrepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &header, sizeof header), MMSYSERR_NOERROR);
    // While the header is queued, a second write, an unprepare and a close are all refused with
    // WAVERR_STILLPLAYING.
    EXPECT_EQ(waveOutWrite(h, &header, sizeof header), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(h, &header, sizeof header), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(h), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
    // Reset returns only when the buffer has been handed back.
    {
        // `done` is read under the lock because the callback writes it.
        std::lock_guard<std::mutex> lock(recorder_.mutex);
        EXPECT_EQ(recorder_.done.size(), 1u);
    }
    EXPECT_EQ(header.dwFlags & WHDR_INQUEUE, 0u);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

#ifdef VT_HAVE_ALSA
// ALSA's built-in "null" device takes the sound like a card without one being present.
TEST_F(WaveOutTest, AlsaOutputPlaysTheBuffersInOrder) {
    vt::SetWaveOutSettings({"alsa:null", 1});
    HWAVEOUT h = nullptr;
    ASSERT_EQ(Open(&h, Format(8000, 8, 1)), MMSYSERR_NOERROR);
    // 0x80 is silence in 8-bit unsigned PCM; 80 bytes is 10 ms at 8000 Hz mono.
    std::vector<char> data(2 * 80, static_cast<char>(0x80));
    WAVEHDR headers[2] = {{data.data(), 80, 0, 0, 0, 0, nullptr, 0},
                          {data.data() + 80, 80, 0, 0, 0, 0, nullptr, 0}};
    for (WAVEHDR& header : headers) {
        ASSERT_EQ(waveOutPrepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(h, &header, sizeof header), MMSYSERR_NOERROR);
    }
    recorder_.WaitForDone(2);
    EXPECT_EQ(recorder_.done, (std::vector<WAVEHDR*>{&headers[0], &headers[1]}));
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    vt::SetWaveOutSettings({"alsa:no-such-device", 0});
    // An unknown ALSA device makes the open fail with MMSYSERR_NODRIVER.
    EXPECT_EQ(Open(&h, Format(8000, 8, 1)), MMSYSERR_NODRIVER);
}
#endif

TEST_F(WaveOutTest, RefusedOpens) {
    HWAVEOUT h = nullptr;
    WAVEFORMATEX f = Format(8000, 12, 1);
    // 12-bit samples are refused.
    EXPECT_EQ(Open(&h, f), WAVERR_BADFORMAT);
    f = Format(8000, 16, 1);
    // A block align of 3 does not match 16-bit mono, which needs 2.
    f.nBlockAlign = 3;
    EXPECT_EQ(Open(&h, f), WAVERR_BADFORMAT);
    f = Format(8000, 16, 1);
    // Device 5 is refused; Open itself always uses WAVE_MAPPER.
    EXPECT_EQ(waveOutOpen(&h, 5, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    // With WAVE_FORMAT_QUERY only the format is checked, so a null handle pointer is accepted.
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    vt::SetWaveOutSettings({"wav:/nonexistent-folder/x.wav", 0});
    // A wav path in a missing folder cannot be opened and gives MMSYSERR_NODRIVER.
    EXPECT_EQ(Open(&h, f), MMSYSERR_NODRIVER);
    EXPECT_EQ(waveOutRestart(reinterpret_cast<HWAVEOUT>(0x7777)), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveOutTest, MixerReadsTheSpeakerVolumeRecord) {
    HWAVEOUT h = nullptr;
    ASSERT_EQ(Open(&h, Format(8000, 8, 1)), MMSYSERR_NOERROR);
    HMIXER mixer = nullptr;
    // The wave-out handle travels in `id`, which mixerOpen casts back and probes.
    ASSERT_EQ(mixerOpen(&mixer, static_cast<UINT>(reinterpret_cast<uintptr_t>(h)), 0, 0,
                        MIXER_OBJECTF_HWAVEOUT),
              MMSYSERR_NOERROR);
    auto object = reinterpret_cast<HMIXEROBJ>(mixer);
    MIXERLINEW line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    // MIXER_OBJECTF_HANDLE is needed, or IsOpen would read the handle as a mixer id and accept
    // only 0.
    ASSERT_EQ(
        mixerGetLineInfoW(object, &line, MIXER_OBJECTF_HANDLE | MIXER_GETLINEINFOF_COMPONENTTYPE),
        MMSYSERR_NOERROR);
    MIXERCONTROLW control{};
    MIXERLINECONTROLSW controls{};
    controls.cbStruct = sizeof controls;
    controls.dwLineID = line.dwLineID;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof control;
    controls.pamxctrl = &control;
    ASSERT_EQ(mixerGetLineControlsW(object, &controls,
                                    MIXER_OBJECTF_HANDLE | MIXER_GETLINECONTROLSF_ONEBYTYPE),
              MMSYSERR_NOERROR);
    // The record is set directly, and the mixer read below must see 0x4000.
    vt::SetSpeakerVolume({false, 0x4000});
    MIXERCONTROLDETAILS_UNSIGNED value{};
    MIXERCONTROLDETAILS details{
        sizeof(MIXERCONTROLDETAILS), control.dwControlID, 1, 0, sizeof value, &value};
    ASSERT_EQ(mixerGetControlDetailsW(object, &details, MIXER_OBJECTF_HANDLE), MMSYSERR_NOERROR);
    EXPECT_EQ(value.dwValue, 0x4000u);
    EXPECT_EQ(mixerClose(mixer), MMSYSERR_NOERROR);
    // After mixerClose the same handle is rejected.
    EXPECT_EQ(mixerGetControlDetailsW(object, &details, MIXER_OBJECTF_HANDLE),
              MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    // Once the wave-out handle is closed, the probe in mixerOpen fails with MMSYSERR_INVALHANDLE.
    EXPECT_EQ(mixerOpen(&mixer, static_cast<UINT>(reinterpret_cast<uintptr_t>(h)), 0, 0,
                        MIXER_OBJECTF_HWAVEOUT),
              MMSYSERR_INVALHANDLE);
}

}  // namespace
