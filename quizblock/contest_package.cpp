/*
 * This code keeps an unpacked copy of a 7z contest package and refreshes the contest's data file
 * over HTTP. UnpackContestPackage hashes the package and compares the hash with the one stored in
 * a record through ISetbook. It extracts again when the contest folder or index page is missing or
 * the hash differs. RefreshContestData reads an address from the settings file and downloads it
 * with WinHttpClient. It writes the body to a separate download file and moves that over the data
 * file. Its failures are logged, not thrown.
 */
#include "quizblock/contest_package.h"

#include <cstdio>
#include <cwctype>

#include "public/base/setbook.h"
#include "platform/core/file.h"
#include "platform/core/handle.h"
#include "platform/core/ini.h"
#include "public/Helper/Helper.h"
#include "public/base/exception.h"
#include "public/base/logger.h"
#include "public/base/md5.h"
#include "public/base/system_paths.h"
#include "public/base/text.h"
#include "public/http/win_http_client.h"
#include "quizblock/extract_7z.h"

namespace Vantor {

namespace {

// This is given as the source name of every exception thrown here.
const wchar_t kSource[] = L".\\DozedurodarFrame";
const wchar_t kRecordSection[] = L"dozedurodarframe";

// The digests compare ignoring case, so a stored hex digest in upper case still matches.
bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

}  // namespace

ContestFiles ContestFiles::ForThisProcess() {
    ContestFiles files;
    files.programDir = GetModuleDirectory();
    const wchar_t* appData = GetAppDataDir();
    // A null application data directory becomes an empty path.
    files.appDataDir = appData != nullptr ? appData : L"";
    return files;
}

// The file is read in 4096-byte chunks. An empty string comes back when the file cannot be opened
// or a read fails.
std::wstring FileMd5Hex(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return L"";
    Md5Context context;
    unsigned char buffer[4096];
    bool ok = true;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr)) {
            ok = false;
            break;
        }
        if (read == 0)
            break;
        Md5Update(context, buffer, read);
    }
    CloseHandle(file);
    if (!ok)
        return L"";
    return Utf8ToWide(Md5HexDigest(context));
}

bool SaveResponseToFile(const std::wstring& path, const WinHttpClient& client) {
    // An empty body is never written. A failed or partial write deletes the file, so no truncated
    // download is moved over the data.
    if (client.responseBody.empty())
        return false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(client.responseBody.size());
    bool ok = WriteFile(file, client.responseBody.data(), size, &written, nullptr) &&
              written == size && FlushFileBuffers(file);
    CloseHandle(file);
    if (!ok)
        DeleteFileW(path.c_str());
    return ok;
}

void UnpackContestPackage(ISetbook* setbook, const ContestFiles& files) {
    const std::wstring package = files.Package();
    // The hash is taken before the existence check. A missing package yields "" here and then
    // throws.
    const std::wstring md5 = FileMd5Hex(package);
    if (!IsExistFile(package))
        throw ArgumentExceptionImpl(kSource, 264, L"dozedurodar.7z不存在!");
    const std::wstring unpackFolder = files.UnpackFolder();
    if (!IsExistDirectory(unpackFolder))
        CreateDir(unpackFolder);

    // The record is written only when every unpack of this call succeeded: a failed unpack
    // must be tried again, not remembered as done.
    bool unpacked = false;
    bool allSucceeded = true;
    // The package's entries all sit in the contest folder; nothing else of the user's
    // application data is the package's to write.
    UnpackLimits limits;
    limits.folder = L"dozedurodar";
    auto unpack = [&] {
        unpacked = true;
        if (Extract7z(package, unpackFolder, limits) != 0)
            allSucceeded = false;
    };

    // Each of the three checks may call unpack, so one call can extract up to three times.
    if (!IsExistDirectory(files.ContestFolder()))
        unpack();

    bool changed = true;
    if (setbook != nullptr) {
        // Without a record file, changed stays true and the package is unpacked.
        setbook->Load(files.Record());
        if (IsExistFile(files.Record())) {
            std::wstring stored;
            setbook->GetString(stored, kRecordSection, L"md5", L"");
            changed = !SameIgnoringCase(md5, stored);
        }
    }
    if (changed)
        unpack();
    if (!IsExistFile(files.IndexPage()))
        unpack();

    // The record is written only when at least one unpack ran.
    if (unpacked && allSucceeded && setbook != nullptr) {
        setbook->SetString(kRecordSection, L"name", package);
        setbook->SetString(kRecordSection, L"md5", md5);
    }
}

void RefreshContestData(const ContestFiles& files) {
    try {
        // The address stays empty when the key is missing from the settings file.
        wchar_t address[260] = {};
        GetPrivateProfileStringW(L"dozedurodar", L"dataUrl", L"", address, 260,
                                 files.Settings().c_str());
        WinHttpClient client(address);
        const std::wstring failed = FormatIndexed(L"RefreshToken请求失败 url={0}!", address);
        if (!client.SendHttpRequest(L"GET"))
            throw ArgumentExceptionImpl(kSource, 235, failed, static_cast<int>(client.lastError));
        // An error page is no contest data: only a 200 answer replaces the file.
        if (client.statusCode != L"200")
            throw ArgumentExceptionImpl(kSource, 235, failed,
                                        std::wcstol(client.statusCode.c_str(), nullptr, 10));
        const std::wstring download = files.DownloadFile();
        // Only a completely written download replaces the data. A leftover download is removed
        // either way.
        if (SaveResponseToFile(download, client))
            MoveFileExW(download.c_str(), files.ContestData().c_str(), MOVEFILE_REPLACE_EXISTING);
        if (IsExistFile(download))
            DelFile(download);
    } catch (Exception& e) {
        LogError(L"%s(%d)\t%s(%d)", e.GetMessageText().c_str(), e.GetErrorCode(),
                 e.GetFile().c_str(), e.GetLine());
    }
}

}  // namespace Vantor
