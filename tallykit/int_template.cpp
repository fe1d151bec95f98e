/*
 * Expands the template in one pass. Plain characters are copied and "%%" becomes '%'. Every other
 * '%' starts a spec that is rebuilt into a narrow printf format from accepted characters only; it
 * prints the next value into a buffer, whose bytes are then widened into the output. Any rejected
 * piece returns nullopt for the whole template, so a caller never gets a partial result.
 */
#include "tallykit/int_template.h"

#include <cstdio>

namespace tallykit {

namespace {

constexpr unsigned kMaxWidth = 1024;

// The digits at `pos` (none gives 0); false when the number passes the limit.
bool ReadNumber(const std::wstring& text, std::size_t& pos, unsigned& out) {
    out = 0;
    while (pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9') {
        out = out * 10 + static_cast<unsigned>(text[pos] - L'0');
        // Checking after each digit keeps out at most 10249 before it stops, so it cannot wrap;
        // "1025" reads 1, 10, 102, 1025 and fails on the last.
        if (out > kMaxWidth)
            return false;
        ++pos;
    }
    return true;
}

}  // namespace

std::optional<std::wstring> FormatIntTemplate(const std::wstring& text,
                                              std::span<const int64_t> values) {
    std::wstring out;
    std::size_t used = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        wchar_t c = text[pos++];
        if (c != L'%') {
            out += c;
            continue;
        }
        if (pos < text.size() && text[pos] == L'%') {
            out += L'%';
            ++pos;
            continue;
        }
        // The C spec is rebuilt from checked characters only.
        std::string spec = "%";
        while (pos < text.size() &&
               std::wstring_view(L"-+ #0").find(text[pos]) != std::wstring_view::npos)
            spec += static_cast<char>(text[pos++]);
        unsigned width = 0;
        std::size_t before = pos;
        if (!ReadNumber(text, pos, width))
            return std::nullopt;
        // A '0' right after '%' is taken by the flag loop, so "%05d" gives flag "0" and width 5,
        // that is "%05".
        if (pos > before)
            spec += std::to_string(width);
        if (pos < text.size() && text[pos] == L'.') {
            ++pos;
            unsigned precision = 0;
            if (!ReadNumber(text, pos, precision))
                return std::nullopt;
            spec += "." + std::to_string(precision);
        }
        char length = 0;
        if (pos < text.size() && (text[pos] == L'h' || text[pos] == L'l'))
            length = static_cast<char>(text[pos++]);
        // A lone '%' at the end of the text ends here.
        if (pos >= text.size())
            return std::nullopt;
        wchar_t conversion = text[pos++];
        if (std::wstring_view(L"diuxXo").find(conversion) == std::wstring_view::npos)
            return std::nullopt;
        if (used >= values.size() || used >= kMaxTemplateValues)
            return std::nullopt;
        int64_t value = values[used++];
        bool isSigned = conversion == L'd' || conversion == L'i';
        char buffer[2 * kMaxWidth + 64];
        // The length is always "ll" because the value is passed as long long; the "h" or "l" read
        // above only chooses the truncation.
        spec += "ll";
        spec += static_cast<char>(conversion);
        if (isSigned) {
            // With "h" the low 16 bits are kept as signed, so 70000 under "%hd" prints 4464.
            long long v = length == 'h' ? static_cast<int16_t>(value) : value;
            std::snprintf(buffer, sizeof buffer, spec.c_str(), v);
        } else {
            // The unsigned path drops the sign: -1 under "%u" prints 4294967295 and under "%hu"
            // prints 65535.
            unsigned long long v =
                length == 'h' ? static_cast<uint16_t>(value) : static_cast<uint32_t>(value);
            std::snprintf(buffer, sizeof buffer, spec.c_str(), v);
        }
        for (const char* p = buffer; *p; ++p)
            out += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    }
    return out;
}

}  // namespace tallykit
