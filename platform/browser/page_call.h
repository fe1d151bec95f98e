// A page's call of `window.external`: its arguments arrive as the text of a JSON array of
// strings, numbers, booleans and nulls, and its result goes back as text.
//
// Contract: ParsePageCallArguments takes any bytes; false (with `out` holding what was read)
// when the text is not such an array. Strings become VT_BSTR, whole numbers in the 32-bit
// range VT_I4, other numbers VT_R8, booleans VT_BOOL and null VT_EMPTY.
// PageCallResultText gives the text of a text, number or boolean result, "" for any other kind.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/browser/automation.h"

namespace vt::browser {

bool ParsePageCallArguments(std::string_view json, std::vector<Variant>& out);
std::wstring PageCallResultText(const VARIANT* result);

}  // namespace vt::browser
