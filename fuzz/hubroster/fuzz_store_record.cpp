// The store's record of app 7 as any bytes: a record that is taken names its program and picture
// by plain file names (they become paths here), an http or https address for the program (which
// of them, and where plain http may go, is libcurl's parse, as the fetch's) and a digest of 32
// characters, in lower case.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "outside/hubroster/app_services.h"
#include "platform/core/text.h"

namespace {

bool PlainName(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(L"\\/:") == std::wstring::npos &&
           name.find(L'\0') == std::wstring::npos;
}

bool StartsWithNoCase(const std::wstring& text, std::wstring_view prefix) {
    return text.size() >= prefix.size() &&
           vt::CompareNoCase(std::wstring_view(text).substr(0, prefix.size()), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::wstring why;
    const auto record = hubroster::ReadStoreRecord(
        std::string_view(reinterpret_cast<const char*>(data), size), L"7", why);
    if (!record) {
        if (why.empty())
            __builtin_trap();
        return 0;
    }
    if (!PlainName(record->program) || !PlainName(record->icon) || record->hash.size() != 32 ||
        !(StartsWithNoCase(record->uri, L"https:") || StartsWithNoCase(record->uri, L"http:")))
        __builtin_trap();
    for (char c : record->hash) {
        if (c >= 'A' && c <= 'Z')
            __builtin_trap();
    }
    return 0;
}
