#include <vector>

#include "platform/core/handle.h"
#include "platform/proc/process.h"
#include "public/process/process_helpers.h"

namespace Vantor {

int StartProcess(const std::wstring& commandLine) {
    // CreateProcessW may write into the line it is given: hand it a copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &info)) {
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    return 0;
}

}  // namespace Vantor
