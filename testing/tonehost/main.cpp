// tonehost: loads the sound test component the way an outside host does, plays a file and
// shows the level meter.
//
//   tonehost <file> [seconds]   plays the file (output and speed from VT_WAVEOUT and
//                               VT_WAVEOUT_SPEED), printing the level ten times a second
//   tonehost --self-test        writes a 44100 Hz stereo tone, plays it through the null output
//                               at full speed and checks that a level comes back
// Exit code 0 on success.
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "modules/tonecheck/isoundtest.h"
#include "testing/main/component_export.h"

namespace {

// One second of a 16000 Hz tone on the left channel (the meter's band at 44100 Hz).
std::string WriteSelfTestTone() {
    char folder[] = "/tmp/tonehost-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return {};
    std::string path = std::string(folder) + "/tone.wav";
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return {};
    std::vector<short> frames(44100 * 2);
    for (size_t i = 0; i < 44100; ++i)
        frames[2 * i] = static_cast<short>(12000 * std::sin(2 * M_PI * 16000.0 * i / 44100));
    sf_writef_short(file, frames.data(), 44100);
    sf_close(file);
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    const bool selfTest = argc == 2 && std::strcmp(argv[1], "--self-test") == 0;
    if (!selfTest && (argc < 2 || argc > 3)) {
        std::fprintf(stderr, "usage: tonehost <file> [seconds] | --self-test\n");
        return 2;
    }
    std::string file = selfTest ? WriteSelfTestTone() : argv[1];
    if (selfTest) {
        setenv("VT_WAVEOUT", "null", 1);
        setenv("VT_WAVEOUT_SPEED", "0", 1);
    }
    const int seconds = argc == 3 ? std::atoi(argv[2]) : 5;

    auto create = vt::testing::ComponentExport(L"..\\bin\\bookling\\tonecheck.dll");
    void* object = nullptr;
    if (create == nullptr || create(IID_ISOUNDTEST, &object) != 0 || object == nullptr)
        return 3;
    auto* sound = static_cast<Vantor::ISOUNDTEST*>(object);

    sound->Probe();
    sound->Play(std::wstring(file.begin(), file.end()).c_str());
    int32_t level = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        level = sound->GetLevel();
        if (selfTest && level != 0)
            break;
        if (!selfTest)
            std::printf("level %d\n", level);
        std::this_thread::sleep_for(std::chrono::milliseconds(selfTest ? 1 : 100));
    }
    sound->Stop();
    sound->Release();
    // The library stays loaded until the process ends: the platform's debug-output record
    // inside it is a process-lifetime object.
    if (selfTest) {
        std::printf("level %d\n", level);
        unlink(file.c_str());
        rmdir(file.substr(0, file.rfind('/')).c_str());
        return level != 0 ? 0 : 1;
    }
    return 0;
}
