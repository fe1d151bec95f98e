/*
 * Downloads a URL with one GET into a new file under the cache folder and returns the file's wide
 * path to the caller. WinINet error numbers and HTTP statuses of 400 and above become INET_E_*
 * results. The body goes into a file created exclusively under a unique "stem[n].ext" name taken
 * from the URL. The cache folder comes from a mutex-guarded override, then from the environment.
 */
#include "platform/net/urlmon.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/core/environment.h"
#include "platform/core/test_settings.h"
#include "platform/core/text.h"
#include "platform/net/web_get.h"
#include "platform/net/wininet.h"

namespace vt::net {
namespace {

// Guards only the override; the environment lookups in UrlCacheDirectory run without it.
std::mutex g_cacheMutex;
std::string g_cacheDir;

// Connection failures map to the closest INET_E_* code; any other WinINet number, a connection
// abort for one, becomes a download failure.
HRESULT HresultOf(DWORD error) {
    switch (error) {
        case ERROR_INTERNET_INVALID_URL:
            return INET_E_INVALID_URL;
        case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
            return INET_E_UNKNOWN_PROTOCOL;
        case ERROR_INTERNET_NAME_NOT_RESOLVED:
        case ERROR_INTERNET_CANNOT_CONNECT:
            return INET_E_RESOURCE_NOT_FOUND;
        case ERROR_INTERNET_TIMEOUT:
            return INET_E_CONNECTION_TIMEOUT;
        case ERROR_INTERNET_SEC_CERT_CN_INVALID:
        case ERROR_INTERNET_INVALID_CA:
        case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
            return INET_E_SECURITY_PROBLEM;
        default:
            return INET_E_DOWNLOAD_FAILURE;
    }
}

// The URL's last path part, reduced to characters safe in a file name.
std::string CacheName(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    std::size_t scheme = path.find("://");
    std::size_t firstSlash = path.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    std::string name =
        firstSlash == std::string::npos ? std::string() : path.substr(path.rfind('/') + 1);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            c = '_';
    }
    // Dot names would name the folder or its parent, so they and the empty name become "download".
    if (name.empty() || name == "." || name == "..")
        name = "download";
    return name;
}

// Creates a new file "stem[n].ext" in the folder; returns its path and descriptor.
int CreateUnique(const std::string& folder, const std::string& name, std::string& path) {
    std::size_t dot = name.rfind('.');
    // A leading dot belongs to the stem: ".cfg" gives ".cfg[1]", while "a_b.png" gives
    // "a_b[1].png".
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    for (int n = 1; n < 10000; ++n) {
        path = folder + "/" + stem + "[" + std::to_string(n) + "]" + ext;
        // O_EXCL fails with EEXIST when the name is taken, so two downloads never share a file;
        // any other failure ends the search at once.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

}  // namespace

void SetUrlCacheDirectory(const std::string& folder) {
    std::lock_guard lock(g_cacheMutex);
    g_cacheDir = folder;
}

std::string UrlCacheDirectory() {
    {
        std::lock_guard lock(g_cacheMutex);
        if (!g_cacheDir.empty())
            return g_cacheDir;
    }
    // Precedence: override, test setting, XDG_CACHE_HOME, HOME, then /tmp when HOME is unset;
    // empty values count as unset.
    if (const char* env = vt::TestSetting("VT_URL_CACHE_DIR"); env && *env)
        return env;
    if (const char* xdg = vt::EnvironmentValue("XDG_CACHE_HOME"); xdg && *xdg)
        return std::string(xdg) + "/vantor/urlcache";
    const char* home = vt::EnvironmentValue("HOME");
    return std::string(home ? home : "/tmp") + "/.cache/vantor/urlcache";
}

}  // namespace vt::net

HRESULT URLDownloadToCacheFileW(void* caller, LPCWSTR url, LPWSTR fileName, DWORD bufferChars,
                                DWORD reserved, void* callback) {
    if (!url || !fileName || bufferChars == 0)
        return E_INVALIDARG;
    std::string narrowUrl = vt::WideToUtf8String(url);
    vt::net::WebSession session;
    session.agent = "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1)";
    vt::net::TransferResult result;
    if (DWORD error = vt::net::WebGet(session, narrowUrl, {}, true, result)) {
        return vt::net::HresultOf(error);
    }
    // Error pages are not saved: 404 and 410 mean the object is missing, other statuses are a
    // download failure.
    if (result.status >= 400) {
        return result.status == 404 || result.status == 410 ? INET_E_OBJECT_NOT_FOUND
                                                            : INET_E_DOWNLOAD_FAILURE;
    }
    std::string folder = vt::net::UrlCacheDirectory();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string path;
    int fd = vt::net::CreateUnique(folder, vt::net::CacheName(narrowUrl), path);
    if (fd < 0)
        return INET_E_DOWNLOAD_FAILURE;
    bool written = true;
    // write may store fewer bytes than asked, so the loop resumes at done; 0 or -1 stops it.
    for (std::size_t done = 0; done < result.body.size() && written;) {
        ssize_t n = ::write(fd, result.body.data() + done, result.body.size() - done);
        written = n > 0;
        if (written)
            done += static_cast<std::size_t>(n);
    }
    written = ::close(fd) == 0 && written;
    std::wstring widePath = vt::Utf8ToWideString(path);
    // The buffer needs room for the terminator, so a 40-character path needs bufferChars of at
    // least 41; either failure deletes the file.
    if (!written || widePath.size() + 1 > bufferChars) {
        ::unlink(path.c_str());
        return written ? static_cast<HRESULT>(0x8007007Au) : INET_E_DOWNLOAD_FAILURE;
    }
    std::wmemcpy(fileName, widePath.c_str(), widePath.size() + 1);
    return S_OK;
}
