/*
 * Turns Windows-style paths, known-folder ids and environment calls into their native forms.
 * NativePath changes '\' to '/' and, when the exact path is missing, asks the shared KeptFolders
 * cache for a case-insensitive match for each missing component. NoteNameAdded passes the names
 * this process creates to that cache, so a kept folder stays current without being read again.
 * KnownFolder and TempFolder pick folders from environment variables, with home-relative
 * fallbacks. The Windows entry points copy results out under Windows buffer-length rules through
 * CopyWithWindowsLength, and one mutex guards the cache while folder reads run outside it.
 */
#include "platform/core/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/core/environment.h"
#include "platform/core/last_error.h"
#include "platform/core/text.h"

namespace vt {
namespace {

// A variable that is unset and one set to the empty string both come back empty, so every caller
// treats them alike as absent.
std::string Variable(const char* name) {
    std::string value;
    return ReadEnvironmentVariable(name, value) ? value : std::string();
}

// The loop stops at one character, so "/" stays the root while "a//" becomes "a".
std::string StripTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Falls back to /tmp when HOME is unset or empty, so every home-relative default below still gives
// an absolute path.
std::string Home() {
    std::string home = Variable("HOME");
    return home.empty() ? std::string("/tmp") : StripTrailingSlash(home);
}

// Returns the first non-empty variable of `names`, tried in order, with '\' turned into '/' and
// trailing slashes removed. It is empty when all of them are unset or empty. E.g.
// LOCALAPPDATA="C:\x\" gives "C:/x".
std::string FirstOf(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        std::string value = Variable(name);
        if (!value.empty()) {
            // Only the separators change: a folder named by a setting is used
            // as written, whether or not it exists yet.
            for (auto& c : value) {
                if (c == '\\')
                    c = '/';
            }
            return StripTrailingSlash(value);
        }
    }
    return {};
}

// LOCALAPPDATA wins over XDG_DATA_HOME, and with neither the result is <home>/.local/share.
// Several other defaults below are built under this folder.
std::string LocalAppData() {
    std::string value = FirstOf({"LOCALAPPDATA", "XDG_DATA_HOME"});
    return value.empty() ? Home() + "/.local/share" : value;
}

std::string WindowsFolder() {
    std::string value = FirstOf({"SystemRoot", "windir"});
    return value.empty() ? LocalAppData() + "/vantor/Windows" : value;
}

// Creates each ancestor of `path` in turn, at every '/' boundary and then the whole path. For
// "/a/b" it tries "/a" and then "/a/b". Starting at 1 skips the empty prefix of an absolute path.
// An entry that already exists (EEXIST) is passed over, and any other mkdir failure stops with
// false.
bool MakeDirectories(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

// Windows length rules: the length when it fits (with NUL), else the size
// needed including the NUL, nothing written.
DWORD CopyWithWindowsLength(const std::wstring& text, LPWSTR buffer, DWORD size) {
    // A null buffer or one too small writes nothing and returns the size needed: a 10-character
    // text with size 10 returns 11.
    if (buffer == nullptr || text.size() + 1 > size)
        return static_cast<DWORD>(text.size() + 1);
    // The NUL is copied too, but the return value counts only the characters.
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

}  // namespace

std::wstring ForwardSlashes(std::wstring_view path) {
    std::wstring out(path);
    for (auto& c : out) {
        if (c == L'\\')
            c = L'/';
    }
    return out;
}

// A path of exactly MAX_PATH characters already counts as too long, because a MAX_PATH buffer must
// also hold the NUL.
bool IsPathTooLong(std::wstring_view path) {
    return path.size() >= MAX_PATH;
}

namespace {

// The names of a folder by their case-folded form, for case-insensitive look-ups. A folder
// read once is kept while it is large (it is read again whenever it changed since), and the
// platform's own creations are added to it as they happen, so filling a folder with N new
// names reads it once instead of N times. A small folder is read on every look-up: that is
// cheap, and a name another process adds in the same clock tick as one of ours, which the
// folder's times cannot show, is then never missed.
constexpr size_t kKeptFolderSize = 256;
// At most this many large folders are kept; another one then replaces the one used longest ago
// (see Slot).
constexpr size_t kKeptFolders = 8;

// A folder's identity and change marks. Any difference in device, inode, either time, size or link
// count means its names may have changed and must be read again.
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    off_t size = 0;
    nlink_t links = 0;

    bool operator==(const FolderStamp& o) const {
        return device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec && size == o.size && links == o.links;
    }
};

FolderStamp StampOf(const struct stat& st) {
    FolderStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.modified = st.st_mtim;
    stamp.changed = st.st_ctim;
    stamp.size = st.st_size;
    stamp.links = st.st_nlink;
    return stamp;
}

// False when the folder cannot be stat'ed or is not a directory, and callers then report no match.
bool StampOf(const std::string& folder, FolderStamp& stamp) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    stamp = StampOf(st);
    return true;
}

// Case-folded name -> the entry holding it; among several case variants the smallest byte
// order wins, so the choice is stable.
using FoldedNames = std::unordered_map<std::wstring, std::string>;

// The key every look-up compares: ToUpper applied to the wide text. Two names with the same key
// count as case variants of each other.
std::wstring Folded(std::string_view name) {
    return ToUpper(Utf8ToWideString(name));
}

// When two names share a key, the byte-wise smaller one is kept ("A.txt" over "a.txt"), so the
// result does not depend on readdir order.
void AddName(FoldedNames& names, const std::string& name) {
    auto [it, added] = names.try_emplace(Folded(name), name);
    if (!added && name < it->second)
        it->second = name;
}

// Skips "." and ".."; it returns false only when the folder cannot be opened.
bool ReadFolder(const std::string& folder, FoldedNames& names) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            AddName(names, entry->d_name);
    }
    closedir(dir);
    return true;
}

