// The class named by a page's <object classid>, and what an unknown one gives the page.
#include "platform/browser/page_control.h"

#include <gtest/gtest.h>

namespace vt::browser {
namespace {

// Case, surrounding blanks and braces are accepted. A short or non-hex GUID, trailing path text, a
// missing or different prefix, and empty text all give "".
TEST(PageControl, ClassIdsTurnIntoTheirRegistryKeyOrNothing) {
    const std::wstring key = L"{665A6F9A-B808-4BD5-9A1F-BEE82999F1E9}";
    struct Case {
        const wchar_t* classid;
        std::wstring key;
    } cases[] = {
        {L"clsid:665A6F9A-B808-4BD5-9A1F-BEE82999F1E9", key},
        {L"  CLSID:665a6f9a-b808-4bd5-9a1f-bee82999f1e9\n", key},
        {L"clsid:{665a6f9a-b808-4bd5-9a1f-bee82999f1e9}", key},
        {L"clsid:", L""},
        {L"clsid:665A6F9A-B808-4BD5-9A1F-BEE82999F1E", L""},
        {L"clsid:665A6F9A-B808-4BD5-9A1F-BEE82999F1EZ", L""},
        {L"clsid:665A6F9A-B808-4BD5-9A1F-BEE82999F1E9\\..\\x", L""},
        {L"665A6F9A-B808-4BD5-9A1F-BEE82999F1E9", L""},
        {L"progid:hearken.CheckPort", L""},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlClassKey(c.classid), c.key) << c.classid;
}

TEST(PageControl, AnUnregisteredClassGivesNoObject) {
    // The output starts non-null, so the test can show that a failure clears it.
    IDispatch* control = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(CreatePageControl(L"{00000000-1111-2222-3333-444444444444}", &control),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(control, nullptr);
    // Text that is not a GUID is refused before the registry is read.
    EXPECT_EQ(CreatePageControl(L"..\\..\\x", &control), REGDB_E_CLASSNOTREG);
    // A null output pointer is checked before anything else.
    EXPECT_EQ(CreatePageControl(L"{}", nullptr), E_POINTER);
}

}  // namespace
}  // namespace vt::browser
