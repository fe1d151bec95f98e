/*
 * Builds Settings by starting from the defaults and overlaying each environment variable that is
 * set and well formed. Text is taken as UTF-8, and numbers must parse whole. The time-outs take
 * exactly four comma-separated numbers or stay as they are. The module folder is found once per
 * process; the application-data folder is read on each call, with trailing separators removed.
 */
#include "tallykit/settings.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "platform/core/module.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"

namespace tallykit {

namespace {

bool Read(const char* name, std::wstring& out) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so it keeps the default text instead of blanking it.
    if (!value || !*value)
        return false;
    out = vt::Utf8ToWideString(value);
    return true;
}

template <class Number>
bool ParseNumber(std::string_view text, Number& out) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12ms", " 12", an empty value, a '-' for an unsigned
    // field or an out-of-range value all fail, and out keeps its default.
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    out = value;
    return true;
}

template <class Number>
void Read(const char* name, Number& out) {
    if (const char* value = std::getenv(name))
        ParseNumber(value, out);
}

void ReadTimeouts(HttpTimeouts& out) {
    const char* value = std::getenv("VT_TALLYKIT_HTTP_TIMEOUTS");
    if (!value)
        return;
    std::string_view text = value;
    DWORD parts[4];
    for (int i = 0; i < 4; ++i) {
        std::size_t comma = text.find(',');
        // Parts 0 to 2 must end in a comma and part 3 must not: "1,2,3" stops at the third part
        // and "1,2,3,4,5" at the fourth; out changes only after all four parse.
        if ((comma == std::string_view::npos) != (i == 3))
            return;
        if (!ParseNumber(text.substr(0, comma), parts[i]))
            return;
        text = i == 3 ? std::string_view() : text.substr(comma + 1);
    }
    out = {parts[0], parts[1], parts[2], parts[3]};
}

// The folder of the module holding this code: the library when built into it.
std::wstring OwnModuleFolder() {
    // The language runs this initialiser once, even under concurrent first calls; the function's
    // own address locates the module that holds this code.
    static const std::wstring folder = [] {
        std::wstring path = vt::ModulePath(
            vt::ModuleFromAddress(reinterpret_cast<const void*>(&SettingsFromEnvironment)));
        std::size_t cut = path.find_last_of(L"\\/");
        return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
    }();
    return folder;
}

}  // namespace

Settings SettingsFromEnvironment() {
    Settings s;
    Read("VT_TALLYKIT_REPORT_BASE", s.reportBase);
    Read("VT_TALLYKIT_BEACON1", s.beacon1);
    Read("VT_TALLYKIT_BEACON2", s.beacon2);
    Read("VT_TALLYKIT_SITE1", s.site1);
    Read("VT_TALLYKIT_SITE2", s.site2);
    Read("VT_TALLYKIT_SITE3", s.site3);
    Read("VT_TALLYKIT_REFERER1", s.referer1);
    Read("VT_TALLYKIT_REFERER2", s.referer2);
    Read("VT_TALLYKIT_FIXED1", s.fixed1);
    Read("VT_TALLYKIT_FIXED2", s.fixed2);
    Read("VT_TALLYKIT_TICK_MS", s.tickMillis);
    ReadTimeouts(s.timeouts);
    s.statDataFolder = OwnModuleFolder();
    std::wstring appData = vt::KnownFolder(CSIDL_APPDATA);
    while (appData.size() > 1 && (appData.back() == L'\\' || appData.back() == L'/'))
        appData.pop_back();
    s.appDataFolder = appData;
    return s;
}

std::wstring HostOfUrl(const std::wstring& url) {
    std::size_t start = url.find(L"://");
    start = start == std::wstring::npos ? 0 : start + 3;
    std::size_t end = url.find_first_of(L"/?#", start);
    return url.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

}  // namespace tallykit
