// The player and the component over the null and WAV-file outputs at full speed.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "modules/tonecheck/sound_test.h"
#include "modules/tonecheck/tests/tone.h"
#include "modules/tonecheck/tonecheck.h"
#include "platform/core/text.h"
#include "testing/main/component_export.h"

namespace {

using tonecheck::Tonecheck;

// Polls a condition that the device thread makes true; the bound (generous for a busy
// machine) is only hit when broken.
template <class Predicate>
bool Eventually(Predicate predicate) {
    // Yielding instead of sleeping keeps the full-speed outputs fast; the wait ends at 60 s.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/tonecheck-XXXXXX";
        // mkdtemp replaces the X's with a unique name and creates the folder.
        path_ = mkdtemp(pattern);
    }
    // Removes the folder and every file a test wrote in it, including the played output.
    ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes PCM bytes of `f` as a WAV file of the matching subtype (or another container).
void WriteWav(const std::string& path, const WAVEFORMATEX& f, const std::vector<uint8_t>& pcm,
              int container = SF_FORMAT_WAV) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(f.nSamplesPerSec);
    info.channels = f.nChannels;
    // The subtype follows the bit depth: 8-bit is stored as unsigned PCM, 24-bit as 24-bit PCM,
    // and anything else as 16-bit.
    info.format = container | (f.wBitsPerSample == 8    ? SF_FORMAT_PCM_U8
                               : f.wBitsPerSample == 24 ? SF_FORMAT_PCM_24
                                                        : SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    if (container == SF_FORMAT_WAV) {
        // A raw write stores the bytes as given, so Tone's interleaved little-endian layout
        // becomes the file's data unchanged.
        sf_write_raw(file, pcm.data(), static_cast<sf_count_t>(pcm.size()));
    } else {
        // Compressed containers take samples, not raw bytes (16-bit here).
        std::vector<short> samples(pcm.size() / 2);
        std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
        sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    }
    sf_close(file);
}

std::wstring Wide(const std::string& s) {
    // Widens each byte to a wchar_t, which is enough for the ASCII temporary paths used here.
    return std::wstring(s.begin(), s.end());
}

class PlayerTest : public ::testing::Test {
protected:
    // Each fixture test starts on the null output; TearDown restores the settings so later tests
    // see the defaults.
    void SetUp() override { vt::SetWaveOutSettings({"null", 0}); }
    void TearDown() override { vt::ResetWaveOutSettings(); }
    TempFolder folder_;
};

TEST(TonecheckBuffers, SizeIsThePowerOfTwoAtOrAboveSixtyMilliseconds) {
    struct Case {
        DWORD rate;
        WORD bits, channels;
        uint32_t bytes;
    };
    for (const Case& c :
         {Case{44100, 16, 2, 16384}, Case{8000, 8, 1, 512}, Case{22050, 16, 1, 4096},
          Case{48000, 16, 2, 16384}, Case{11025, 8, 1, 1024}}) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(tonecheck::BufferBytesFor(tonetest::Format(c.rate, c.bits, c.channels)), c.bytes);
    }
}

