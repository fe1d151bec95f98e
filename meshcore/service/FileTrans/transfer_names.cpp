/*
 * Parses peer-supplied addresses of the form host:port|key and turns a sender's name or key into
 * text that is fit for a file name or a log. SafeDownloadName and PartialDownloadName each yield a
 * single file-name component. MaskKey and MaskUrl hide all but a key's start before it is logged.
 * FsPath gives a UTF-8 path with forward slashes.
 */
#include "meshcore/service/FileTrans/transfer_names.h"

#include "platform/core/text.h"
#include "public/base/md5.h"

namespace Vantor::Network {

using vt::AnsiToWideString;
using vt::Utf8ToWideString;
using vt::WideToAnsiString;
using vt::WideToUtf8String;

// Each piece stops at the next separator and later pieces stay empty when one is missing:
// "h:80|abc|x" gives h, 80, abc, while "h" gives only the host.
DownloadUrl SplitDownloadUrl(const std::wstring& url) {
    DownloadUrl out;
    const size_t colon = url.find(L':');
    out.host = url.substr(0, colon);
    if (colon == std::wstring::npos)
        return out;
    std::wstring rest = url.substr(colon + 1);
    const size_t bar = rest.find(L'|');
    out.port = rest.substr(0, bar);
    if (bar == std::wstring::npos)
        return out;
    rest = rest.substr(bar + 1);
    out.key = rest.substr(0, rest.find(L'|'));
    return out;
}

namespace {

bool AcceptableComponent(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..")
        return false;
    for (wchar_t c : name) {
        if (c < 0x20 || c == 0x7F || c == L':' || c == L'/' || c == L'\\')
            return false;
    }
    return true;
}

std::wstring LastComponent(const std::wstring& name) {
    const size_t sep = name.find_last_of(L"/\\");
    return sep == std::wstring::npos ? name : name.substr(sep + 1);
}

}  // namespace

std::wstring SafeDownloadName(const std::wstring& name, const std::wstring& key) {
    std::wstring last = LastComponent(name);
    if (AcceptableComponent(last))
        return last;
    std::wstring fromKey;
    // The fallback keeps only the key's last component and maps every other character to '_', so
    // "srv:80|a/b?.txt" yields "b_.txt".
    for (wchar_t c : LastComponent(key)) {
        const bool plain = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
                           (c >= L'0' && c <= L'9') || c == L'.' || c == L'_' || c == L'-';
        fromKey.push_back(plain ? c : L'_');
    }
    // Leading dots would make "." or ".." or a hidden file.
    const size_t first = fromKey.find_first_not_of(L'.');
    fromKey = first == std::wstring::npos ? std::wstring() : fromKey.substr(first);
    return fromKey.empty() ? std::wstring(L"download") : fromKey;
}

std::wstring PartialDownloadName(const std::wstring& key) {
    const std::string utf8 = WideToUtf8String(key);
    Md5Context context;
    Md5Update(context, reinterpret_cast<const unsigned char*>(utf8.data()),
              static_cast<unsigned>(utf8.size()));
    const std::string hex = Md5HexDigest(context);
    return L"~" + Utf8ToWideString(hex) + L".part";
}

// What a log line shows of each part of an address that a peer named.
constexpr size_t kLoggedUrlBytes = 128;

// Keys of four bytes or fewer become that many asterisks, so nothing of a short key shows; longer
// ones keep their first four UTF-8 bytes and then "***".
std::string MaskKey(const std::string& key) {
    if (key.size() <= 4)
        return std::string(key.size(), '*');
    return vt::TextForLog(key.substr(0, 4)) + "***";
}

std::string MaskKey(const std::wstring& key) {
    return MaskKey(WideToUtf8String(key));
}

// Without a '|' there is no key, and the bounded address is logged whole. Otherwise the text up to
// the first '|' and from the second '|' on is kept, with only the key between them masked.
std::string MaskUrl(const std::string& url) {
    const size_t bar = url.find('|');
    if (bar == std::string::npos)
        return vt::TextForLog(url, kLoggedUrlBytes);
    const size_t end = url.find('|', bar + 1);
    const std::string key = url.substr(bar + 1, end == std::string::npos ? end : end - bar - 1);
    return vt::TextForLog(url.substr(0, bar + 1), kLoggedUrlBytes) + MaskKey(key) +
           (end == std::string::npos ? std::string()
                                     : vt::TextForLog(url.substr(end), kLoggedUrlBytes));
}

// Swapping bytes after UTF-8 conversion cannot break a multi-byte character, because every byte of
// such a sequence is 0x80 or above.
std::string FsPath(const std::wstring& path) {
    std::string out = WideToUtf8String(path);
    for (char& c : out) {
        if (c == '\\')
            c = '/';
    }
    return out;
}

}  // namespace Vantor::Network
