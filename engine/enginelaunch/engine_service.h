// The working steps of the engine launcher: start, stop and query the engine's
// service "vantorHttpSvr" through the service manager, and back up and restore
// the engine's learning records ("http_cmd_module\UserData" beside the
// launcher).
//
// Every step opens its own handles, blocks until done and reports through its
// result and through texts on standard output and in the log (the `print` hook).
// Copies never follow links: a link planted in a records folder is skipped
// and a link standing where a copy goes is replaced by the copied file, so a
// copy reads and writes only inside its two folders.
//
// Thread safety: an EngineService may be used by one thread at a time.
#pragma once

#include <functional>
#include <string>

#include "platform/core/win_types.h"

namespace engine {

inline constexpr const wchar_t* kEngineServiceName = L"vantorHttpSvr";

struct EngineServiceHooks {
    std::function<void(DWORD)> sleep;               // default: the platform's Sleep
    std::function<DWORD()> tick;                    // default: GetTickCount
    std::function<void(const std::string&)> print;  // default: standard output
    std::function<long long()> now_seconds;         // default: time(NULL)
};

class EngineService {
public:
    // `launcher_folder`: the launcher's folder (its module path up to the last
    // separator).
    explicit EngineService(std::wstring launcher_folder, EngineServiceHooks hooks = {});

    // 1 when the service was asked to start (whatever state it reached), else 0.
    int StartEngineService();
    // 0 when the manager or the service cannot be opened, the stop control
    // fails or the stop does not end within 30000 ms; else 1 (also when it was
    // already stopped).
    int StopEngineService();
    bool IsEngineServiceRunning();
    int BackupRecords();
    int RestoreRecords();
    // 0 when the source cannot be listed or any entry failed, else 1.
    int CopyFolder(const std::wstring& source, const std::wstring& target);

private:
    bool StopDependentServices(void* service);
    void Print(const char* format, ...);

    std::wstring folder_;
    EngineServiceHooks hooks_;
};

// The texts' default way out: standard output unless that is a terminal, and always one line
// of the program's log.
void PrintToOutputAndLog(const std::string& text);

// The folder of the running program (module path up to the last separator).
std::wstring LauncherFolder();

}  // namespace engine
