/*
 * Checks GUID constants, formatting and parsing: FormatGuid yields braced uppercase text, and
 * ParseGuid accepts braced and unbraced forms in either letter case, from wide and narrow string
 * views.
 */
#include "public/base/guid.h"

#include <gtest/gtest.h>

#include "public/base/component.h"

namespace {

TEST(GuidTest, ParseFormatAndCompare) {
    static_assert(IID_IVantorUnknown.Data1 == 0xD4F46887 && IID_IVantorUnknown.Data2 == 0x7781 &&
                  IID_IVantorUnknown.Data3 == 0x4B85 && IID_IVantorUnknown.Data4[0] == 0x86 &&
                  IID_IVantorUnknown.Data4[7] == 0x00);
    EXPECT_EQ(Vantor::FormatGuid(IID_IStatMgrArgs), L"{1EF90ED2-D25F-B287-7798-708D1306F2FA}");

    GUID parsed{};
    ASSERT_TRUE(
        Vantor::ParseGuid(std::wstring_view(L"{1ef90ed2-d25f-b287-7798-708d1306f2fa}"), &parsed));
    EXPECT_TRUE(IsEqualGUID(parsed, IID_IStatMgrArgs));
    ASSERT_TRUE(
        Vantor::ParseGuid(std::string_view("540AC71E-7CE2-4226-9CDF-185323FDEEFA"), &parsed));
    EXPECT_EQ(parsed, IID_IComponent);
    EXPECT_NE(parsed, IID_IUIBlock);

    // Rejected forms: empty text, one hex digit short, an extra character in place of the closing
    // brace, a wrong separator and a non-hex digit.
    for (const char* bad :
         {"", "{540AC71E-7CE2-4226-9CDF-185323FDEEF}", "{540AC71E-7CE2-4226-9CDF-185323FDEEFAX",
          "540AC71E+7CE2-4226-9CDF-185323FDEEFA", "{540AC71G-7CE2-4226-9CDF-185323FDEEFA}"}) {
        EXPECT_FALSE(Vantor::ParseGuid(std::string_view(bad), &parsed)) << bad;
    }
}

}  // namespace