TEST(TonecheckDevice, StatesAndRefusals) {
    tonecheck::WaveOutDevice device;
    vt::SetWaveOutSettings({"null", 0});
    WAVEHDR header{};
    MMTIME time{};
    // Before Open, every call that needs a device is refused, Close gives S_FALSE, and GetHandle
    // gives −1.
    EXPECT_EQ(device.Restart(), tonecheck::E_HANDLE);
    EXPECT_EQ(device.Write(&header), tonecheck::E_HANDLE);
    EXPECT_EQ(device.GetPosition(&time), tonecheck::E_HANDLE);
    EXPECT_EQ(device.Close(), S_FALSE);
    EXPECT_EQ(device.GetHandle(), reinterpret_cast<HWAVEOUT>(static_cast<intptr_t>(-1)));

    const WAVEFORMATEX f = tonetest::Format(8000, 16, 1);
    ASSERT_EQ(device.Open(WAVE_MAPPER, &f), S_OK);
    // The state reads 1 after Open, 3 after Pause, 2 after Restart and 0 after Close. The player
    // analyses and refills only in state 2.
    EXPECT_EQ(device.GetState(), 1);
    EXPECT_EQ(device.Open(WAVE_MAPPER, &f), tonecheck::E_ACCESSDENIED);
    // A header that was not prepared is refused while the device is open.
    EXPECT_EQ(device.Write(&header), static_cast<HRESULT>(0x80070000u | WAVERR_UNPREPARED));
    EXPECT_EQ(device.Pause(), S_OK);
    EXPECT_EQ(device.GetState(), 3);
    EXPECT_EQ(device.Restart(), S_OK);
    EXPECT_EQ(device.GetState(), 2);
    EXPECT_EQ(device.Close(), S_OK);
    EXPECT_EQ(device.GetState(), 0);
    const WAVEFORMATEX bad = tonetest::Format(8000, 12, 1);
    EXPECT_EQ(device.Open(WAVE_MAPPER, &bad), static_cast<HRESULT>(0x80070020u));

    Tonecheck a, b;
    // A second handler is refused until the first one is cleared with nullptr.
    EXPECT_EQ(device.SetNotifyHandler(&a), S_OK);
    EXPECT_EQ(device.SetNotifyHandler(&b), tonecheck::E_ACCESSDENIED);
    EXPECT_EQ(device.SetNotifyHandler(nullptr), S_OK);
    EXPECT_EQ(device.SetNotifyHandler(&b), S_OK);
    vt::ResetWaveOutSettings();
}

struct PlayCase {
    DWORD rate;
    WORD bits, channels;
    double bin;
};

TEST_F(PlayerTest, PlayedBuffersGiveTheMeterLevelAndReachTheOutput) {
    for (const PlayCase& c :
         {PlayCase{44100, 16, 2, 1486}, PlayCase{22050, 8, 1, 928}, PlayCase{8000, 16, 1, 256}}) {
        const WAVEFORMATEX f = tonetest::Format(c.rate, c.bits, c.channels);
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.bits << "/" << c.channels);
        const uint32_t frames = tonecheck::BufferBytesFor(f) / f.nBlockAlign;
        // Whole buffers of a tone periodic in one buffer: every buffer measures alike.
        auto pcm = tonetest::Tone(f, frames * 5, frames, c.bin, 9000);
        const std::string source = folder_.File("tone.wav"), played = folder_.File("out.wav");
        WriteWav(source, f, pcm);
        // The WAV output records exactly the bytes the device was given, so the file can be
        // compared with the source.
        vt::SetWaveOutSettings({"wav:" + played, 0});

        auto* component = new Vantor::ComObject<Vantor::impl>();
        EXPECT_TRUE(component->Play(Wide(source).c_str()));
        Tonecheck* player = component->player();
        // The level becomes nonzero once the device thread has analysed a returned buffer.
        ASSERT_TRUE(Eventually([&] { return component->GetLevel() != 0 || c.rate == 8000; }));
        // All five buffers came back and none was written again: the file has ended.
        ASSERT_TRUE(Eventually([&] { return player->queued() == 0; }));
        std::vector<uint8_t> first(pcm.begin(), pcm.begin() + frames * f.nBlockAlign);
        // The tone repeats every buffer, so whichever buffer was analysed last predicts the same
        // level as the first.
        EXPECT_EQ(component->GetLevel(), tonetest::PredictedLevel(first, f));
        EXPECT_EQ(player->device().GetState(), 2) << "the device stays open after the end";
        // Open returns at once while the device is open, so the same player keeps its state.
        EXPECT_TRUE(component->Play(Wide(source).c_str())) << "open: a second Play does nothing";
        EXPECT_EQ(component->player(), player);
        EXPECT_TRUE(component->Stop());
        // Stop destroys the player, so the level reads 0 again.
        EXPECT_EQ(component->GetLevel(), 0);
        component->Release();

        SF_INFO info{};
        SNDFILE* file = sf_open(played.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        // Room for 16 more bytes, so any surplus written after the tone shows as a mismatch.
        std::vector<uint8_t> out(pcm.size() + 16);
        out.resize(static_cast<size_t>(
            sf_read_raw(file, out.data(), static_cast<sf_count_t>(out.size()))));
        sf_close(file);
        EXPECT_EQ(out, pcm);
    }
}

