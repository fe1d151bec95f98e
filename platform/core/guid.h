// GUID: the 16-byte identity of interfaces and classes of the component model, which the
// platform's COM subset (the browser control, in-process servers) and the system share.
//
// Contract: plain value type, compared as 16 bytes. `vt::GuidFromString` parses the registry
// form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" at compile time (constants) or at run time;
// `vt::ParseGuid`/`vt::FormatGuid` convert at run time. All functions are thread-safe and
// allocate only for the returned text. The system names them `Vantor::` (public/base/guid.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/core/text.h"

#ifndef VT_GUID_DEFINED
#define VT_GUID_DEFINED
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
#endif

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const GUID&;

inline bool IsEqualGUID(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator==(const GUID& a, const GUID& b) {
    return IsEqualGUID(a, b);
}
inline bool operator!=(const GUID& a, const GUID& b) {
    return !IsEqualGUID(a, b);
}
// Byte order, so GUIDs can key ordered containers.
inline bool operator<(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

namespace vt {

namespace guid_detail {
// Parses "{8-4-4-4-12}" (braces optional); returns false on any malformed character.
template <class Char>
constexpr bool Parse(std::basic_string_view<Char> s, GUID& g) {
    if (s.size() == 38) {
        if (s.front() != Char('{') || s.back() != Char('}'))
            return false;
        s = s.substr(1, 36);
    }
    if (s.size() != 36)
        return false;
    uint8_t bytes[16] = {};
    int n = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != Char('-'))
                return false;
            ++i;
            continue;
        }
        int hi = s[i] < 128 ? HexDigitValue(static_cast<char>(s[i])) : -1;
        int lo = s[i + 1] < 128 ? HexDigitValue(static_cast<char>(s[i + 1])) : -1;
        if (hi < 0 || lo < 0)
            return false;
        bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
    }
    g.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
              bytes[3];
    g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = bytes[8 + i];
    return true;
}
}  // namespace guid_detail

// For constants: a malformed literal is a compile error.
consteval GUID GuidFromString(const char* text) {
    GUID g{};
    if (!guid_detail::Parse(std::string_view(text), g))
        throw "malformed GUID literal";
    return g;
}

bool ParseGuid(std::wstring_view text, GUID* out);
bool ParseGuid(std::string_view text, GUID* out);
// Upper-case registry form with braces, "{6673011B-6A7E-467A-8ED3-62AF7DA80E2D}".
std::wstring FormatGuid(const GUID& guid);

}  // namespace vt
