/*
 * Implements WinINet's session and URL handles over an in-memory object table. Opening a session
 * stores a WebSession. Opening a URL runs the whole GET through WebGet with that session's
 * settings and stores the body and status as a UrlFile under a new handle. Reads and seeks move
 * the UrlFile's position, option calls change the session for URLs opened later, and closing
 * removes the table entry. Each call looks up its handle and checks the variant's kind; an unknown
 * handle sets ERROR_INVALID_HANDLE and the wrong kind sets ERROR_INTERNET_INCORRECT_HANDLE_TYPE.
 */
#include "platform/net/wininet.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

#include "platform/core/file.h"
#include "platform/core/last_error.h"
#include "platform/core/text.h"
#include "platform/net/web_get.h"

namespace {

// The response of one opened URL; position is the read offset into body and never exceeds
// body.size().
struct UrlFile {
    std::string body;
    std::size_t position = 0;
    int status = 0;
};

using InternetObject = std::variant<vt::net::WebSession, UrlFile>;

// Handles are small numbers so that a stale or foreign value is refused, never
// dereferenced.
class HandleTable {
public:
    HINTERNET Add(InternetObject object) {
        std::lock_guard lock(mutex_);
        // Ids only increase, so a closed handle is refused later instead of matching a newer
        // object.
        uintptr_t id = next_++;
        objects_[id] = std::make_shared<InternetObject>(std::move(object));
        return reinterpret_cast<HINTERNET>(id);
    }
    // Returns a shared owner, so an object closed by another thread while in use stays alive until
    // this caller lets go.
    std::shared_ptr<InternetObject> Find(HINTERNET handle) {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(reinterpret_cast<uintptr_t>(handle));
        return it == objects_.end() ? nullptr : it->second;
    }
    bool Remove(HINTERNET handle) {
        std::lock_guard lock(mutex_);
        return objects_.erase(reinterpret_cast<uintptr_t>(handle)) == 1;
    }

private:
    std::mutex mutex_;
    uintptr_t next_ = 0xC0DE0001;
    std::map<uintptr_t, std::shared_ptr<InternetObject>> objects_;
};

// Built once, on first use, as a function-local static, and kept until exit.
HandleTable& Handles() {
    static HandleTable table;
    return table;
}

std::wstring WideOrEmpty(LPCWSTR text) {
    return text ? std::wstring(text) : std::wstring();
}

HINTERNET OpenSession(std::string agent, DWORD accessType, std::wstring proxy,
                      std::wstring bypass) {
    // Only PRECONFIG, DIRECT and PROXY are accepted; the session starts with WebSession's default
    // time-outs and retries.
    if (accessType != INTERNET_OPEN_TYPE_PRECONFIG && accessType != INTERNET_OPEN_TYPE_DIRECT &&
        accessType != INTERNET_OPEN_TYPE_PROXY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    vt::net::WebSession session;
    session.agent = std::move(agent);
    session.accessType = accessType;
    session.proxy = std::move(proxy);
    session.proxyBypass = std::move(bypass);
    return Handles().Add(std::move(session));
}

HINTERNET OpenUrl(HINTERNET internet, const std::string& url, const std::string& headers,
                  DWORD flags) {
    auto object = Handles().Find(internet);
    auto* session = object ? std::get_if<vt::net::WebSession>(object.get()) : nullptr;
    if (!session) {
        SetLastError(object ? ERROR_INTERNET_INCORRECT_HANDLE_TYPE : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    vt::net::TransferResult result;
    // The GET finishes before any handle exists; a WinINet error becomes the last error and no
    // handle is made, while any HTTP status yields a handle.
    DWORD error = vt::net::WebGet(*session, url, vt::net::SplitHeaderLines(headers),
                                  (flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0, result);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return nullptr;
    }
    return Handles().Add(UrlFile{std::move(result.body), 0, result.status});
}

std::string TextOf(LPCWSTR text, DWORD length) {
    if (!text)
        return {};
    // A length of (DWORD)-1 reads up to the terminating NUL; any other length takes exactly that
    // many characters.
    std::wstring_view view = length == static_cast<DWORD>(-1) ? std::wstring_view(text)
                                                              : std::wstring_view(text, length);
    return vt::WideToUtf8String(view);
}

std::string AnsiTextOf(LPCSTR text, DWORD length) {
    if (!text)
        return {};
    std::string_view view =
        length == static_cast<DWORD>(-1) ? std::string_view(text) : std::string_view(text, length);
    // ANSI text passes through wide characters to reach the same UTF-8 form the wide entry points
    // produce.
    return vt::WideToUtf8String(vt::AnsiToWideString(view));
}

}  // namespace

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                        DWORD flags) {
    return OpenSession(vt::WideToUtf8String(WideOrEmpty(agent)), accessType, WideOrEmpty(proxy),
                       WideOrEmpty(proxyBypass));
}

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass,
                        DWORD flags) {
    auto wide = [](LPCSTR s) { return s ? vt::AnsiToWideString(s) : std::wstring(); };
    return OpenSession(vt::WideToUtf8String(wide(agent)), accessType, wide(proxy),
                       wide(proxyBypass));
}

HINTERNET InternetOpenUrlW(HINTERNET internet, LPCWSTR url, LPCWSTR headers, DWORD headersLength,
                           DWORD flags, DWORD_PTR context) {
    if (!url) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return OpenUrl(internet, vt::WideToUtf8String(url), TextOf(headers, headersLength), flags);
}

HINTERNET InternetOpenUrlA(HINTERNET internet, LPCSTR url, LPCSTR headers, DWORD headersLength,
                           DWORD flags, DWORD_PTR context) {
    if (!url) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return OpenUrl(internet, AnsiTextOf(url, static_cast<DWORD>(-1)),
                   AnsiTextOf(headers, headersLength), flags);
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, DWORD* read) {
    auto object = Handles().Find(file);
    auto* url = object ? std::get_if<UrlFile>(object.get()) : nullptr;
    // Checks run in order: unknown handle, wrong kind, then a missing count or a null buffer with
    // bytes requested; a null buffer passes only for a zero-byte read.
    if (!url || !read || (!buffer && toRead != 0)) {
        SetLastError(!object ? ERROR_INVALID_HANDLE
                     : !url  ? ERROR_INTERNET_INCORRECT_HANDLE_TYPE
                             : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Example: a 10-byte body at position 8 with toRead 5 copies 2 bytes and moves to 10; the next
    // call copies 0, sets *read to 0 and still returns TRUE.
    std::size_t n = std::min<std::size_t>(toRead, url->body.size() - url->position);
    if (n)
        std::memcpy(buffer, url->body.data() + url->position, n);
    url->position += n;
    *read = static_cast<DWORD>(n);
    return TRUE;
}

DWORD InternetSetFilePointer(HINTERNET file, LONG distance, LONG* distanceHigh, DWORD moveMethod,
                             DWORD_PTR context) {
    auto object = Handles().Find(file);
    auto* url = object ? std::get_if<UrlFile>(object.get()) : nullptr;
    if (!url) {
        SetLastError(object ? ERROR_INTERNET_INCORRECT_HANDLE_TYPE : ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // An unknown moveMethod gives base -1, which the check below refuses.
    long long base = moveMethod == FILE_BEGIN     ? 0
                     : moveMethod == FILE_CURRENT ? static_cast<long long>(url->position)
                     : moveMethod == FILE_END     ? static_cast<long long>(url->body.size())
                                                  : -1;
    long long target = base + distance;
    // The end itself is a valid position. Example: body 100, position 40, FILE_CURRENT with -50
    // gives -10, which is refused and leaves position unchanged; FILE_END with 0 gives 100.
    if (base < 0 || target < 0 || target > static_cast<long long>(url->body.size())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    url->position = static_cast<std::size_t>(target);
    if (distanceHigh)
        *distanceHigh = 0;
    return static_cast<DWORD>(target);
}

BOOL InternetSetOptionW(HINTERNET internet, DWORD option, LPVOID buffer, DWORD length) {
    auto object = Handles().Find(internet);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The handle is checked before the option, and the option before the buffer, so an unsupported
    // option fails with ERROR_INTERNET_INVALID_OPTION before the buffer is looked at.
    if (option != INTERNET_OPTION_CONNECT_TIMEOUT && option != INTERNET_OPTION_CONNECT_RETRIES &&
        option != INTERNET_OPTION_SEND_TIMEOUT && option != INTERNET_OPTION_RECEIVE_TIMEOUT) {
        SetLastError(ERROR_INTERNET_INVALID_OPTION);
        return FALSE;
    }
    if (!buffer || length < sizeof(DWORD)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD value;
    // Copying means the buffer need not be DWORD-aligned.
    std::memcpy(&value, buffer, sizeof value);
    auto* session = std::get_if<vt::net::WebSession>(object.get());
    if (!session)
        return TRUE;  // the URL's transfer is already done
    switch (option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT:
            session->timeouts.connectMs = value;
            break;
        case INTERNET_OPTION_CONNECT_RETRIES:
            session->connectRetries = value;
            break;
        case INTERNET_OPTION_SEND_TIMEOUT:
            session->timeouts.sendMs = value;
            break;
        // Only the receive time-out reaches default, since the option was limited to four values
        // above.
        default:
            session->timeouts.receiveMs = value;
            break;
    }
    return TRUE;
}

BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer, DWORD* bufferLength,
                    DWORD* index) {
    auto object = Handles().Find(request);
    auto* file = object ? std::get_if<UrlFile>(object.get()) : nullptr;
    if (!file) {
        SetLastError(object ? ERROR_INTERNET_INCORRECT_HANDLE_TYPE : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (infoLevel != (HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER) || !buffer ||
        !bufferLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A buffer that is too small gets the needed size in *bufferLength, so the caller can retry
    // with 4 bytes.
    if (*bufferLength < sizeof(DWORD)) {
        *bufferLength = sizeof(DWORD);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    *static_cast<DWORD*>(buffer) = static_cast<DWORD>(file->status);
    *bufferLength = sizeof(DWORD);
    return TRUE;
}

BOOL InternetCloseHandle(HINTERNET internet) {
    // Remove fails for an unknown or already closed handle; the object is freed once no Find
    // result still holds it.
    if (!Handles().Remove(internet)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
