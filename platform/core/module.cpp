/*
 * Emulates the Windows module loader on top of dlopen. A single table built on first use maps
 * HMODULE values, which are ids and not addresses, to Module records. Each record holds either a
 * dlopen handle or, for a built-in system module, a fixed map of exports. LoadLibraryW turns a
 * Windows-style name into a native file and shares one counted record per canonical path.
 * GetProcAddress answers from dlsym or the export maps, and FreeLibrary drops references and calls
 * dlclose outside the lock. Each public call takes the table's recursive mutex.
 */
#include "platform/core/module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/core/debug_output.h"
#include "platform/core/last_error.h"
#include "platform/core/paths.h"
#include "platform/core/sysinfo.h"
#include "platform/core/text.h"

namespace vt {
namespace {

// One record per loaded file or built-in name. `exports` serves name lookups only when dl is null;
// `ordinals` is filled only for built-ins.
struct Module {
    void* dl = nullptr;  // null for the built-in system modules
    std::string path;    // canonical native path ("" for built-ins)
    std::wstring name;   // built-in module name, lower case ("kernel32.dll")
    // Non-pinned records start at 1 from LoadLibraryW; FreeLibrary never lowers the count of a
    // pinned record.
    int references = 0;
    bool pinned = false;  // the program, built-ins, libraries we did not load
    std::map<std::string, FARPROC> exports;
    std::map<WORD, FARPROC> ordinals;
};

struct ModuleTable {
    // Recursive, like the system loader's lock: a library's constructors run inside
    // LoadLibraryW and may ask about modules (their own folder, say) on the same thread.
    std::recursive_mutex mutex;
    // Ids step by 0x10000, so every id is nonzero and 0 can mean "not found" in BuiltinFor and
    // FindByPath.
    uintptr_t next_id = 0x10000;  // ids only grow: a freed HMODULE stays invalid
    std::map<uintptr_t, Module> modules;
    uintptr_t program_id = 0;
    std::wstring dll_directory;

    // Takes a module in under a new id; returns the id.
    uintptr_t Add(Module module) {
        uintptr_t id = next_id;
        next_id += 0x10000;
        modules.emplace(id, std::move(module));
        return id;
    }
};

// The explicit template argument at the GetVersionExW use picks one overload of that function.
template <class F>
FARPROC AsFarProc(F* function) {
    return reinterpret_cast<FARPROC>(function);
}

// The lambda runs once under C++ thread-safe static initialization, before any caller can take the
// mutex.
ModuleTable& Table() {
    static auto* table = [] {
        auto* t = new ModuleTable;  // never destroyed: modules outlive static destructors
        Module program;
        // dlopen of null gives a handle to the program's global symbols, so dlsym on the program's
        // record searches them.
        program.dl = dlopen(nullptr, RTLD_NOW);
        program.pinned = true;
        char exe[PATH_MAX];
        // readlink does not add a NUL, so the length n is used. On failure the path stays empty,
        // and ProgramFolderLocked then answers ".".
        ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        if (n > 0)
            program.path.assign(exe, n);
        t->program_id = t->Add(std::move(program));

        Module kernel32;
        kernel32.name = L"kernel32.dll";
        kernel32.pinned = true;
        kernel32.exports["IsWow64Process"] = AsFarProc(&IsWow64Process);
        kernel32.exports["GetVersionExW"] = AsFarProc<BOOL(OSVERSIONINFOW*)>(&GetVersionExW);
        t->Add(std::move(kernel32));

        Module shlwapi;
        shlwapi.name = L"shlwapi.dll";
        shlwapi.pinned = true;
        shlwapi.exports["IsOS"] = AsFarProc(&IsOS);
        // IsOS can be reached both by name and by ordinal.
        shlwapi.ordinals[437] = AsFarProc(&IsOS);
        t->Add(std::move(shlwapi));
        return t;
    }();
    return *table;
}

HMODULE ToHandle(uintptr_t id) {
    return reinterpret_cast<HMODULE>(id);
}

// Gives null for a null, closed or unknown handle.
Module* Find(ModuleTable& table, HMODULE handle) {
    auto it = table.modules.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.modules.end() ? nullptr : &it->second;
}

bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix) {
    return text.size() >= suffix.size() &&
           CompareNoCase(text.substr(text.size() - suffix.size()), suffix) == 0;
}

std::wstring BaseNameOf(std::wstring_view path) {
    size_t slash = path.find_last_of(L"/\\");
    return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

// The built-in module a system library name means, or 0.
uintptr_t BuiltinFor(ModuleTable& table, std::wstring_view file_name) {
    std::wstring base = ToLower(BaseNameOf(file_name));
    if (base.find(L'.') == std::wstring::npos)
        base += L".dll";
    for (auto& [id, module] : table.modules) {
        if (!module.name.empty() && module.name == base)
            return id;
    }
    return 0;
}

// "x.dll" -> "x.so", "x.exe" -> "x", "x" -> "x.so".
std::wstring MapFileName(std::wstring_view file_name) {
    std::wstring name(ForwardSlashes(file_name));
    std::wstring base = BaseNameOf(name);
    if (EndsWithNoCase(name, L".dll"))
        return name.substr(0, name.size() - 4) + L".so";
    if (EndsWithNoCase(name, L".exe"))
        return name.substr(0, name.size() - 4);
    if (base.find(L'.') == std::wstring::npos)
        return name + L".so";
    return name;
}

// realpath with a null buffer allocates the result, hence the free. On failure the input comes
// back unchanged.
std::string Canonical(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return path;
    std::string out = real;
    std::free(real);
    return out;
}

bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Callers hold the mutex. A program at "/app" gives "/", and an unknown program path gives ".".
std::wstring ProgramFolderLocked(ModuleTable& table) {
    std::wstring path = Utf8ToWideString(table.modules[table.program_id].path);
    size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos)
        return L".";
    return slash == 0 ? L"/" : path.substr(0, slash);
}

// Absolute names are only checked for existence. Relative ones, folders included, are tried under
// the program folder and then under the SetDllDirectoryW folder; no other folder is searched. An
// empty string means not found.
std::string Resolve(ModuleTable& table, std::wstring_view file_name) {
    std::wstring mapped = MapFileName(file_name);
    if (!mapped.empty() && mapped[0] == L'/') {
        std::string native = NativePath(std::wstring_view(mapped));
        return IsFile(native) ? native : std::string();
    }
    std::wstring folders[] = {ProgramFolderLocked(table), table.dll_directory};
    for (const auto& folder : folders) {
        if (folder.empty())
            continue;
        std::string native = NativePath(std::wstring_view(folder + L"/" + mapped));
        if (IsFile(native))
            return native;
    }
    return {};
}

// The comparison is exact, so callers pass canonical paths; built-ins are skipped by their
// non-empty name.
uintptr_t FindByPath(ModuleTable& table, const std::string& canonical) {
    for (auto& [id, module] : table.modules) {
        if (module.name.empty() && module.path == canonical)
            return id;
    }
    return 0;
}

}  // namespace

