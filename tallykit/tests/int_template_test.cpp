/*
 * Checks FormatIntTemplate against a table of templates. Each integer conversion takes the next of
 * six fixed values. Flags and widths are honoured. Any other conversion, a seventh value, a
 * trailing percent or an oversized width makes the call return no string.
 */
#include "tallykit/int_template.h"

#include <gtest/gtest.h>

namespace tallykit {
namespace {

// 3000000000 is beyond the 32-bit int range, yet the expected texts print it in full under %d, %X
// and %.3d, so each value keeps its 64-bit width.
const int64_t kValues[6] = {1700000000, 3, 12345678, 3000000000, 14, 99};

TEST(IntTemplate, HonoursIntegerConversionsOnly) {
    struct Case {
        const wchar_t* text;
        const wchar_t* expected;  // null: refused
    } cases[] = {
        {L"t=%d&c=%d&a=%d&b=%d&f=%d&r=%d", L"t=1700000000&c=3&a=12345678&b=3000000000&f=14&r=99"},
        {L"%i %u %x %X %o 100%%", L"1700000000 3 bc614e B2D05E00 16 100%"},
        {L"[%05d][%-4d][%+d][%.3d][%#x]", L"[1700000000][3   ][+12345678][3000000000][0xe]"},
        {L"%ld %hd", L"1700000000 3"},
        {L"no conversions", L"no conversions"},
        {L"", L""},
        {L"%s", nullptr},
        {L"%n", nullptr},
        {L"%*d", nullptr},
        {L"%1$d", nullptr},
        {L"%f", nullptr},
        {L"%lld", nullptr},
        {L"trailing %", nullptr},
        {L"%d%d%d%d%d%d%d", nullptr},  // a seventh value
        {L"%99999d", nullptr},         // a width that would blow the address up
    };
    for (const Case& c : cases) {
        // The n-th conversion reads kValues[n] and %% uses none: in the second case, five
        // conversions print the first five values, with 12345678 as bc614e and 14 as octal 16.
        std::optional<std::wstring> out = FormatIntTemplate(c.text, kValues);
        if (c.expected) {
            ASSERT_TRUE(out.has_value()) << c.text;
            EXPECT_EQ(*out, c.expected) << c.text;
        } else {
            EXPECT_FALSE(out.has_value()) << c.text;
        }
    }
}

}  // namespace
}  // namespace tallykit