// Shared by every look-up. Each entry pairs a folder's stamp with its folded names, and a kept
// entry is trusted only while a fresh stamp still equals the stored one.
class KeptFolders {
public:
    // The entry of `folder` equal to `name` but for case; empty when none. `known` is the
    // folder's stat when the caller has just taken it.
    std::string Match(const std::string& folder, const std::string& name,
                      const struct stat* known = nullptr) {
        // Reuses the caller's stat when given, which saves a second stat of the same folder. The
        // stamp is always taken before any read.
        FolderStamp stamp;
        if (known != nullptr)
            stamp = StampOf(*known);
        else if (!StampOf(folder, stamp))
            return {};
        {
            std::lock_guard lock(mutex_);
            if (Kept* kept = Find(folder); kept != nullptr && kept->stamp == stamp) {
                // The clock tick marks the entry as just used, which keeps it out of Slot's choice
                // for replacement.
                kept->used = ++clock_;
                return Lookup(kept->names, name);
            }
        }
        // Read outside the lock; the stamp taken before the read makes any change during it
        // show at the next look-up.
        FoldedNames names;
        if (!ReadFolder(folder, names))
            return {};
        // The match is taken before the names may be moved into the cache below.
        std::string match = Lookup(names, name);
        std::lock_guard lock(mutex_);
        // A folder under kKeptFolderSize names is not kept, and any earlier entry for it is
        // dropped, so a folder that shrank is no longer answered from old names.
        if (names.size() < kKeptFolderSize) {
            Forget(folder);
            return match;
        }
        // Another thread may have stored this folder while the lock was released; that entry is
        // then overwritten rather than duplicated.
        Kept* kept = Find(folder);
        if (kept == nullptr)
            kept = Slot(folder);
        kept->stamp = stamp;
        kept->names = std::move(names);
        kept->used = ++clock_;
        return match;
    }

