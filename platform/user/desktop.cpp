// Desktops as records in <runtime>/user/desktops.
#include "platform/user/desktop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/core/environment.h"
#include "platform/core/handle.h"
#include "platform/core/last_error.h"
#include "platform/core/text.h"
#include "platform/user/internal.h"

namespace vt::user {
namespace {

// The kernel object behind a desktop handle, holding only the name; two handles to one desktop are
// told apart only by comparing names, as GetThreadDesktop does.
class DesktopObject : public vt::KernelObject {
public:
    explicit DesktopObject(std::wstring name) : name(std::move(name)) {}
    const std::wstring name;
};

std::string DesktopsFolder() {
    return UserRuntimeSubFolder("desktops");
}

// The desktop's record path: the name's UTF-8 bytes hex-encoded, so any name gives a valid file
// name. It is empty when there is no runtime folder, which every caller treats as failure.
std::string NameFile(const std::wstring& name) {
    std::string folder = DesktopsFolder();
    return folder.empty() ? folder : folder + "/name_" + HexEncode(vt::WideToUtf8String(name));
}

// "Default" and "Winlogon" (compared with SameText) need no record file; any other name exists
// only while its record file can be stat'ed.
bool DesktopExists(const std::wstring& name) {
    if (SameText(name, L"Default") || SameText(name, L"Winlogon"))
        return true;
    std::string path = NameFile(name);
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

HDESK MakeDesktopHandle(const std::wstring& name) {
    return reinterpret_cast<HDESK>(vt::MakeHandle(std::make_shared<DesktopObject>(name)));
}

std::shared_ptr<DesktopObject> Desktop(HDESK desktop) {
    return vt::HandleObject<DesktopObject>(reinterpret_cast<HANDLE>(desktop));
}

// Keyed by thread id. `names` holds what SetThreadDesktop chose; `handles` holds the handle
// GetThreadDesktop last handed out. Both are guarded by `mu`.
struct ThreadDesktops {
    std::mutex mu;
    std::unordered_map<DWORD, std::wstring> names;
    std::unordered_map<DWORD, HDESK> handles;
};

// Never deleted, so calls made while the process exits still find it.
ThreadDesktops& Threads() {
    static ThreadDesktops* t = new ThreadDesktops();
    return *t;
}

}  // namespace
}  // namespace vt::user

using namespace vt::user;

HDESK CreateDesktopW(LPCWSTR name, LPCWSTR, void*, DWORD, DWORD, void*) {
    // An empty name or one containing a backslash is rejected before any record is touched.
    if (!name || !*name || std::wcschr(name, L'\\')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string path = NameFile(name);
    // An existing desktop is opened without rewriting its record; a new name fails with
    // ERROR_ACCESS_DENIED unless its record can be written.
    if (!DesktopExists(name) &&
        (path.empty() || !WriteFileReplacing(path, vt::WideToUtf8String(name)))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return MakeDesktopHandle(name);
}

HDESK OpenDesktopW(LPCWSTR name, DWORD, BOOL, DWORD) {
    if (!name || !DesktopExists(name)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return MakeDesktopHandle(name);
}

HDESK OpenInputDesktop(DWORD, BOOL, DWORD) {
    return MakeDesktopHandle(vt::InputDesktopName());
}

BOOL SwitchDesktop(HDESK desktop) {
    auto object = Desktop(desktop);
    if (!object)
        return FALSE;
    std::string folder = DesktopsFolder();
    // The name is written to the shared "input" file, which InputDesktopName in any process reads
    // back.
    if (folder.empty() ||
        !WriteFileReplacing(folder + "/input", vt::WideToUtf8String(object->name))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

BOOL SetThreadDesktop(HDESK desktop) {
    auto object = Desktop(desktop);
    if (!object)
        return FALSE;
    auto& t = Threads();
    std::lock_guard<std::mutex> lock(t.mu);
    // Only the name is stored; GetThreadDesktop makes the handle when it is asked.
    t.names[CurrentThreadId()] = object->name;
    return TRUE;
}

HDESK GetThreadDesktop(DWORD thread_id) {
    auto& t = Threads();
    std::lock_guard<std::mutex> lock(t.mu);
    auto name_it = t.names.find(thread_id);
    // A thread that never called SetThreadDesktop gets the startup desktop.
    std::wstring name = name_it == t.names.end() ? vt::StartupDesktopName() : name_it->second;
    auto handle_it = t.handles.find(thread_id);
    // The cached handle is reused only while it still resolves to an object of the same name. For
    // example, a thread moved from "Default" to "A" finds its cached "Default" handle mismatched
    // and gets a new one for "A".
    if (handle_it != t.handles.end()) {
        auto object = vt::HandleObject<DesktopObject>(reinterpret_cast<HANDLE>(handle_it->second));
        if (object && object->name == name)
            return handle_it->second;
    }
    HDESK handle = MakeDesktopHandle(name);
    t.handles[thread_id] = handle;
    return handle;
}

BOOL CloseDesktop(HDESK desktop) {
    if (!Desktop(desktop))
        return FALSE;
    return CloseHandle(reinterpret_cast<HANDLE>(desktop));
}

BOOL GetUserObjectInformationW(HANDLE object, int index, void* info, DWORD length,
                               DWORD* length_needed) {
    auto desktop = vt::HandleObject<DesktopObject>(object);
    // A handle that is not a desktop fails without setting the last error; a desktop with another
    // index fails with ERROR_INVALID_PARAMETER.
    if (!desktop || index != UOI_NAME) {
        if (desktop)
            SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The size includes the terminator: "Default" needs (7 + 1) × 4 = 32 bytes with Linux's 4-byte
    // wchar_t.
    DWORD needed = static_cast<DWORD>((desktop->name.size() + 1) * sizeof(wchar_t));
    // This is set before the buffer check, so a failed call still tells the caller how much to
    // allocate.
    if (length_needed)
        *length_needed = needed;
    if (!info || length < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(info, desktop->name.c_str(), needed);
    return TRUE;
}

namespace vt {

std::wstring InputDesktopName() {
    std::string folder = user::DesktopsFolder();
    std::string text;
    // Falls back to "Default" when there is no folder, the file is unreadable, or the file is
    // empty.
    if (folder.empty() || !user::ReadFileToString(folder + "/input", text) || text.empty())
        return L"Default";
    return Utf8ToWideString(text);
}

std::wstring StartupDesktopName() {
    const char* v = vt::EnvironmentValue("VT_DESKTOP");
    return v && *v ? Utf8ToWideString(v) : L"Default";
}

// All strings are built here, so Run allocates nothing.
bool PreparedDesktopSwitch::Prepare(const std::wstring& name) {
    std::string folder = user::DesktopsFolder();
    if (folder.empty() || !user::DesktopExists(name))
        return false;
    path_ = folder + "/input";
    temp_ = path_ + ".tmp" + std::to_string(getpid()) + "_crash";
    name_ = WideToUtf8String(name);
    return true;
}

bool PreparedDesktopSwitch::Run() const {
    if (path_.empty())
        return false;
    // The name goes to a temporary file that is then renamed over "input", so readers see either
    // the old name or the whole new one. On a short write or a failed rename, the temporary file
    // is removed.
    int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, name_.data(), name_.size()) == static_cast<ssize_t>(name_.size());
    ::close(fd);
    if (!ok || ::rename(temp_.c_str(), path_.c_str()) != 0) {
        ::unlink(temp_.c_str());
        return false;
    }
    return true;
}

}  // namespace vt