TEST_F(PlayerTest, LosslessCompressedFilePlaysAsItsPcm) {
    const WAVEFORMATEX f = tonetest::Format(44100, 16, 2);
    // One 44100/16/2 buffer is 16384 bytes, that is 4096 frames, so three buffers are played. FLAC
    // is read back as 16-bit, which matches the source bytes.
    auto pcm = tonetest::Tone(f, 4096 * 3, 4096, 1486, 7000);
    const std::string source = folder_.File("tone.flac"), played = folder_.File("out.wav");
    WriteWav(source, f, pcm, SF_FORMAT_FLAC);
    vt::SetWaveOutSettings({"wav:" + played, 0});
    auto* component = new Vantor::ComObject<Vantor::impl>();
    component->Play(Wide(source).c_str());
    // Checked right after Play, because Open runs on the calling thread and opens the device
    // before it returns.
    ASSERT_TRUE(component->player()->device().IsOpen());
    ASSERT_TRUE(Eventually([&] { return component->player()->queued() == 0; }));
    std::vector<uint8_t> first(pcm.begin(), pcm.begin() + 16384);
    EXPECT_EQ(component->GetLevel(), tonetest::PredictedLevel(first, f));
    component->Stop();
    component->Release();
    SF_INFO info{};
    SNDFILE* file = sf_open(played.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> out(pcm.size() + 16);
    out.resize(
        static_cast<size_t>(sf_read_raw(file, out.data(), static_cast<sf_count_t>(out.size()))));
    sf_close(file);
    EXPECT_EQ(out, pcm);
}

TEST_F(PlayerTest, ShortLastBlockIsPlayedInThePrefillWithZerosBehindIt) {
    const WAVEFORMATEX f = tonetest::Format(8000, 8, 1);  // 512-byte buffers
    // 612 bytes against 512-byte buffers. The first Read gives a full block. The second gives the
    // end marker with 100 bytes, and the prefill still queues the whole buffer, whose other 412
    // bytes are the zeros from allocation. The third Read gives nothing and ends the prefill, so
    // the file holds 1024 bytes.
    auto pcm = tonetest::Tone(f, 512 + 100, 512, 20, 20000);
    const std::string source = folder_.File("short.wav"), played = folder_.File("out.wav");
    WriteWav(source, f, pcm);
    vt::SetWaveOutSettings({"wav:" + played, 0});
    Tonecheck player;
    // The player is used directly. It must be the handler before Open so that its buffers come
    // back to it. Detach clears the handler before the player leaves scope.
    player.device().SetNotifyHandler(&player);
    player.Open(Wide(source));
    ASSERT_TRUE(Eventually([&] { return player.queued() == 0; }));
    player.Detach();
    SF_INFO info{};
    SNDFILE* file = sf_open(played.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> out(2048);
    out.resize(static_cast<size_t>(sf_read_raw(file, out.data(), 2048)));
    sf_close(file);
    ASSERT_EQ(out.size(), 1024u);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), out.begin()));
    for (size_t i = pcm.size(); i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << "a fresh block is zero-filled, " << i;
}

TEST_F(PlayerTest, PlayStopPlayAgainAndStopOrShutdownWithoutPlay) {
    const WAVEFORMATEX f = tonetest::Format(44100, 16, 2);
    const std::string source = folder_.File("tone.wav");
    WriteWav(source, f, tonetest::Tone(f, 4096 * 3, 4096, 1486, 4000));
    auto* component = new Vantor::ComObject<Vantor::impl>();
    // Stop and Shutdown before any Play succeed without creating a player.
    EXPECT_TRUE(component->Stop());
    EXPECT_TRUE(component->Shutdown());
    EXPECT_EQ(component->player(), nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(component->Play(Wide(source).c_str()));
        EXPECT_TRUE(Eventually([&] { return component->GetLevel() != 0; }));
        // Round 0 stops and round 1 shuts down. Each next Play then creates a fresh player,
        // because both calls destroy the old one.
        EXPECT_TRUE(round == 0 ? component->Stop() : component->Shutdown());
        EXPECT_EQ(component->GetLevel(), 0);
    }
    component->Release();
}

