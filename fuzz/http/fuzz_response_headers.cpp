// A server's response head, read as the client reads it (as UTF-8 when it is, else byte by
// byte): the charset, length, location and cookies found in it are pieces of it that end no
// line, and the body is decoded by the charset found.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/text.h"
#include "public/http/header_fields.h"

namespace {

void CheckHead(const std::wstring& head) {
    const std::wstring length = vt::http::FindContentLength(head);
    if (length.find_first_not_of(L"0123456789") != std::wstring::npos)
        __builtin_trap();
    const std::wstring location = vt::http::FindLocation(head);
    if (location.find_first_of(L"\r\n") != std::wstring::npos ||
        head.find(location) == std::wstring::npos)
        __builtin_trap();
    for (const std::wstring& cookie : vt::http::FindSetCookies(head)) {
        if (cookie.empty() || cookie.find_first_of(L"\r\n") != std::wstring::npos ||
            head.find(cookie) == std::wstring::npos)
            __builtin_trap();
    }
    const std::wstring charset = vt::http::FindCharset(head);
    if (charset.find_first_not_of(L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                  L"0123456789-_") != std::wstring::npos)
        __builtin_trap();
    // The body after the head, decoded as the charset says.
    const size_t end = head.find(L"\r\n\r\n");
    if (end != std::wstring::npos) {
        const std::string body = vt::WideToUtf8String(head.substr(end + 4));
        const bool utf8 =
            charset.size() >= 5 && vt::CompareNoCase(charset.substr(0, 5), L"utf-8") == 0;
        vt::CodePageToWide(utf8 ? CP_UTF8 : CP_ACP, body);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckHead(vt::Utf8ToWideString(bytes));
    std::wstring widened;
    for (unsigned char c : bytes)
        widened += static_cast<wchar_t>(c);
    CheckHead(widened);
    return 0;
}
