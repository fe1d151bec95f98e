/*
 * Mirrors stage/bin and stage/lib into a test root, lays the demo's files over that copy, and
 * builds what a test needs to start guarddesk as a process and give it an environment.
 * LayDemoInstallation writes into bin/bookling/config, so CopyGuarddeskInstall has to run first.
 */
#include "testing/guarddesk_install/guarddesk_install.h"

#include <unistd.h>

#include "platform/core/handle.h"
#include "platform/core/text.h"

// The POSIX list of NAME=value strings, ended by a null pointer, that EnvironmentBlock walks.
extern char** environ;

namespace vt::testing {

namespace fs = std::filesystem;

namespace {

bool IsProgramOrLibrary(const fs::path& file) {
    // Any execute bit counts, so scripts are hard-linked like programs, and .so files count even
    // without one.
    const fs::perms perms = fs::status(file).permissions();
    return file.extension() == ".so" ||
           (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
               fs::perms::none;
}

// Copies the folder `from` into `to`: programs and libraries as hard links (copies where the
// two lie on different file systems), other files as copies.
void CopyTree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
        const fs::path target = to / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(target);
        } else if (entry.is_symlink()) {
            fs::copy_symlink(entry.path(), target);
        } else if (entry.is_regular_file()) {
            std::error_code linked;
            // A failed link lands in linked instead of throwing, so files on a different file
            // system fall through to the copy below.
            if (IsProgramOrLibrary(entry.path()))
                fs::create_hard_link(entry.path(), target, linked);
            if (!IsProgramOrLibrary(entry.path()) || linked)
                fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
        }
    }
}

}  // namespace

std::string CopyGuarddeskInstall(const fs::path& stage, const std::string& root) {
    CopyTree(stage / "bin", fs::path(root) / "bin");
    CopyTree(stage / "lib", fs::path(root) / "lib");
    return (fs::path(root) / "bin/bookling").string();
}

void LayDemoInstallation(const fs::path& stage, const std::string& root) {
    const fs::path demo = stage / "demo";
    // The demo install folder is optional, but the configuration file is not: copy_file throws
    // when it is missing.
    if (fs::is_directory(demo / "install"))
        fs::copy(demo / "install", fs::path(root) / "bin",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(demo / "config/vezuzozezuv.xml",
                  fs::path(root) / "bin/bookling/config/vezuzozezuv.xml",
                  fs::copy_options::overwrite_existing);
}

bool StartGuarddesk(const std::string& bin, PROCESS_INFORMATION* info) {
    const std::wstring program = vt::Utf8ToWideString(bin + "/guarddesk.exe");
    std::wstring line = vt::QuoteArgument(program);
    const std::wstring folder = vt::Utf8ToWideString(bin);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    *info = PROCESS_INFORMATION{};
    // With no application name, the program comes from the quoted first token, so a bin path with
    // blanks still starts. line is a mutable buffer because CreateProcessW may write into it.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, info))
        return false;
    // Only the process handle is handed back, and the caller has to close info->hProcess.
    CloseHandle(info->hThread);
    info->hThread = nullptr;
    return true;
}

std::wstring EnvironmentBlock(const std::map<std::string, std::string>& set,
                              const std::vector<std::string>& unset) {
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const size_t equals = entry.find('=');
        // equals > 0 skips entries whose name would be empty, such as ones beginning with '='.
        if (equals != std::string::npos && equals > 0)
            variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    // Removing before setting lets a name in both lists end up with the set value.
    for (const std::string& name : unset)
        variables.erase(name);
    for (const auto& [name, value] : set)
        variables[name] = value;
    std::wstring block;
    // The map yields names in sorted order. Each entry ends in its own L'\0' and a final one
    // closes the block, so {"A","1"} alone gives L"A=1\0\0".
    for (const auto& [name, value] : variables) {
        block += vt::Utf8ToWideString(name + "=" + value);
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

}  // namespace vt::testing
