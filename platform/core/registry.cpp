/*
 * Emulates the Windows registry calls on top of one text file per hive, kept in a directory taken
 * from an override, a test setting or the XDG/HOME environment. A process-wide Store caches each
 * parsed hive under one mutex. Readers call LoadLocked, which parses the file again only when its
 * path, inode, size or modification time differ from the cached ones. Writers go through Modify,
 * which takes an exclusive flock on a per-hive lock file, reloads, lets a lambda edit the key map
 * and writes the result back. Each public call resolves its handle first, then takes the store
 * mutex before any load or modify.
 */
#include "platform/core/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/environment.h"
#include "platform/core/file.h"
#include "platform/core/handle.h"
#include "platform/core/last_error.h"
#include "platform/core/test_settings.h"
#include "platform/core/text.h"

namespace vt {
namespace {

// Written as the first line by Serialize; Parse never checks it, and drops it because no key
// section is open yet when it is read.
constexpr const char* kHeader = "VANTOR REGISTRY 1";
constexpr int kHiveCount = 4;
// The order is the hive index: RootIndex maps handle 0x80000000 + i to entry i, which also names
// that hive's .reg and .lock files.
constexpr const char* kHiveNames[kHiveCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                                "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
// Join applies this limit to each backslash-separated component, not to the whole path; a longer
// component gives ERROR_INVALID_PARAMETER.
constexpr size_t kMaxKeyNameLength = 255;

// For string types `data` holds the raw wchar_t bytes, including any terminating NUL the caller
// passed in.
struct Value {
    std::wstring name;
    DWORD type = REG_NONE;
    std::string data;
};

// The map key is the upper-cased path, while `path` keeps the spelling given at creation, which is
// what handles and enumeration report.
struct Key {
    std::wstring path;  // as created
    std::vector<Value> values;
};

// Keys by their upper-cased path: the order is the one enumeration reports,
// and the sub-keys of a key are one contiguous run.
using KeyMap = std::map<std::wstring, Key>;

// Inode, size and nanosecond modification time together decide whether the hive file changed since
// it was parsed.
struct FileIdentity {
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    bool operator==(const FileIdentity& o) const {
        return inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

// `loaded_from` is compared with the current hive file path, so a directory change forces a reload
// even when the identities match; an empty `identity` means the file was missing.
struct Hive {
    std::string loaded_from;
    std::optional<FileIdentity> identity;
    KeyMap keys;
};

struct Store {
    std::mutex mutex;
    std::optional<std::string> directory;  // set: overrides the environment
    Hive hives[kHiveCount];
};

// Allocated once and never deleted, so no destructor runs for it at exit.
Store& TheStore() {
    static auto* store = new Store;
    return *store;
}

// `path` is the stored, creation-case path, and `rights` are exactly what the opener asked for.
class KeyObject : public KernelObject {
public:
    int hive = 0;
    std::wstring path;  // "" for the root
    REGSAM rights = 0;
};

// Reads store.directory, so callers hold store.mutex. An empty override is ignored; with no test
// setting and XDG_CONFIG_HOME unset and HOME=/h the result is /h/.config/vantor/registry.
std::string DirectoryLocked(Store& store) {
    if (store.directory && !store.directory->empty())
        return *store.directory;
    if (const char* dir = vt::TestSetting("VT_REGISTRY_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    std::string base;
    if (const char* xdg = vt::EnvironmentValue("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
        base = xdg;
    } else {
        const char* home = vt::EnvironmentValue("HOME");
        base = std::string(home != nullptr && *home != '\0' ? home : "/tmp") + "/.config";
    }
    return base + "/vantor/registry";
}

std::string HiveFile(Store& store, int hive) {
    // For example <dir>/HKEY_CURRENT_USER.reg for hive 1.
    return DirectoryLocked(store) + "/" + kHiveNames[hive] + ".reg";
}

// ---- the file format: a header line, "[key]" lines, then "name"=type:data
// lines. Texts are UTF-8 with \\ \" \n \r \t \0 escapes; string data is a
// quoted text, any other data lower-case hex.

void AppendEscaped(std::string& out, std::wstring_view text) {
    // Escapes act on UTF-8 bytes; every byte of a multi-byte sequence is 0x80 or above, so it
    // passes through unchanged.
    for (char c : WideToUtf8String(text)) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                out += c;
        }
    }
}

// Reads a quoted text at `pos` (which holds '"'); false when malformed.
bool ReadQuoted(const std::string& line, size_t& pos, std::wstring& text) {
    if (pos >= line.size() || line[pos] != '"')
        return false;
    std::string bytes;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            text = Utf8ToWideString(bytes);
            return true;
        }
        if (c == '\\' && pos + 1 < line.size()) {
            char e = line[++pos];
            bytes += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == '0' ? '\0' : e;
        } else {
            bytes += c;
        }
    }
    return false;
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Each key is written as a blank line plus ["path"], then one line per value; a REG_SZ value
// "Name" holding L"ab" with its NUL becomes "Name"=1:"ab\0".
std::string Serialize(const KeyMap& keys) {
    std::string out = std::string(kHeader) + "\n";
    for (const auto& [folded, key] : keys) {
        out += "\n[\"";
        AppendEscaped(out, key.path);
        out += "\"]\n";
        for (const auto& value : key.values) {
            out += '"';
            AppendEscaped(out, value.name);
            out += "\"=" + std::to_string(value.type) + ":";
            // A string value whose byte count is not a multiple of sizeof(wchar_t) cannot be
            // copied into whole characters, so it goes to the hex branch instead.
            if (IsStringType(value.type) && value.data.size() % sizeof(wchar_t) == 0) {
                std::wstring text(value.data.size() / sizeof(wchar_t), L'\0');
                std::memcpy(text.data(), value.data.data(), value.data.size());
                out += '"';
                AppendEscaped(out, text);
                out += '"';
            } else {
                static const char* kHex = "0123456789abcdef";
                // Two lower-case digits per byte, high nibble first: byte 0xA5 is written as a5.
                for (unsigned char b : value.data) {
                    out += kHex[b >> 4];
                    out += kHex[b & 15];
                }
            }
            out += '\n';
        }
    }
    return out;
}

// Parsing is tolerant: a malformed line is skipped rather than failing the hive. A repeated [key]
// section merges into the same entry and keeps the last spelling, and a repeated value name is
// appended again, so FindValue sees only the first.
KeyMap Parse(const std::string& bytes) {
    KeyMap keys;
    Key* current = nullptr;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        // Position 1 skips the '[' so ReadQuoted starts at the opening quote of the key path.
        size_t pos = 1;
        std::wstring text;
        if (line[0] == '[') {
            // Cleared before the read, so values under a malformed or empty key header are dropped
            // instead of being added to the previous key.
            current = nullptr;
            if (ReadQuoted(line, pos, text) && !text.empty()) {
                auto& key = keys[ToUpper(text)];
                key.path = text;
                current = &key;
            }
            continue;
        }
        pos = 0;
        if (current == nullptr || !ReadQuoted(line, pos, text) || pos >= line.size() ||
            line[pos] != '=')
            continue;
        Value value;
        value.name = text;
        char* type_end = nullptr;
        // The type is decimal; the line is skipped unless ':' follows the digits directly.
        value.type = static_cast<DWORD>(std::strtoul(line.c_str() + pos + 1, &type_end, 10));
        if (*type_end != ':')
            continue;
        pos = type_end - line.c_str() + 1;
        if (pos < line.size() && line[pos] == '"') {
            std::wstring data;
            if (!ReadQuoted(line, pos, data))
                continue;
            // Quoted data is stored as wide-character bytes, so "ab" becomes 2 * sizeof(wchar_t)
            // bytes, with no NUL added.
            value.data.assign(reinterpret_cast<const char*>(data.data()),
                              data.size() * sizeof(wchar_t));
        } else {
            // Reads digit pairs; an odd trailing digit is ignored.
            for (; pos + 1 < line.size(); pos += 2) {
                value.data +=
                    static_cast<char>(std::strtoul(line.substr(pos, 2).c_str(), nullptr, 16));
            }
        }
        current->values.push_back(std::move(value));
    }
    return keys;
}

// ---- loading and saving

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat st;
    // A failed stat gives nullopt, and two nullopt identities compare equal, so a hive file that
    // stays missing is not reloaded on every call.
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_ino, st.st_size, st.st_mtim};
}

// The hive as on disk now; re-read only when the file changed.
Hive& LoadLocked(Store& store, int hive_index) {
    // Called with store.mutex held. The first call always parses because `loaded_from` starts
    // empty. A missing or unreadable file yields an empty key map, not an error.
    Hive& hive = store.hives[hive_index];
    std::string path = HiveFile(store, hive_index);
    auto identity = IdentityOf(path);
    if (hive.loaded_from == path && hive.identity == identity)
        return hive;
    hive.loaded_from = path;
    hive.identity = identity;
    std::string bytes;
    hive.keys = identity && ReadWholeFile(std::string_view(path), bytes) ? Parse(bytes) : KeyMap();
    return hive;
}

// Holds the hive's lock file, so processes sharing the store change it one
// at a time.
class HiveLock {
public:
    // The lock file is created on demand; flock is retried when a signal interrupts it, and the
    // lock is released by close in the destructor.
    explicit HiveLock(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~HiveLock() {
        if (fd_ >= 0)
            close(fd_);
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

bool MakeDirectories(const std::string& path) {
    // Creates every prefix that ends at a '/' and then the full path; i starts at 1 so a leading
    // '/' is never tried as an empty name. "/a/b" runs mkdir on "/a" and then "/a/b", and EEXIST
    // counts as success.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (mkdir(path.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

// Runs `change` on the freshly loaded hive under the file lock and saves the
// hive when it reports a change. Returns the change's result, or an error
// when the store cannot be written.
template <class Change>
LSTATUS Modify(Store& store, int hive_index, Change change) {
    // Callers hold store.mutex. The order matters: the hive is reloaded only after the file lock
    // is held, so the change applies to whatever another process saved last, not to a stale cache.
    std::string dir = DirectoryLocked(store);
    if (!MakeDirectories(dir))
        return ERROR_ACCESS_DENIED;
    HiveLock lock(dir + "/" + kHiveNames[hive_index] + ".lock");
    if (!lock.ok())
        return ERROR_ACCESS_DENIED;
    Hive& hive = LoadLocked(store, hive_index);
    // A copy kept so a failed write can put the cached map back to its loaded state.
    KeyMap before = hive.keys;
    bool changed = false;
    LSTATUS status = change(hive.keys, changed);
    // With no change reported nothing is written, and the lambda's status, error or not, is
    // returned as is.
    if (!changed)
        return status;
    std::string path = HiveFile(store, hive_index);
    if (!WriteFileAtomically(std::string_view(path), Serialize(hive.keys))) {
        hive.keys = std::move(before);
        return ERROR_CANTWRITE;
    }
    // Recording the new file's identity lets the next LoadLocked accept this process's own write
    // without reading it again.
    hive.identity = IdentityOf(path);
    return status;
}

// ---- keys and handles

int RootIndex(HKEY key) {
    // The four roots are fixed pointer values: 0x80000001 gives index 1 (HKEY_CURRENT_USER); any
    // other value, including other predefined numbers such as 0x80000005, gives -1.
    auto value = reinterpret_cast<uintptr_t>(key);
    if (value >= 0x80000000u && value < 0x80000000u + kHiveCount)
        return static_cast<int>(value - 0x80000000u);
    return -1;
}

struct Opened {
    int hive = -1;
    std::wstring path;
    REGSAM rights = 0;
};

// The hive, path and rights behind a root or an opened key.
std::optional<Opened> Resolve(HKEY key) {
    // A root has the empty path and all rights; any other handle must be a KeyObject in the handle
    // table, so a handle of another kind resolves to nothing.
    int root = RootIndex(key);
    if (root >= 0)
        return Opened{root, L"", KEY_ALL_ACCESS};
    auto object = std::dynamic_pointer_cast<KeyObject>(LookupHandle(reinterpret_cast<HANDLE>(key)));
    if (!object)
        return std::nullopt;
    return Opened{object->hive, object->path, object->rights};
}

// Joins a sub-key path; ERROR_BAD_PATHNAME for a leading backslash or an
// over-long name.
LSTATUS Join(const std::wstring& base, LPCWSTR sub_key, std::wstring& out) {
    // Empty components are skipped, so base "Software" with "Vendor\\\\App\\" gives
    // "Software\\Vendor\\App"; a null sub_key returns the base unchanged.
    out = base;
    if (sub_key == nullptr)
        return ERROR_SUCCESS;
    std::wstring_view rest(sub_key);
    if (!rest.empty() && rest[0] == L'\\')
        return ERROR_BAD_PATHNAME;
    while (!rest.empty()) {
        size_t slash = rest.find(L'\\');
        std::wstring_view part = rest.substr(0, slash);
        rest = slash == std::wstring_view::npos ? std::wstring_view() : rest.substr(slash + 1);
        if (part.empty())
            continue;
        if (part.size() > kMaxKeyNameLength)
            return ERROR_INVALID_PARAMETER;
        if (!out.empty())
            out += L'\\';
        out += part;
    }
    return ERROR_SUCCESS;
}

bool Exists(const KeyMap& keys, const std::wstring& path) {
    // The empty path is the hive root, which always exists.
    return path.empty() || keys.count(ToUpper(path)) > 0;
}

// The creation-case path of an existing key ("" for the root).
std::wstring StoredPath(const KeyMap& keys, const std::wstring& path) {
    // A path not in the map is returned as given.
    if (path.empty())
        return path;
    auto it = keys.find(ToUpper(path));
    return it == keys.end() ? path : it->second.path;
}

std::vector<const Key*> SubKeys(const KeyMap& keys, const std::wstring& path) {
    std::vector<const Key*> out;
    // Upper-cased keys that start with "P\" form one contiguous run from lower_bound in map order;
    // only entries with no further backslash are direct children, so "A\B" is listed under "A" and
    // "A\B\C" is not. For the root the prefix is empty and only names without a backslash count.
    std::wstring prefix = path.empty() ? L"" : ToUpper(path) + L"\\";
    for (auto it = keys.lower_bound(prefix); it != keys.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0)
            break;
        if (it->first.find(L'\\', prefix.size()) == std::wstring::npos)
            out.push_back(&it->second);
    }
    return out;
}

Value* FindValue(Key& key, LPCWSTR name) {
    // Names match case-insensitively, and a null name means the default value "".
    std::wstring wanted = name == nullptr ? L"" : name;
    for (auto& value : key.values) {
        if (CompareNoCase(value.name, wanted) == 0)
            return &value;
    }
    return nullptr;
}

HKEY NewKeyHandle(int hive, const std::wstring& path, REGSAM rights) {
    auto object = std::make_shared<KeyObject>();
    object->hive = hive;
    object->path = path;
    object->rights = rights;
    return reinterpret_cast<HKEY>(MakeHandle(object));
}

bool Allows(REGSAM granted, REGSAM needed) {
    // Every needed bit must be granted; needed 0 always passes.
    return (granted & needed) == needed;
}

// The key behind `key` when it holds the `needed` rights: ERROR_INVALID_HANDLE
// when nothing is behind it, ERROR_ACCESS_DENIED when it holds too few.
LSTATUS Open(HKEY key, REGSAM needed, Opened& opened) {
    // The rights check happens here, before the store mutex is taken.
    std::optional<Opened> found = Resolve(key);
    if (!found)
        return ERROR_INVALID_HANDLE;
    if (!Allows(found->rights, needed))
        return ERROR_ACCESS_DENIED;
    opened = std::move(*found);
    return ERROR_SUCCESS;
}

// The key behind `key` and the path of `sub_key` below it.
LSTATUS OpenBelow(HKEY key, LPCWSTR sub_key, Opened& opened, std::wstring& path) {
    // Needs no rights on the parent handle; each operation checks its own rights.
    if (LSTATUS status = Open(key, 0, opened); status != ERROR_SUCCESS)
        return status;
    return Join(opened.path, sub_key, path);
}

std::wstring LastComponent(const std::wstring& path) {
    // With no backslash the whole path is the name.
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

// An empty folder falls back to the environment, since DirectoryLocked ignores an empty override;
// the next load sees a new path and parses again.
void SetRegistryDirectory(const std::string& folder) {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    store.directory = folder;
}

std::string RegistryDirectory() {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    return DirectoryLocked(store);
}

}  // namespace vt

// `options` is ignored and the requested rights are granted as asked, without comparing them to
// the parent's. A null or empty sub_key opens the same key again as a new handle.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM rights, PHKEY result) {
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    vt::Opened opened;
    std::wstring path;
    if (LSTATUS status = vt::OpenBelow(key, sub_key, opened, path); status != ERROR_SUCCESS)
        return status;
    vt::Store& store = vt::TheStore();
    std::lock_guard lock(store.mutex);
    vt::Hive& hive = vt::LoadLocked(store, opened.hive);
    if (!vt::Exists(hive.keys, path))
        return ERROR_FILE_NOT_FOUND;
    *result = vt::NewKeyHandle(opened.hive, vt::StoredPath(hive.keys, path), rights);
    return ERROR_SUCCESS;
}

// Opening an existing key needs no KEY_CREATE_SUB_KEY right; that right is checked only when
// something must be created, after the parent is confirmed to still exist.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR class_name, DWORD options,
                        REGSAM rights, LPSECURITY_ATTRIBUTES security, PHKEY result,
                        DWORD* disposition) {
    if (result == nullptr || sub_key == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    vt::Opened opened;
    std::wstring path;
    if (LSTATUS status = vt::OpenBelow(key, sub_key, opened, path); status != ERROR_SUCCESS)
        return status;
    vt::Store& store = vt::TheStore();
    std::lock_guard lock(store.mutex);
    bool created = false;
    LSTATUS status =
        vt::Modify(store, opened.hive, [&](vt::KeyMap& keys, bool& changed) -> LSTATUS {
            // The parent's handle outlived its key, for example after RegDeleteKeyW from another
            // handle or process.
            if (!vt::Exists(keys, opened.path))
                return ERROR_KEY_DELETED;
            if (vt::Exists(keys, path))
                return ERROR_SUCCESS;
            if (!vt::Allows(opened.rights, KEY_CREATE_SUB_KEY))
                return ERROR_ACCESS_DENIED;
            // Every missing key on the way is created, keeping existing names' case.
            std::wstring built;
            std::wstring rest = path;
            while (!rest.empty()) {
                size_t slash = rest.find(L'\\');
                std::wstring part = rest.substr(0, slash);
                rest = slash == std::wstring::npos ? L"" : rest.substr(slash + 1);
                built = built.empty() ? part : built + L"\\" + part;
                // operator[] inserts an empty Key when missing, and its empty path marks it as
                // new.
                auto& entry = keys[vt::ToUpper(built)];
                if (entry.path.empty())
                    entry.path = built;
                // Continuing from the stored spelling keeps existing parents' case: with
                // "Software" stored, creating "SOFTWARE\\New" stores "Software\\New".
                built = entry.path;
            }
            // Reached only when the full path was missing, so at least one key was added and the
            // hive must be saved.
            created = changed = true;
            return ERROR_SUCCESS;
        });
    if (status != ERROR_SUCCESS)
        return status;
    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result =
        vt::NewKeyHandle(opened.hive, vt::StoredPath(store.hives[opened.hive].keys, path), rights);
    return ERROR_SUCCESS;
}

// With data null only the size is reported; with a buffer too small, *size receives the needed
// byte count: a 6-byte value and *size 4 give ERROR_MORE_DATA and *size 6.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR value_name, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* size) {
    if (data != nullptr && size == nullptr)
        return ERROR_INVALID_PARAMETER;
    vt::Opened opened;
    if (LSTATUS status = vt::Open(key, KEY_QUERY_VALUE, opened); status != ERROR_SUCCESS)
        return status;
    vt::Store& store = vt::TheStore();
    std::lock_guard lock(store.mutex);
    vt::Hive& hive = vt::LoadLocked(store, opened.hive);
    if (opened.path.empty())
        return ERROR_FILE_NOT_FOUND;  // roots hold no values
    auto it = hive.keys.find(vt::ToUpper(opened.path));
    if (it == hive.keys.end())
        return ERROR_KEY_DELETED;
    vt::Value* value = vt::FindValue(it->second, value_name);
    if (value == nullptr)
        return ERROR_FILE_NOT_FOUND;
    if (type != nullptr)
        *type = value->type;
    auto needed = static_cast<DWORD>(value->data.size());
    if (data == nullptr) {
        if (size != nullptr)
            *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, value->data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

// A null buffer with size 0 stores empty data. A new value is appended, which is its enumeration
// position.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size) {
    if (data == nullptr && size > 0)
        return ERROR_NOACCESS;
    vt::Opened opened;
    if (LSTATUS status = vt::Open(key, KEY_SET_VALUE, opened); status != ERROR_SUCCESS)
        return status;
    // Roots hold no values, so writing one is refused before any load.
    if (opened.path.empty())
        return ERROR_ACCESS_DENIED;
    vt::Store& store = vt::TheStore();
    std::lock_guard lock(store.mutex);
    return vt::Modify(store, opened.hive, [&](vt::KeyMap& keys, bool& changed) -> LSTATUS {
        auto it = keys.find(vt::ToUpper(opened.path));
        if (it == keys.end())
            return ERROR_KEY_DELETED;
        vt::Value* value = vt::FindValue(it->second, value_name);
        if (value == nullptr) {
            it->second.values.push_back({value_name == nullptr ? L"" : value_name, type, {}});
            value = &it->second.values.back();
        }
        value->type = type;
        value->data.assign(reinterpret_cast<const char*>(data), size);
        // Set even when the data is unchanged, so each successful call rewrites the hive file.
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR value_name) {
    vt::Opened opened;
    if (LSTATUS status = vt::Open(key, KEY_SET_VALUE, opened); status != ERROR_SUCCESS)
        return status;
    vt::Store& store = vt::TheStore();
    std::lock_guard lock(store.mutex);
    return vt::Modify(store, opened.hive, [&](vt::KeyMap& keys, bool& changed) -> LSTATUS {
        auto it = keys.find(vt::ToUpper(opened.path));
        // The map never holds the empty root path, so a root reports FILE_NOT_FOUND instead of
        // KEY_DELETED.
        if (it == keys.end())
            return opened.path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        vt::Value* value = vt::FindValue(it->second, value_name);
        if (value == nullptr)
            return ERROR_FILE_NOT_FOUND;
        // Turns the value pointer into an index; the remaining values keep their order.
        it->second.values.erase(it->second.values.begin() + (value - it->second.values.data()));
        changed = true;
        return ERROR_SUCCESS;
    });
}

// Only a key without sub-keys can be deleted, and no rights on the parent are needed. The
// empty-name check keeps a handle from deleting its own key through this call.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR sub_key) {
    if (sub_key == nullptr || *sub_key == L'\0')
        return ERROR_INVALID_PARAMETER;
    vt::Opened opened;
    std::wstring path;
    if (LSTATUS status = vt::OpenBelow(key, sub_key, opened, path); status != ERROR_SUCCESS)
        return status;
    vt::Store& store = vt::TheStore();
    std::lock_guard lock(store.mutex);
    return vt::Modify(store, opened.hive, [&](vt::KeyMap& keys, bool& changed) -> LSTATUS {
        auto it = keys.find(vt::ToUpper(path));
        if (it == keys.end())
            return ERROR_FILE_NOT_FOUND;
        if (!vt::SubKeys(keys, path).empty())
            return ERROR_ACCESS_DENIED;
        keys.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* name_size, DWORD* reserved,
                      LPWSTR class_name, DWORD* class_size, FILETIME* last_write) {
    if (name == nullptr || name_size == nullptr)
        return ERROR_INVALID_PARAMETER;
    vt::Opened opened;
    if (LSTATUS status = vt::Open(key, KEY_ENUMERATE_SUB_KEYS, opened); status != ERROR_SUCCESS)
        return status;
    vt::Store& store = vt::TheStore();
    std::lock_guard lock(store.mutex);
    vt::Hive& hive = vt::LoadLocked(store, opened.hive);
    if (!vt::Exists(hive.keys, opened.path))
        return ERROR_KEY_DELETED;
    // Children are listed again on each call in upper-case order, so keys created or deleted
    // between calls shift the indexes.
    auto children = vt::SubKeys(hive.keys, opened.path);
    if (index >= children.size())
        return ERROR_NO_MORE_ITEMS;
    std::wstring child = vt::LastComponent(children[index]->path);
    // *name_size counts characters including the NUL on input and excludes it on output: "App"
    // needs at least 4, and with 3 nothing is written and *name_size is left unchanged.
    if (*name_size <= child.size())
        return ERROR_MORE_DATA;
    std::wmemcpy(name, child.c_str(), child.size() + 1);
    *name_size = static_cast<DWORD>(child.size());
    // No class names or write times are stored, so the class comes back empty and the time zero.
    if (class_name != nullptr && class_size != nullptr && *class_size > 0)
        class_name[0] = L'\0';
    if (class_size != nullptr)
        *class_size = 0;
    if (last_write != nullptr)
        *last_write = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* name_size, DWORD* reserved,
                      DWORD* type, BYTE* data, DWORD* data_size) {
    if (name == nullptr || name_size == nullptr || (data != nullptr && data_size == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    vt::Opened opened;
    if (LSTATUS status = vt::Open(key, KEY_QUERY_VALUE, opened); status != ERROR_SUCCESS)
        return status;
    vt::Store& store = vt::TheStore();
    std::lock_guard lock(store.mutex);
    vt::Hive& hive = vt::LoadLocked(store, opened.hive);
    // Roots hold no values, so enumerating one ends at once.
    if (opened.path.empty())
        return ERROR_NO_MORE_ITEMS;
    auto it = hive.keys.find(vt::ToUpper(opened.path));
    if (it == hive.keys.end())
        return ERROR_KEY_DELETED;
    if (index >= it->second.values.size())
        return ERROR_NO_MORE_ITEMS;
    const vt::Value& value = it->second.values[index];
    // The name is checked before the data, and on either shortfall no output is written except
    // *data_size.
    if (*name_size <= value.name.size())
        return ERROR_MORE_DATA;
    auto needed = static_cast<DWORD>(value.data.size());
    if (data != nullptr && *data_size < needed) {
        *data_size = needed;
        return ERROR_MORE_DATA;
    }
    std::wmemcpy(name, value.name.c_str(), value.name.size() + 1);
    *name_size = static_cast<DWORD>(value.name.size());
    if (type != nullptr)
        *type = value.type;
    if (data != nullptr)
        std::memcpy(data, value.data.data(), needed);
    // Also set when data is null, which lets a caller learn the size of value `index`.
    if (data_size != nullptr)
        *data_size = needed;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    // Roots are never allocated, so closing one succeeds without doing anything; other handle
    // kinds are refused here and stay open.
    if (vt::RootIndex(key) >= 0)
        return ERROR_SUCCESS;
    if (!std::dynamic_pointer_cast<vt::KeyObject>(
            vt::LookupHandle(reinterpret_cast<HANDLE>(key)))) {
        return ERROR_INVALID_HANDLE;
    }
    return CloseHandle(reinterpret_cast<HANDLE>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
