/*
 * Parses the app host's command line and locates its pages and settings. KIND and ID are checked
 * to be plain ASCII names before they are joined into the page path and the window class. The same
 * parsed arguments feed `AppPagePath` and `AppWindowClass`. `PageTitle` reads the page file, and
 * `AppService` reads the installation's ini file.
 */
#include <cwchar>

#include "outside/programs/apphost/apphost.h"
#include "platform/core/file.h"
#include "platform/core/ini.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"

namespace apphost {
namespace {

// Only ASCII letters, digits, '-' and '_' are accepted. Empty text and any other character,
// including path separators, dots and non-ASCII letters, are refused.
bool IsPlainName(const std::wstring& text) {
    if (text.empty())
        return false;
    for (wchar_t c : text) {
        bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                  (c >= L'0' && c <= L'9') || c == L'-' || c == L'_';
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

std::optional<AppHostArgs> ParseAppHostArgs(const std::wstring& commandLine) {
    std::vector<std::wstring> words = vt::SplitCommandLine(commandLine);
    std::optional<std::wstring> kind, id, user;
    // Word 0 is the program, so the scan starts at 1. An option given twice keeps its last value,
    // and unknown words are ignored.
    for (size_t i = 1; i < words.size(); ++i) {
        const std::wstring& word = words[i];
        for (auto [prefix, slot] : {std::pair{L"-type:", &kind}, std::pair{L"-id:", &id},
                                    std::pair{L"-userid:", &user}}) {
            if (word.rfind(prefix, 0) == 0)
                *slot = word.substr(std::wcslen(prefix));
        }
    }
    // The user id is not checked, because it enters the page address percent-encoded. An option
    // with an empty value makes KIND or ID fail the plain-name check.
    if (!kind || !id || !user || !IsPlainName(*kind) || !IsPlainName(*id))
        return std::nullopt;
    return AppHostArgs{*kind, *id, *user};
}

std::wstring AppPagePath(const std::wstring& programFolder, const AppHostArgs& args) {
    // The pair local and 3 is the app store, whose page lives in the config folder rather than
    // below apppages.
    if (args.kind == L"local" && args.id == L"3")
        return programFolder + L"\\config\\appstore\\index.html";
    return programFolder + L"\\apppages\\" + args.kind + L"\\" + args.id + L"\\index.html";
}

std::wstring AppWindowClass(const AppHostArgs& args) {
    return L"VT_BKLAPP_Pagehost_" + args.kind + L"_" + args.id;
}

std::wstring PageTitle(const std::wstring& pagePath) {
    std::string bytes;
    if (!vt::ReadWholeFile(pagePath, bytes))
        return {};
    // The search matches "<title>" exactly as written, case-sensitive and without attributes;
    // adding 7 skips past it. Example: "<title>Board</title>" gives "Board".
    size_t open = bytes.find("<title>");
    if (open == std::string::npos)
        return {};
    open += 7;
    size_t close = bytes.find("</title>", open);
    if (close == std::string::npos)
        return {};
    return vt::Utf8ToWideString(bytes.substr(open, close - open));
}

std::wstring AppService(const std::wstring& programFolder) {
    wchar_t value[1024] = {};
    // A missing file or key yields the empty default. A value longer than the 1024-character
    // buffer comes back cut short.
    GetPrivateProfileStringW(L"update", L"SynchroApp", L"", value, 1024,
                             (programFolder + L"\\..\\app\\update.ini").c_str());
    return value;
}

}  // namespace apphost
