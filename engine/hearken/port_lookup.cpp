/*
 * Finds the engine's HTTP port by reading two bytes from the engine's named shared section. If the
 * section is missing, it runs the start-up command stored in the user's registry, waits for it,
 * and looks again before falling back to the default port. The section reader is a parameter, so
 * ReadEngineSection can be swapped out.
 */
#include "engine/hearken/port_lookup.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/debug_output.h"
#include "platform/core/handle.h"
#include "platform/core/registry.h"
#include "platform/core/text.h"
#include "platform/proc/file_mapping.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"

namespace hearken {
namespace {

DWORD StartUpWaitMillis() {
    const char* text = std::getenv("VT_HEARKEN_STARTUP_WAIT_MS");
    if (text == nullptr || *text == '\0')
        return 60000;
    // Text that is not a number parses as 0, so the command starts without any wait.
    return static_cast<DWORD>(std::strtoul(text, nullptr, 10));
}

// The start-up command as the installer stored it: at most 260 bytes in the
// ANSI code page including its final NUL. Nothing when the value is missing,
// of another type, too long or without its NUL.
std::optional<std::wstring> ReadStartUpPath(HKEY key) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, L"StartUpPath", nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return std::nullopt;
    // One element more than the reported size, so data ends in a NUL even when the stored value
    // does not.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, L"StartUpPath", nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &size) != ERROR_SUCCESS)
        return std::nullopt;
    const size_t chars = size / sizeof(wchar_t);
    const bool ends_in_nul = chars > 0 && data[chars - 1] == L'\0';
    std::wstring text(data.data(), ends_in_nul ? chars - 1 : chars);
    // Counts ANSI bytes plus the stored NUL: "C:\e.exe" stored with its NUL is 18 bytes and 9
    // chars, and counts as 9 bytes. A zero-byte value passes both checks as an empty command.
    const size_t ansi_bytes = vt::WideToAnsiString(text).size() + (ends_in_nul ? 1 : 0);
    if (ansi_bytes > kStartUpPathBytes)
        return std::nullopt;
    if (ansi_bytes != 0 && !ends_in_nul)
        return std::nullopt;
    return text.substr(0, text.find(L'\0'));
}

// Runs the start-up command; false when it could not be started.
bool RunStartUp(const std::wstring& command) {
    // A copy, because CreateProcessW may write into its command-line buffer.
    std::wstring line = command;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return false;
    // A timed-out wait still counts as started; only the handles are closed.
    WaitForSingleObject(info.hProcess, StartUpWaitMillis());
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return true;
}

}  // namespace

SectionRead ReadEngineSection() {
    SectionRead read;
    HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, kEngineSectionName);
    if (section == nullptr)
        return read;
    // Mapping exactly up to the port fails on a smaller section, which then
    // counts as missing rather than being read past its end.
    const auto* view = static_cast<const unsigned char*>(
        MapViewOfFile(section, FILE_MAP_READ, 0, 0, kPortOffset + 2));
    if (view != nullptr) {
        read.opened = true;
        // Little-endian: bytes 0x31 at offset 650 and 0x8D at 651 give port 0x8D31.
        read.port = static_cast<uint16_t>(view[kPortOffset] | (view[kPortOffset + 1] << 8));
        UnmapViewOfFile(view);
    }
    CloseHandle(section);
    return read;
}

HRESULT CheckHttpServer(LONG* port, const SectionReader& reader) {
    if (port == nullptr)
        return E_POINTER;
    *port = 0;
    HRESULT result = S_FALSE;
    // At most three reads. A missing section on the first pass leads to the registry; if it is
    // missing again, the result is the default port with S_FALSE. A section that holds port 0
    // keeps the loop going, so three such reads end with port 0 and S_OK.
    for (int pass = 1; pass <= 3 && *port == 0; ++pass) {
        SectionRead read = reader();
        if (read.opened) {
            if (read.port) {
                *port = *read.port;
                result = S_OK;
            }
            continue;
        }
        if (pass > 1) {
            *port = kDefaultPort;
            break;
        }
        OutputDebugStringW(L"openregKey");
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kEngineKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
            ERROR_SUCCESS) {
            OutputDebugStringW(L"openregkey failed");
            continue;
        }
        if (auto command = ReadStartUpPath(key)) {
            OutputDebugStringW(command->c_str());
            // A command that cannot be started ends the lookup at once with port 0, not the
            // default.
            if (!RunStartUp(*command)) {
                RegCloseKey(key);
                *port = 0;
                return S_FALSE;
            }
        }
        RegCloseKey(key);
    }
    return result;
}

}  // namespace hearken
