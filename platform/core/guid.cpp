/*
 * Runs the header's constexpr parser at run time for wide and narrow text, and formats a GUID as
 * upper-case braced text.
 */
#include "platform/core/guid.h"

#include <cwchar>

namespace vt {

bool ParseGuid(std::wstring_view text, GUID* out) {
    // Parsed into a local first, so on any failure *out keeps its old value.
    GUID g{};
    if (out == nullptr || !guid_detail::Parse(text, g))
        return false;
    *out = g;
    return true;
}

bool ParseGuid(std::string_view text, GUID* out) {
    GUID g{};
    if (out == nullptr || !guid_detail::Parse(text, g))
        return false;
    *out = g;
    return true;
}

std::wstring FormatGuid(const GUID& g) {
    wchar_t buffer[40];
    std::swprintf(buffer, 40, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buffer;
}

}  // namespace vt