TEST_F(PlayerTest, MissingCorruptOrUnmeasuredFilesLeaveTheLevelAtZero) {
    const std::string corrupt = folder_.File("corrupt.wav"), deep = folder_.File("deep.wav");
    // A short file with a broken header, which the stream cannot open.
    FILE* out = std::fopen(corrupt.c_str(), "wb");
    std::fputs("RIFF\x10\0\0\0WAVEjunkjunkjunk", out);
    std::fclose(out);
    const WAVEFORMATEX f24 = tonetest::Format(44100, 24, 2);
    // 4096·3 frames of 24-bit stereo (6 bytes each). They are read raw and played, but not
    // measured.
    WriteWav(deep, f24, std::vector<uint8_t>(4096 * 6 * 3, 0x40));

    auto* component = new Vantor::ComObject<Vantor::impl>();
    for (const std::string& file : {folder_.File("missing.wav"), corrupt}) {
        // A failed open leaves the device closed, so the next Play on the same player tries again
        // instead of returning early.
        EXPECT_TRUE(component->Play(Wide(file).c_str()));
        EXPECT_FALSE(component->player()->device().IsOpen());
        EXPECT_EQ(component->GetLevel(), 0);
    }
    // 24-bit plays (the device opens and takes the buffers) but is not measured.
    EXPECT_TRUE(component->Play(Wide(deep).c_str()));
    EXPECT_TRUE(component->player()->device().IsOpen());
    EXPECT_TRUE(Eventually([&] { return component->player()->queued() == 0; }));
    // The meter leaves 24-bit blocks unmeasured, so the level stays where it was.
    EXPECT_EQ(component->GetLevel(), 0);
    component->Release();
}

TEST_F(PlayerTest, StopWhileBuffersAreBeingRefilledAndReleaseWithoutStop) {
    // Real-time pacing, so that closing meets buffers in flight and refills in progress.
    vt::SetWaveOutSettings({"null", 0.05});
    const WAVEFORMATEX f = tonetest::Format(8000, 8, 1);
    const std::string source = folder_.File("long.wav");
    // 200 buffers of 512 bytes at 8000 bytes/s last about 12.8 s, longer than each round, so
    // closing always meets playback in progress.
    WriteWav(source, f, tonetest::Tone(f, 512 * 200, 512, 20, 20000));
    for (int round = 0; round < 4; ++round) {
        auto* component = new Vantor::ComObject<Vantor::impl>();
        component->Play(Wide(source).c_str());
        ASSERT_TRUE(Eventually([&] { return component->GetLevel() != 0; }));
        // Even rounds close explicitly, round 0 with Stop and round 2 with Shutdown.
        if (round % 2 == 0) {
            EXPECT_TRUE(round == 0 ? component->Stop() : component->Shutdown());
        }
        component->Release();  // odd rounds: the destructor stops the player
    }
}

TEST(TonecheckLibrary, ExportServesOnlyItsInterface) {
    auto create = vt::testing::ComponentExport(vt::Utf8ToWideString(TONECHECK_LIBRARY_PATH));
    ASSERT_NE(create, nullptr);
    void* out = reinterpret_cast<void*>(0x1234);
    // Only ISOUNDTEST is served. Any other id gives E_NOINTERFACE and leaves the 0x1234 sentinel
    // in place.
    EXPECT_EQ(create(IID_IComponent, &out), E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
    ASSERT_EQ(create(IID_ISOUNDTEST, &out), S_OK);
    auto* sound = static_cast<Vantor::ISOUNDTEST*>(out);
    void* other = nullptr;
    EXPECT_EQ(sound->QueryInterface(IID_IComponent, &other), E_NOINTERFACE);
    EXPECT_EQ(sound->QueryInterface(IID_ISOUNDTEST, &other), S_OK);
    EXPECT_TRUE(sound->Probe());
    EXPECT_EQ(sound->GetLevel(), 0);
    // The successful QueryInterface added a reference, so two Releases are needed: the counts go
    // to 1, then 0.
    EXPECT_EQ(sound->Release(), 1u);
    EXPECT_EQ(sound->Release(), 0u);
}

}  // namespace