std::wstring ProgramDirectory() {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    return ProgramFolderLocked(table);
}

// A null handle means the program. Built-ins answer a path in the system folder built from their
// name; an unknown handle gives an empty string.
std::wstring ModulePath(HMODULE module) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    Module* found = Find(table, module == nullptr ? ToHandle(table.program_id) : module);
    if (found == nullptr)
        return {};
    if (!found->name.empty())
        return KnownFolder(CSIDL_SYSTEM) + L"/" + found->name;
    return Utf8ToWideString(found->path);
}

std::string ResolveLibraryPath(std::wstring_view file_name) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    return Resolve(table, file_name);
}

// Registers, on first query, a library that was loaded by other means. RTLD_NOLOAD returns a
// handle only for an already loaded library, and the record is pinned so that handle is never
// closed.
HMODULE ModuleFromAddress(const void* address) {
    Dl_info info;
    link_map* map = nullptr;
    if (address == nullptr ||
        dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
        return nullptr;
    }
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    // The program's link map has an empty name.
    if (map->l_name == nullptr || map->l_name[0] == '\0')
        return ToHandle(table.program_id);
    std::string canonical = Canonical(map->l_name);
    if (uintptr_t id = FindByPath(table, canonical))
        return ToHandle(id);
    Module module;
    module.dl = dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD);
    if (module.dl == nullptr)
        return nullptr;
    module.path = canonical;
    module.pinned = true;
    return ToHandle(table.Add(std::move(module)));
}

// Creates the built-in record on first use. A null name registers only the ordinal, ordinal 0
// registers none, and a second registration of the same name or ordinal replaces the first.
void RegisterBuiltinExport(std::wstring_view module_name, const char* name, FARPROC function,
                           WORD ordinal) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    uintptr_t id = BuiltinFor(table, module_name);
    if (id == 0) {
        Module module;
        module.name = ToLower(BaseNameOf(module_name));
        if (module.name.find(L'.') == std::wstring::npos)
            module.name += L".dll";
        module.pinned = true;
        id = table.Add(std::move(module));
    }
    Module& module = table.modules[id];
    if (name != nullptr)
        module.exports[name] = function;
    if (ordinal != 0)
        module.ordinals[ordinal] = function;
}

}  // namespace vt

// The path is not checked; null clears it. It affects only later lookups.
BOOL SetDllDirectoryW(LPCWSTR path) {
    auto& table = vt::Table();
    std::lock_guard lock(table.mutex);
    table.dll_directory = path == nullptr ? std::wstring() : vt::ForwardSlashes(path);
    return TRUE;
}