    // `name` was just made in `folder` by this process.
    void Added(const std::string& folder, const std::string& name) {
        std::lock_guard lock(mutex_);
        // Only a folder that is already kept is updated, because one that is not kept is read
        // fresh at its next look-up anyway.
        Kept* kept = Find(folder);
        if (kept == nullptr)
            return;
        FolderStamp stamp;
        // The stamp is taken again after the creation, so the next Match finds it equal and skips
        // a read. If the folder can no longer be stat'ed, its entry is dropped.
        if (!StampOf(folder, stamp)) {
            Forget(folder);
            return;
        }
        AddName(kept->names, name);
        kept->stamp = stamp;
    }

private:
    // `used` holds the clock_ value of the entry's last look-up or store, which is the basis for
    // choosing which entry to replace.
    struct Kept {
        std::string folder;
        FolderStamp stamp;
        FoldedNames names;
        uint64_t used = 0;
    };

    static std::string Lookup(const FoldedNames& names, const std::string& name) {
        auto it = names.find(Folded(name));
        return it == names.end() ? std::string() : it->second;
    }

    // A linear search, since Slot never lets the list grow past kKeptFolders entries.
    Kept* Find(const std::string& folder) {
        for (Kept& kept : kept_)
            if (kept.folder == folder)
                return &kept;
        return nullptr;
    }

    void Forget(const std::string& folder) {
        std::erase_if(kept_, [&folder](const Kept& kept) { return kept.folder == folder; });
    }

    // A place for `folder`: a new one, or the one used longest ago.
    Kept* Slot(const std::string& folder) {
        Kept* slot = nullptr;
        if (kept_.size() < kKeptFolders) {
            slot = &kept_.emplace_back();
        } else {
            // With every place taken, the entry with the smallest `used` is reused; the caller
            // then overwrites its stamp and names.
            slot = &kept_.front();
            for (Kept& kept : kept_)
                if (kept.used < slot->used)
                    slot = &kept;
        }
        slot->folder = folder;
        return slot;
    }

    std::mutex mutex_;
    std::vector<Kept> kept_;
    uint64_t clock_ = 0;
};

// One cache for the whole process, built on first use; a function-local static is initialised once
// even when the first calls run at the same time.
KeptFolders& Folders() {
    static KeptFolders folders;
    return folders;
}

// "dir/" -> "dir", "" -> "."; the form every look-up of a folder uses.
std::string FolderKey(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder.empty() ? std::string(".") : folder;
}

}  // namespace

// Drops trailing slashes, then splits at the last '/'. "a/b/c/" gives folder "a/b/" (keyed "a/b")
// and name "c", a bare "c" goes to folder ".", and "/x" goes to folder "/". A path that reduces to
// "/" leaves an empty name and is ignored.
void NoteNameAdded(std::string_view native_path) {
    std::string path(native_path);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!name.empty())
        Folders().Added(FolderKey(folder), name);
}

std::string NativePath(std::string_view utf8_path) {
    std::string path(utf8_path);
    for (auto& c : path) {
        if (c == '\\')
            c = '/';
    }
    struct stat st;
    // The path is used as written when it exists, or when lstat fails for a reason other than a
    // missing entry, such as EACCES. Only ENOENT leads to the case search. lstat is used, so a
    // dangling symlink counts as existing.
    if (path.empty() || lstat(path.c_str(), &st) == 0 || errno != ENOENT)
        return path;
    // Windows names ignore case: resolve each missing component against the
    // entries of its folder; the rest stays as written once one is not found.
    // The usual case, a new name in a folder that exists as written, needs
    // only that folder.
    size_t last_slash = path.rfind('/');
    // Fast path for a slash that is neither first nor last: "docs/Read.me" gives folder "docs" and
    // last "Read.me". If that folder exists as written, only the last component is matched, using
    // the stat just taken.
    if (last_slash != std::string::npos && last_slash > 0 && last_slash + 1 < path.size()) {
        std::string folder = path.substr(0, last_slash);
        std::string last = path.substr(last_slash + 1);
        if (last != "." && last != ".." && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::string match = Folders().Match(FolderKey(folder), last, &st);
            // With no match the path stays as the caller wrote it, so a new file is created under
            // that spelling.
            return match.empty() ? path : folder + "/" + match;
        }
    }
    // Slow path: walks the components from the left, building `resolved` with a trailing '/'. For
    // "/Home/u/F" with only /home present, "Home" fails lstat, is matched to "home", and the walk
    // goes on from "/home/".
    std::string resolved;
    size_t pos = 0;
    if (path[0] == '/') {
        resolved = "/";
        pos = 1;
    }
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        size_t end = slash == std::string::npos ? path.size() : slash;
        std::string part = path.substr(pos, end - pos);
        std::string candidate = resolved + part;
        // Empty parts (from "//"), "." and ".." are kept as written without a look-up.
        if (!part.empty() && part != "." && part != ".." && lstat(candidate.c_str(), &st) != 0) {
            std::string match = Folders().Match(FolderKey(resolved), part);
            // When nothing matches, the rest of the path from this component on is returned
            // unchanged.
            if (match.empty())
                return resolved + path.substr(pos);
            candidate = resolved + match;
        }
        if (slash == std::string::npos)
            return candidate;
        resolved = candidate + "/";
        pos = slash + 1;
    }
    return resolved;
}

