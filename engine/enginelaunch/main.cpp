// enginelaunch: the learning engine's tray program and command-word runner.
#include "engine/enginelaunch/engine_launcher.h"
#include "platform/core/module.h"
#include "platform/proc/process.h"
#include "public/base/system_paths.h"

int main() {
    std::wstring program;
    {
        // GetModuleFileNameW fills at most 519 characters here, the terminator included.
        wchar_t path[519] = {};
        GetModuleFileNameW(nullptr, path, 519);
        program = path;
    }
    // The service works in the launcher's folder, which holds the records folder.
    engine::EngineService service(engine::LauncherFolder());
    engine::EngineLauncher launcher(program, service, engine::LauncherSettings::FromEnvironment());
    // Run receives only the words after the program name.
    return launcher.Run(engine::ArgumentsOf(GetCommandLineW()), Vantor::GetOsVersionCode());
}
