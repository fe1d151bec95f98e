// Fills a page-view address template from Stat.dat with up to six integers.
//
// The template is outside input, so it is never used as a C format. Only "%%"
// and integer conversions are honoured: flags "-+ #0", a width and a precision
// (digits only, at most 1024), an optional "h" or "l", and one of d i u x X o.
// Anything else ("%s", "%n", "*", "%1$d", a lone '%'), or a seventh
// conversion, refuses the whole template. Values are taken in order; %d and %i
// print the value as given (so a number above 2147483647 stays positive), the
// unsigned conversions its low 32 bits, "h" its low 16 bits.
//
// Thread-safe, no state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tallykit {

constexpr std::size_t kMaxTemplateValues = 6;

std::optional<std::wstring> FormatIntTemplate(const std::wstring& text,
                                              std::span<const int64_t> values);

}  // namespace tallykit