std::string NativePath(std::wstring_view path) {
    return NativePath(std::string_view(WideToUtf8String(path)));
}

std::wstring KnownFolder(int csidl) {
    std::string folder;
    // Only the low byte selects the folder, so flag bits such as CSIDL_FLAG_CREATE do not change
    // it: 0x801c gives the same folder as 0x001c.
    switch (csidl & 0xFF) {
        case CSIDL_APPDATA:
            folder = FirstOf({"APPDATA", "XDG_CONFIG_HOME"});
            if (folder.empty())
                folder = Home() + "/.config";
            break;
        case CSIDL_LOCAL_APPDATA:
            folder = LocalAppData();
            break;
        case CSIDL_COMMON_APPDATA:
            folder = FirstOf({"ProgramData", "ALLUSERSPROFILE"});
            if (folder.empty())
                folder = LocalAppData() + "/vantor/ProgramData";
            break;
        case CSIDL_PERSONAL: {
            // USERPROFILE takes priority; XDG_DOCUMENTS_DIR is read only when USERPROFILE is unset
            // or empty.
            std::string profile = FirstOf({"USERPROFILE"});
            if (!profile.empty()) {
                folder = profile + "/Documents";
            } else {
                folder = FirstOf({"XDG_DOCUMENTS_DIR"});
                if (folder.empty())
                    folder = Home() + "/Documents";
            }
            break;
        }
        case CSIDL_DESKTOPDIRECTORY: {
            std::string profile = FirstOf({"USERPROFILE"});
            folder = (profile.empty() ? Home() : profile) + "/Desktop";
            break;
        }
        // Both program-files ids map to the same folder.
        case CSIDL_PROGRAM_FILES:
        case CSIDL_PROGRAM_FILESX86:
            folder = FirstOf({"ProgramFiles"});
            if (folder.empty())
                folder = LocalAppData() + "/vantor/Program Files";
            break;
        case CSIDL_WINDOWS:
            folder = WindowsFolder();
            break;
        case CSIDL_SYSTEM:
            folder = WindowsFolder() + "/System32";
            break;
        // Unknown ids give an empty string, which SHGetFolderPathW turns into E_INVALIDARG.
        default:
            return {};
    }
    return Utf8ToWideString(folder);
}

// Unlike KnownFolder, the result ends in '/': TMP="C:\t" gives "C:/t/". FirstOf has already
// stripped any trailing slashes, so exactly one is added.
std::wstring TempFolder() {
    std::string folder = FirstOf({"TMP", "TEMP", "TMPDIR"});
    if (folder.empty())
        folder = "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return Utf8ToWideString(folder);
}

}  // namespace vt

HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path) {
    if (path == nullptr)
        return E_INVALIDARG;
    // Emptied first, so every later failure leaves an empty string in the caller's buffer.
    path[0] = L'\0';
    std::wstring folder = vt::KnownFolder(csidl);
    if (folder.empty())
        return E_INVALIDARG;
    // Checked before anything is created, so a path that cannot be returned is never made on disk.
    if (vt::IsPathTooLong(folder))
        return E_FAIL;
    if ((csidl & CSIDL_FLAG_CREATE) != 0 && !vt::MakeDirectories(vt::WideToUtf8String(folder))) {
        return E_FAIL;
    }
    // The length check above keeps the folder plus its NUL within MAX_PATH characters, the buffer
    // size callers must provide.
    std::wmemcpy(path, folder.c_str(), folder.size() + 1);
    return S_OK;
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
    return vt::CopyWithWindowsLength(vt::KnownFolder(CSIDL_SYSTEM), buffer, size);
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
    return vt::CopyWithWindowsLength(vt::KnownFolder(CSIDL_WINDOWS), buffer, size);
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    return vt::CopyWithWindowsLength(vt::TempFolder(), buffer, size);
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    std::vector<char> cwd(4096);
    // getcwd fails with ERANGE while the buffer is too small, so the buffer starts at 4096 bytes
    // and doubles each time. Any other error sets the last error and returns 0.
    while (getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE) {
            vt::SetLastErrorFromErrno(errno);
            return 0;
        }
        cwd.resize(cwd.size() * 2);
    }
    return vt::CopyWithWindowsLength(vt::Utf8ToWideString(cwd.data()), buffer, size);
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (vt::IsPathTooLong(path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    // Going through NativePath means a folder written in other case or with '\' separators is
    // still entered. ENOENT and ENOTDIR both map to ERROR_PATH_NOT_FOUND.
    if (chdir(vt::NativePath(std::wstring_view(path)).c_str()) != 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                         : vt::ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    if (name == nullptr || *name == L'\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string value;
    if (!vt::ReadEnvironmentVariable(vt::WideToUtf8String(name), value)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::wstring wide = vt::Utf8ToWideString(value);
    if (wide.empty()) {
        // Windows reports an empty value as 0 with the last error cleared.
        if (buffer != nullptr && size > 0)
            buffer[0] = L'\0';
        SetLastError(ERROR_SUCCESS);
        return 0;
    }
    // A value that fits returns its length without the NUL; otherwise the function returns the
    // size needed including the NUL.
    return vt::CopyWithWindowsLength(wide, buffer, size);
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
    // Empty names and names containing '=' are refused.
    if (name == nullptr || *name == L'\0' || std::wcschr(name, L'=') != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The converted value lives in a named string, so its c_str() stays valid for the whole call
    // below.
    const std::string utf8_value = value == nullptr ? std::string() : vt::WideToUtf8String(value);
    if (!vt::WriteEnvironmentVariable(vt::WideToUtf8String(name),
                                      value == nullptr ? nullptr : utf8_value.c_str())) {
        vt::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR dest, DWORD size) {
    if (source == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring_view text(source);
    std::wstring out;
    size_t i = 0;
    // Scans for pairs of '%'. The text before a pair is copied, and a known non-empty name between
    // them is replaced by its value.
    while (i < text.size()) {
        size_t open = text.find(L'%', i);
        if (open == std::wstring_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        size_t close = text.find(L'%', open + 1);
        // A lone '%' with no partner is copied together with all the remaining text.
        if (close == std::wstring_view::npos) {
            out.append(text.substr(open));
            break;
        }
        std::wstring_view name = text.substr(open + 1, close - open - 1);
        std::string value;
        if (!name.empty() && vt::ReadEnvironmentVariable(vt::WideToUtf8String(name), value)) {
            out += vt::Utf8ToWideString(value);
            i = close + 1;
        } else {
            // Unknown: keep the first '%' and name; the closing '%' may open the next.
            out.append(text.substr(open, close - open));
            // For "%X%PATH%" with X unknown, "%X" is copied and scanning restarts at the second
            // '%', so "%PATH%" still expands. "%%" also comes out as "%%".
            i = close;
        }
    }
    // The full size with the NUL is returned whether or not it was copied; a null or too small
    // `dest` is left untouched.
    DWORD needed = static_cast<DWORD>(out.size() + 1);
    if (dest != nullptr && size >= needed)
        std::wmemcpy(dest, out.c_str(), needed);
    return needed;
}

