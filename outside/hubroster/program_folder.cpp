/*
 * Resolves configured paths and starts programs. InProgramFolder expands environment references
 * and places relative results below the program directory. RunProgram resolves its program the
 * same way and builds a command line from the quoted path followed by the arguments. It then
 * starts the program with CreateProcessW, waiting for it to end when asked.
 */
#include "outside/hubroster/program_folder.h"

#include <vector>

#include "platform/core/handle.h"
#include "platform/core/module.h"
#include "platform/core/paths.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"

namespace hubroster {
namespace {

std::wstring Expand(const std::wstring& path) {
    if (path.find(L'%') == std::wstring::npos)
        return path;
    // The first call asks for the size needed, terminator included. A result of 0 means failure,
    // and the unexpanded path is kept.
    DWORD size = ExpandEnvironmentStringsW(path.c_str(), nullptr, 0);
    if (size == 0)
        return path;
    std::vector<wchar_t> buffer(size + 1);
    if (ExpandEnvironmentStringsW(path.c_str(), buffer.data(), size + 1) == 0)
        return path;
    return buffer.data();
}

// A path is absolute if it has a leading slash or backslash, or a colon in the second place, as in
// "C:x". Anything else, "./a" included, is relative.
bool IsAbsolute(const std::wstring& path) {
    if (path.empty())
        return false;
    if (path[0] == L'/' || path[0] == L'\\')
        return true;
    return path.size() > 1 && path[1] == L':';
}

}  // namespace

std::wstring InProgramFolder(const std::wstring& path) {
    std::wstring expanded = Expand(path);
    // An empty path stays empty instead of becoming the program folder itself.
    if (expanded.empty() || IsAbsolute(expanded))
        return expanded;
    return vt::ProgramDirectory() + L"/" + expanded;
}

bool RunProgram(const std::wstring& program, const std::wstring& arguments, bool wait,
                uint32_t* processId) {
    std::wstring path = InProgramFolder(program);
    std::wstring line = vt::QuoteArgument(path);
    if (!arguments.empty())
        line += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // line.data() is passed as a writable buffer, which CreateProcessW requires. Handles are not
    // inherited, and no shell is involved.
    if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return false;
    if (processId != nullptr)
        *processId = info.dwProcessId;
    if (wait)
        WaitForSingleObject(info.hProcess, INFINITE);
    // Only the process id is handed out, so both handles are closed whether or not the call
    // waited.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

}  // namespace hubroster
