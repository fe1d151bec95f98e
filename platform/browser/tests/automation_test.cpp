/*
 * Checks the automation helpers against small fixtures: BSTR length rules, how JSON call arguments
 * map to Variant kinds and back to text, Variant copies owning their text, and InvokeByName
 * against a dispatch object that records what Invoke received.
 */
#include "platform/browser/automation.h"
#include "platform/browser/page_call.h"
#include "testing/com/unowned_dispatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vt::browser::Variant;

// Records what Invoke received, so the argument order of InvokeByName shows.
class RecordingDispatch final : public vt::testing::UnownedDispatch {
public:
    // The name match is exact and case-sensitive: only "known" gets DISPID 7, and anything else
    // fails before Invoke is reached.
    HRESULT GetIDsOfNames(const GUID&, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        if (std::wstring(names[0]) != L"known") {
            ids[0] = DISPID_UNKNOWN;
            return DISP_E_UNKNOWNNAME;
        }
        ids[0] = 7;
        return S_OK;
    }
    HRESULT Invoke(DISPID id, const GUID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, UINT*) override {
        invoked = id;
        // The types are recorded in rgvarg order, which holds the last argument first.
        for (UINT i = 0; i < params->cArgs; ++i)
            types.push_back(params->rgvarg[i].vt);
        result->vt = VT_BSTR;
        result->bstrVal = SysAllocString(L"answer");
        return S_OK;
    }
    DISPID invoked = 0;
    std::vector<VARTYPE> types;
};

TEST(Automation, BstrKeepsLengthAndEmbeddedNul) {
    const wchar_t text[] = L"ab\0cd";
    // The length is given explicitly, so the embedded NUL at index 2 is kept and all 5 characters
    // count.
    BSTR s = SysAllocStringLen(text, 5);
    EXPECT_EQ(SysStringLen(s), 5u);
    EXPECT_EQ(s[5], L'\0');
    EXPECT_EQ(std::wstring(s, 5), std::wstring(text, 5));
    SysFreeString(s);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(Automation, PageCallArgumentsTakeTheirKindsFromTheJsonText) {
    std::vector<Variant> args;
    ASSERT_TRUE(vt::browser::ParsePageCallArguments(
        R"( [ "a\u4e2d\n", 7, -2.5, 3e9, true, null ] )", args));
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(vt::browser::VariantText(args[0].get()), L"a\x4e2d\n");
    EXPECT_EQ(args[1].type(), VT_I4);
    EXPECT_EQ(args[2].type(), VT_R8);
    EXPECT_EQ(args[3].type(), VT_R8);  // whole, but beyond 32 bits
    EXPECT_EQ(args[4].type(), VT_BOOL);
    EXPECT_EQ(args[5].type(), VT_EMPTY);
    EXPECT_EQ(vt::browser::PageCallResultText(args[1].get()), L"7");
    EXPECT_EQ(vt::browser::PageCallResultText(args[4].get()), L"true");
    EXPECT_EQ(vt::browser::PageCallResultText(args[5].get()), L"");

    for (const char* bad : {"", "[", "[1,]", "{}", "[\"open", "[\"\\u12\"]", "[x]"}) {
        std::vector<Variant> none;
        EXPECT_FALSE(vt::browser::ParsePageCallArguments(bad, none)) << bad;
    }
}

TEST(Automation, VariantCopyOwnsItsText) {
    Variant a = Variant::Text(L"中文");
    // The copy allocates its own BSTR, so the pointers differ while the text matches.
    Variant b = a;
    EXPECT_NE(a.get()->bstrVal, b.get()->bstrVal);
    EXPECT_EQ(vt::browser::VariantText(b.get()), L"中文");
    VARIANT byref;
    VariantInit(&byref);
    // VariantText follows a VT_BYREF|VT_VARIANT to the Variant it points at.
    byref.vt = VT_BYREF | VT_VARIANT;
    byref.pvarVal = a.get();
    EXPECT_EQ(vt::browser::VariantText(&byref), L"中文");
}

TEST(Automation, InvokeByNameReversesArgumentsAndStopsAtUnknownNames) {
    RecordingDispatch target;
    Variant result;
    EXPECT_EQ(vt::browser::InvokeByName(&target, L"known",
                                        {Variant::Text(L"x"), Variant::Int4(1), Variant::Float(2)},
                                        result.get()),
              S_OK);
    EXPECT_EQ(target.invoked, 7);
    // Arguments given as text, int, float arrive reversed as R4, I4, BSTR.
    EXPECT_EQ(target.types, (std::vector<VARTYPE>{VT_R4, VT_I4, VT_BSTR}));
    EXPECT_EQ(vt::browser::VariantText(result.get()), L"answer");

    target.invoked = 0;
    // "Known" differs only in case and is still refused; `invoked` staying 0 shows Invoke was
    // never called.
    EXPECT_EQ(vt::browser::InvokeByName(&target, L"Known", {}, result.get()), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(target.invoked, 0);
}

}  // namespace
