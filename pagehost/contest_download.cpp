/*
 * Fetches a page over WinINet into memory and then writes it to disk through a temporary file, so
 * the target only ever changes to a complete copy. DownloadContestPage gets its URL from
 * ContestPageUrl, which is empty when the endpoint is refused. PrepareContestPage downloads into
 * 02.html and renames it over 01.html. It returns the file URL of 01.html whether or not the
 * download worked.
 */
#include "pagehost/contest_download.h"

#include <cstdio>
#include <filesystem>

#include "pagehost/page_request.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"
#include "platform/net/wininet.h"

namespace Vantor::pagehost {

bool DownloadPage(const std::wstring& url, const std::string& path) {
    // An empty URL, which ContestPageUrl returns for a refused endpoint, fails before any network
    // call.
    if (url.empty())
        return false;
    HINTERNET internet = InternetOpenA("Vantor", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!internet)
        return false;
    std::string ansiUrl = vt::WideToAnsiString(url);
    // The reload and no-cache-write flags make each call take a fresh copy from the server.
    HINTERNET file = InternetOpenUrlA(
        internet, ansiUrl.c_str(), nullptr, 0,
        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_EXISTING_CONNECT, 0);
    if (!file) {
        InternetCloseHandle(internet);
        return false;
    }
    DWORD status = 0;
    DWORD length = sizeof status;
    // A failed query or any status but 200 skips reading the body.
    bool ok = HttpQueryInfoW(file, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                             &length, nullptr) &&
              status == 200;
    std::string body;
    if (ok) {
        char block[4096];
        int failures = 0;
        for (;;) {
            DWORD read = 0;
            if (InternetReadFile(file, block, sizeof block, &read)) {
                if (read == 0)
                    break;
                body.append(block, read);
            } else if (++failures >= 5) {
                ok = false;
                break;
            }
        }
    }
    InternetCloseHandle(file);
    InternetCloseHandle(internet);
    // An empty body counts as failure, so an empty answer never replaces the page.
    if (!ok || body.empty())
        return false;
    // Written beside the target and renamed over it, so a failed write leaves nothing half done.
    std::string native = vt::NativePath(vt::AnsiToWideString(path));
    std::string temporary = native + ".part";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out)
        return false;
    bool written = std::fwrite(body.data(), 1, body.size(), out) == body.size();
    written = std::fclose(out) == 0 && written;
    // The .part file is removed after any write, close or rename failure.
    if (!written || std::rename(temporary.c_str(), native.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool DownloadContestPage(const std::string& path) {
    return DownloadPage(ContestPageUrl(), path);
}

std::wstring PrepareContestPage(const std::wstring& programFolder) {
    std::wstring downloaded = programFolder + L"\\jingsai\\02.html";
    std::wstring shown = programFolder + L"\\jingsai\\01.html";
    if (DownloadContestPage(vt::WideToAnsiString(downloaded))) {
        std::error_code ignored;
        // If this rename fails, 01.html stays as it was and the error is ignored.
        std::filesystem::rename(vt::NativePath(downloaded), vt::NativePath(shown), ignored);
    }
    return L"file://" + shown;
}

}  // namespace Vantor::pagehost
