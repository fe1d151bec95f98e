// The contest page's files: the 7z package beside the host program, unpacked into the user's
// application-data folder when it is missing or has changed, and the contest data fetched
// afresh from the address in the package's settings file.
//
// Contract:
// - `UnpackContestPackage` raises ArgumentException "dozedurodar.7z不存在!" (".\DozedurodarFrame",
//   line 264) when the package is missing. It unpacks when the contest folder is missing, when
//   the unpack record is missing or names another MD5 (letter case ignored), or when
//   "index.html" is missing, and writes the record (name, md5) only when every unpack of the call
//   succeeded, so a failed unpack is tried again next time. A package holding anything outside
//   the "dozedurodar" folder, or more than the unpack limits allow, is refused whole. Without
//   a Setbook object there is no record: the package is unpacked whenever it is needed by the
//   other rules and nothing is written.
// - `RefreshContestData` never raises: failures are one error line in the log. "data.xml" is
//   replaced only by a complete answer with status 200 and a non-empty body, written to
//   "down.xml" first and moved over it; "down.xml" never stays behind.
// - `FileMd5Hex` gives 32 lower-case hexadecimal characters, or "" when the file cannot be read.
//
// Thread safety: the host window's thread; the steps block it while they run.
#pragma once

#include <string>

class WinHttpClient;

namespace Vantor {

class ISetbook;

// Where the contest's files live. Paths are Windows-style, without trailing backslash.
struct ContestFiles {
    std::wstring programDir;  // the host program's folder
    std::wstring appDataDir;  // the user's application-data folder

    static ContestFiles ForThisProcess();

    std::wstring Settings() const { return programDir + L"\\..\\local\\dozedurodar.ini"; }
    std::wstring Package() const { return programDir + L"\\..\\local\\dozedurodar.7z"; }
    std::wstring UnpackFolder() const { return appDataDir + L"\\vantor\\local"; }
    std::wstring ContestFolder() const { return UnpackFolder() + L"\\dozedurodar"; }
    std::wstring IndexPage() const { return ContestFolder() + L"\\index.html"; }
    std::wstring ContestData() const { return ContestFolder() + L"\\data.xml"; }
    std::wstring DownloadFile() const { return ContestFolder() + L"\\down.xml"; }
    std::wstring Record() const { return appDataDir + L"\\vantor\\data.ini"; }
};

void UnpackContestPackage(ISetbook* setbook, const ContestFiles& files);
void RefreshContestData(const ContestFiles& files);

std::wstring FileMd5Hex(const std::wstring& path);
// Writes the client's body to `path`; false for an empty body or a failed or short write (no
// partial file is left then).
bool SaveResponseToFile(const std::wstring& path, const WinHttpClient& client);

}  // namespace Vantor
