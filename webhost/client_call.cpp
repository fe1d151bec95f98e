/*
 * Implements the page's automation object. GetIDsOfNames maps the four exact names to DISPIDs, and
 * Invoke dispatches on them and returns text as a BSTR. Get runs HttpGet with this object as
 * callback, so OnDownload reads the response through ReadDownload under the configured byte limit.
 * getUser and get check the calling frame before doing anything.
 */
#include "webhost/client_call.h"

#include <unistd.h>

#include <atomic>
#include <memory>

#include "platform/browser/browser_engine.h"
#include "platform/core/file.h"
#include "platform/proc/process.h"
#include "platform/user/message.h"
#include "public/base/text.h"
#include "public/process/process_helpers.h"
#include "webhost/web_settings.h"

namespace {

std::wstring RealProgramPath() {
    char path[4096];
    // readlink adds no terminator, so n bounds the string. A failure gives an empty path, which
    // Fankui treats as having no real path.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    return Vantor::Utf8ToWide(std::string(path, static_cast<std::size_t>(n)));
}

}  // namespace

bool HttpGet(const std::wstring& url, IDownloadCallback* callback, std::string& out,
             DWORD receiveTimeoutMs) {
    HINTERNET internet = InternetOpenW(L"HTTP", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!internet)
        return false;
    // Set on the session: the transfer happens when the URL is opened.
    DWORD connectTimeout = 2000;
    DWORD retries = 2;
    InternetSetOptionW(internet, INTERNET_OPTION_CONNECT_TIMEOUT, &connectTimeout,
                       sizeof connectTimeout);
    InternetSetOptionW(internet, INTERNET_OPTION_CONNECT_RETRIES, &retries, sizeof retries);
    if (receiveTimeoutMs != 0)
        InternetSetOptionW(internet, INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveTimeoutMs,
                           sizeof receiveTimeoutMs);
    HINTERNET file = InternetOpenUrlW(internet, url.c_str(), nullptr, 0, INTERNET_FLAG_RELOAD, 0);
    if (!file) {
        InternetCloseHandle(internet);
        return false;
    }
    // Moving the pointer to the end returns the response length; a length of zero is treated as an
    // empty response and fails.
    DWORD size = InternetSetFilePointer(file, 0, nullptr, FILE_END, 0);
    if (size == 0) {
        InternetCloseHandle(file);
        InternetCloseHandle(internet);
        return false;
    }
    InternetSetFilePointer(file, 0, nullptr, FILE_BEGIN, 0);
    // With no callback the call still succeeds, and out is left untouched.
    if (callback)
        callback->OnDownload(size, file, out);
    InternetCloseHandle(file);
    InternetCloseHandle(internet);
    return true;
}

void ReadDownload(DWORD size, HINTERNET url, std::string& out, std::size_t maxBytes) {
    // DWORD(-1) is the pointer call's failure value. Either rejection leaves out untouched.
    if (size == static_cast<DWORD>(-1) || size > maxBytes)
        return;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer)
        return;
    DWORD offset = 0;
    while (offset < size) {
        DWORD read = 0;
        // A failed or zero-byte read ends the loop early and keeps what has already arrived.
        if (!InternetReadFile(url, buffer.get() + offset, size - offset, &read) || read == 0)
            break;
        offset += read;
    }
    if (offset == 0)
        return;
    std::string bytes(buffer.get(), offset);
    // With no zero byte, find gives npos and substr keeps every byte: "ab\0cd" gives "ab", and
    // "abc" stays "abc".
    out = bytes.substr(0, bytes.find('\0'));
}

ClientCall::ClientCall(HWND frameWindow)
    : HostDispatch(1),
      names_{{L"getUser", kGetUser},
             {L"get", kGet},
             {L"fankui", kFankui},
             {L"setFullScreen", kSetFullScreen}},
      frameWindow_(frameWindow) {}

HRESULT ClientCall::GetIDsOfNames(const GUID&, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    // Only names[0] is resolved, and a null name counts as unknown.
    auto it = names[0] ? names_.find(names[0]) : names_.end();
    if (it == names_.end()) {
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    ids[0] = it->second;
    return S_OK;
}

HRESULT ClientCall::Invoke(DISPID id, const GUID&, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO*, UINT*) {
    // Replaces any earlier result; with no result pointer the value is dropped.
    auto answer = [result](const std::wstring& text) {
        if (!result)
            return;
        VariantClear(result);
        result->vt = VT_BSTR;
        result->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    };
    switch (id) {
        case kGetUser:
            answer(GetUser());
            break;
        case kGet: {
            // The first argument is the last of the array; a missing or non-text one reads "".
            std::wstring url;
            if (params && params->cArgs > 0)
                url = vt::browser::VariantText(&params->rgvarg[params->cArgs - 1]);
            answer(url.empty() ? std::wstring() : Get(url));
            break;
        }
        case kFankui:
            Fankui();
            break;
        case kSetFullScreen:
            // SendMessageW returns only after the frame window has handled the maximize.
            SendMessageW(frameWindow_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
            break;
        default:
            break;
    }
    return S_OK;
}

void ClientCall::OnDownload(DWORD size, HINTERNET url, std::string& out) {
    ReadDownload(size, url, out, Vantor::web::GetMaxBytes());
}

// Both gates accept the program's local pages; they differ only in the test applied to remote
// URLs.
bool ClientCall::CallerTrusted() const {
    std::wstring caller = vt::browser::CallingFrameUrl();
    return Vantor::web::IsMakerUrl(caller) || Vantor::web::IsLocalPage(caller, localFolders_);
}

bool ClientCall::CallerMayHaveToken() const {
    std::wstring caller = vt::browser::CallingFrameUrl();
    return Vantor::web::IsTokenUrl(caller) || Vantor::web::IsLocalPage(caller, localFolders_);
}

std::wstring ClientCall::LowerCommandLine() const {
    // An injected source, when set, replaces the process command line. Either way the text is
    // lower-cased, so "/PARAM" also matches.
    return Vantor::LowerAscii(commandLine_ ? commandLine_() : std::wstring(GetCommandLineW()));
}

std::wstring ClientCall::GetUser() const {
    if (!CallerMayHaveToken())
        return {};
    std::wstring line = LowerCommandLine();
    std::size_t at = line.find(L"/param");
    // The value starts seven characters after the match, past "/param" and the one character that
    // follows: "x /param=abc" gives "abc". A line that ends at the match gives "".
    if (at == std::wstring::npos || at + 7 > line.size())
        return {};
    return line.substr(at + 7);
}

std::wstring ClientCall::Get(const std::wstring& url) {
    // The caller check comes before any network access, and a URL that is not a web URL also
    // returns "".
    if (!CallerTrusted() || !Vantor::web::IsWebUrl(url))
        return {};
    std::string body;
    if (!HttpGet(url, this, body, Vantor::web::GetTimeoutMs()))
        return {};
    return Vantor::Utf8ToWide(body);
}

void ClientCall::Fankui() {
    std::wstring line = LowerCommandLine();
    // The lower-cased program path would not exist on a case-sensitive file system: the
    // program's real path starts the copy, with the lower-cased arguments.
    std::wstring program = RealProgramPath();
    std::wstring command =
        program.empty() ? line
                        : vt::QuoteArgument(program) + line.substr(Vantor::EndOfProgramWord(line));
    command += L"|#fankui_bookling#";
    // When a launcher is injected, it receives the command in place of a new process being
    // started.
    if (launcher_)
        launcher_(command);
    else
        Vantor::StartProcess(command);
}
