/*
 * File and folder helpers over the Win32 find, create, copy and delete calls. Each one checks its
 * arguments and turns failures into the exception family from exception.h, tagged with kSource.
 * CreateDir and CopyDirectory build on IsExistDirectory, which reports a missing parent as plain
 * absence, so CreateDir can make whole chains of folders. CopyDirectory relies on CreateDir for
 * each target folder. Paths stay below MAX_PATH so they fit the fixed wchar_t buffers, and
 * GetModuleDirectory computes its answer once and caches it.
 */
#include "public/Helper/Helper.h"

#include <sys/stat.h>

#include <cwchar>

#include "platform/core/file.h"
#include "platform/core/last_error.h"
#include "platform/core/module.h"
#include "platform/core/paths.h"
#include "public/base/exception.h"
#include "public/base/text.h"

namespace Vantor {
namespace {

// The source file every exception of these helpers names.
constexpr const wchar_t kSource[] = L"..\\..\\public\\Helper\\Helper";

// Callers read this straight after the failing call, because later system calls may overwrite the
// thread's last error.
int LastErrorCode() {
    return static_cast<int>(GetLastError());
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The working buffers of these helpers hold MAX_PATH characters with the terminator.
bool TooLong(const std::wstring& path) {
    // A 259-character path passes and a 260-character one is refused.
    return path.size() >= MAX_PATH;
}

// Both codes mean the search matched nothing, as opposed to a search that failed.
bool IsNotFound(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES;
}

bool IsSymbolicLink(const std::wstring& path) {
    struct stat st {};
    // lstat looks at the entry itself rather than its target, so a link to a folder is caught even
    // though the search listed it as a directory. A failed lstat counts as not a link.
    return ::lstat(vt::NativePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

std::wstring GetModuleDirectory() {
    // The function-local static is set up once, thread-safely. If the lambda throws, the static
    // stays unset and the next call tries again.
    static const std::wstring directory = [] {
        wchar_t buffer[MAX_PATH] = {};
        DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
        // A result equal to MAX_PATH means the name was truncated, so it fails like a result of
        // zero.
        if (n == 0 || n >= MAX_PATH)
            throw SystemExceptionImpl(kSource, 47, L"GetModuleFileName failed! ", LastErrorCode());
        std::wstring file(buffer, n);
        size_t cut = file.find_last_of(L"\\/");
        // The path is cut at the last separator, so C:\app\x.exe gives C:\app. A separator at
        // index 0 is kept, so \x.exe gives \, and a name with no separator gives an empty folder.
        return cut == std::wstring::npos ? std::wstring() : file.substr(0, cut == 0 ? 1 : cut);
    }();
    return directory;
}

bool IsExistFile(const std::wstring& fileName) {
    // Every Exception becomes false, including the one raised for an empty name, so callers get a
    // plain yes or no.
    try {
        if (fileName.empty())
            throw ArgumentNullExceptionImpl(kSource, 65, L"IsExistFile 参数filename不能为空 ");
        WIN32_FIND_DATAW data{};
        HANDLE find = FindFirstFileW(fileName.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (!IsNotFound(error))
                throw SystemExceptionImpl(kSource, 86, L"FindFirstFile failed! ",
                                          static_cast<int>(error));
            return false;
        }
        // Any match counts, folders included, because the attributes are not checked.
        FindClose(find);
        return true;
    } catch (Exception&) {
        return false;
    }
}

bool IsExistDirectory(const std::wstring& dir) {
    if (dir.empty())
        throw ArgumentNullExceptionImpl(kSource, 133, L"IsExistDirectory 参数dir不能为空 \n");
    // A trailing separator names the same folder; the search wants it without one.
    std::wstring name = dir;
    if (name.size() > 1 && IsSeparator(name.back()) && name[name.size() - 2] != L':')
        name.pop_back();
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(name.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // A missing parent folder means this one is missing too, so CreateDir can make both.
        if (IsNotFound(error) || error == ERROR_PATH_NOT_FOUND)
            return false;
        throw SystemExceptionImpl(kSource, 155, L"FindFirstFile failed ! ",
                                  static_cast<int>(error));
    }
    FindClose(find);
    // A file with the folder's name gives false.
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateFile(const std::wstring& fileName) {
    if (fileName.empty())
        throw ArgumentNullExceptionImpl(kSource, 107, L"CreateFile 参数filename不能为空 ",
                                        LastErrorCode());
    // CREATE_ALWAYS truncates an existing file to zero bytes. The shared read and write access
    // lets other handles stay open.
    HANDLE file = CreateFileW(fileName.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) {
        int code = LastErrorCode();
        throw SystemExceptionImpl(
            kSource, 119, FormatIndexed(L"CreateFile failed,filename = {0} ", fileName), code);
    }
    // The handle is closed at once because only creation matters. The function returns true or
    // throws, never false.
    CloseHandle(file);
    return true;
}

bool CreateDir(const std::wstring& dir) {
    if (dir.empty())
        throw ArgumentNullExceptionImpl(kSource, 172, L"CreateDir 参数dir不能为空 ");
    // FindFirstFileW in IsExistDirectory would read ? and * as patterns.
    if (dir.find_first_of(L"?|*<>") != std::wstring::npos)
        throw ArgumentExceptionImpl(
            kSource, 185,
            FormatIndexed(L"目录名不能包含下列任何字符: * ? < > |  , dirname = {0} ", dir));
    // This bound also leaves room in the buffer below for dir.size() characters plus the
    // terminator.
    if (TooLong(dir))
        throw ArgumentExceptionImpl(kSource, 185,
                                    FormatIndexed(L"CreateDir path too long, dirname = {0} ", dir));
    if (IsExistDirectory(dir))
        return true;

    wchar_t buffer[MAX_PATH] = {};
    // Each separator ends a prefix that is made as a folder: for C:\a\b, first C:\a is made, then
    // the full path after the loop. The inner results are ignored, and a real failure shows in the
    // final call.
    for (size_t i = 0; i < dir.size(); ++i) {
        // Each prefix ending before a separator is a parent folder, except a drive ("C:").
        if (IsSeparator(dir[i]) && i > 0 && dir[i - 1] != L':') {
            buffer[i] = L'\0';
            CreateDirectoryW(buffer, nullptr);
        }
        buffer[i] = dir[i];
    }
    buffer[dir.size()] = L'\0';
    if (!CreateDirectoryW(buffer, nullptr)) {
        int code = LastErrorCode();
        // Made by the walk (a trailing separator) or by someone else meanwhile: it exists.
        if (code == static_cast<int>(ERROR_ALREADY_EXISTS) && IsExistDirectory(dir))
            return true;
        throw SystemExceptionImpl(kSource, 217, L"CreateDirectory failed! ", code);
    }
    return true;
}

void CopyDirectory(const std::wstring& source, const std::wstring& destination, bool failIfExists) {
    if (source.empty())
        throw ArgumentNullExceptionImpl(kSource, 629, L"CopyDirectory 源文件目录不能为空 !");
    if (!IsExistDirectory(destination))
        CreateDir(destination);

    std::wstring from = source;
    std::wstring to = destination;
    // A separator is appended so that names can be added directly and the search pattern becomes
    // <source>\*.*.
    if (!IsSeparator(from.back()))
        from += L'\\';
    if (!IsSeparator(to.back()))
        to += L'\\';
    std::wstring pattern = from + L"*.*";
    // An over-long pattern or a failed search ends the copy silently, with nothing reported.
    if (TooLong(pattern))
        return;

    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name(data.cFileName, wcsnlen(data.cFileName, MAX_PATH));
        // The entries for the folder itself and its parent would otherwise recurse without end.
        if (name == L"." || name == L"..")
            continue;
        std::wstring childFrom = from + name;
        std::wstring childTo = to + name;
        if (TooLong(childFrom) || TooLong(childTo))
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A link to a folder could lead back into the tree or out of it: never followed.
            if (IsSymbolicLink(childFrom))
                continue;
            // The recursive call makes childTo through CreateDir. Depth is bounded because each
            // level lengthens the path until TooLong stops it.
            CopyDirectory(childFrom, childTo, failIfExists);
        } else {
            // With failIfExists true, an existing target file is kept; with false, it is
            // overwritten. A failed copy is ignored.
            CopyFileW(childFrom.c_str(), childTo.c_str(), failIfExists ? TRUE : FALSE);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

bool DelFile(const std::wstring& fileName) {
    if (fileName.empty())
        throw ArgumentNullExceptionImpl(kSource, 424, L"DelFile参数filename不能为空  ");
    // A missing file also throws, so the function returns true or throws.
    if (!DeleteFileW(fileName.c_str())) {
        int code = LastErrorCode();
        throw SystemExceptionImpl(
            kSource, 432, FormatIndexed(L"DeleteFile failed ! filename = {0} ", fileName), code);
    }
    return true;
}

}  // namespace Vantor