// Built-in names are checked first, so "kernel32.dll" is never looked for on disk.
HMODULE LoadLibraryW(LPCWSTR file_name) {
    if (file_name == nullptr || *file_name == L'\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (vt::IsPathTooLong(file_name)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    auto& table = vt::Table();
    std::lock_guard lock(table.mutex);
    if (uintptr_t id = vt::BuiltinFor(table, file_name)) {
        ++table.modules[id].references;
        return vt::ToHandle(id);
    }
    std::string path = vt::Resolve(table, file_name);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Comparing canonical paths makes a file reached through a symlink or another relative name
    // share one record and its count.
    std::string canonical = vt::Canonical(path);
    if (uintptr_t id = vt::FindByPath(table, canonical)) {
        ++table.modules[id].references;
        return vt::ToHandle(id);
    }
    // RTLD_NOW makes unresolved symbols fail here rather than at first call; RTLD_LOCAL keeps the
    // library's symbols out of the global scope.
    void* dl = dlopen(canonical.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (dl == nullptr) {
        const char* reason = dlerror();
        OutputDebugStringA(
            (std::string("LoadLibraryW: ") + (reason ? reason : canonical.c_str())).c_str());
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    vt::Module module;
    module.dl = dl;
    module.path = canonical;
    module.references = 1;
    // A successful load clears the last error.
    SetLastError(ERROR_SUCCESS);
    return vt::ToHandle(table.Add(std::move(module)));
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    auto& table = vt::Table();
    std::lock_guard lock(table.mutex);
    vt::Module* found = vt::Find(table, module);
    if (found == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto value = reinterpret_cast<uintptr_t>(name);
    // Name pointers below 0x10000 are ordinals and are never dereferenced. Since only built-ins
    // have ordinals, an ordinal on a dlopen'd library always fails.
    if (value < 0x10000) {
        auto it = found->ordinals.find(static_cast<WORD>(value));
        if (it != found->ordinals.end())
            return it->second;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // Built-ins answer from their export map; the program and loaded libraries go to dlsym.
    if (found->dl == nullptr) {
        auto it = found->exports.find(name);
        if (it != found->exports.end())
            return it->second;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* symbol = dlsym(found->dl, name);
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
    auto& table = vt::Table();
    void* to_close = nullptr;
    {
        std::lock_guard lock(table.mutex);
        vt::Module* found = vt::Find(table, module);
        if (found == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Pinned records (the program, built-ins and libraries found by ModuleFromAddress) report
        // success without any change.
        if (found->pinned)
            return TRUE;
        if (--found->references > 0)
            return TRUE;
        to_close = found->dl;
        // The handle stays invalid after erasing, because ids are never reused.
        table.modules.erase(reinterpret_cast<uintptr_t>(module));
    }
    // Outside the lock: the library's destructors may call back into here.
    if (to_close != nullptr)
        dlclose(to_close);
    return TRUE;
}

// Unlike LoadLibraryW it adds no reference, so the handle must not be passed to FreeLibrary to
// balance it.
HMODULE GetModuleHandleW(LPCWSTR module_name) {
    auto& table = vt::Table();
    std::lock_guard lock(table.mutex);
    if (module_name == nullptr)
        return vt::ToHandle(table.program_id);
    if (uintptr_t id = vt::BuiltinFor(table, module_name))
        return vt::ToHandle(id);
    std::string path = vt::Resolve(table, module_name);
    if (!path.empty()) {
        if (uintptr_t id = vt::FindByPath(table, vt::Canonical(path)))
            return vt::ToHandle(id);
    }
    // A bare name matches any loaded module with that file name.
    std::wstring wanted = vt::BaseNameOf(vt::MapFileName(module_name));
    // The program is excluded, so "foo" (mapped to foo.so) matches only a library such as
    // /opt/lib/foo.so.
    for (auto& [id, module] : table.modules) {
        if (!module.path.empty() &&
            vt::CompareNoCase(vt::BaseNameOf(vt::Utf8ToWideString(module.path)), wanted) == 0 &&
            id != table.program_id) {
            return vt::ToHandle(id);
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    std::wstring path = vt::ModulePath(module);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The path fits when it is shorter than size, leaving room for the NUL. A 10-character path
    // with size 11 returns 10; with size 10 it copies 9 characters plus NUL, returns 10 and sets
    // ERROR_INSUFFICIENT_BUFFER.
    if (path.size() < size) {
        std::wmemcpy(buffer, path.c_str(), path.size() + 1);
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(path.size());
    }
    std::wmemcpy(buffer, path.c_str(), size - 1);
    buffer[size - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}
