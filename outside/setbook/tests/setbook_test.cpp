// Setbook and Scriptcrate as the system binds them: through their libraries' CreateObject.
#include "public/base/setbook.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/core/tests/temp_dir.h"
#include "platform/core/text.h"
#include "public/base/component_library.h"

namespace {

// Loads the library at SETBOOK_PATH and asks its CreateObject for ISetbook; a negative HRESULT
// counts as failure, and library must outlive the object.
Vantor::ISetbook* NewSetbook(Vantor::ComponentLibrary& library) {
    if (!library.Load(vt::Utf8ToWideString(SETBOOK_PATH).c_str()))
        return nullptr;
    void* out = nullptr;
    if (library.CreateObject(IID_ISetbook, &out) < 0)
        return nullptr;
    return static_cast<Vantor::ISetbook*>(out);
}

TEST(SetbookTest, StringsGoThroughTheIniFile) {
    vt::testing::TempDir dir;
    Vantor::ComponentLibrary library;
    Vantor::ISetbook* book = NewSetbook(library);
    ASSERT_NE(book, nullptr);
    std::wstring value;
    // No path has been loaded yet, so GetString fails and leaves the default.
    EXPECT_FALSE(book->GetString(value, L"update", L"SynchroApp", L"none"));  // no file named
    EXPECT_EQ(value, L"none");

    std::wstring path = vt::Utf8ToWideString(dir.Native("data.ini"));
    // Load reports the missing file but still records the path, so the SetString calls below
    // create it.
    EXPECT_FALSE(book->Load(path));  // missing: reads give defaults, writes create it
    book->GetString(value, L"dozedurodarframe", L"md5", L"");
    EXPECT_EQ(value, L"");
    EXPECT_TRUE(book->SetString(L"dozedurodarframe", L"name", L"C:\\pkg\\contest.zip"));
    EXPECT_TRUE(book->SetString(L"dozedurodarframe", L"md5", L"0123abcd"));
    book->Release();

    // A second object from the same library finds the values, showing they live in the file, not
    // in the object.
    Vantor::ISetbook* again = NewSetbook(library);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->Load(path));
    // The mixed-case section and key still match, since profile lookups ignore case.
    again->GetString(value, L"DozedurodarFrame", L"NAME", L"");
    EXPECT_EQ(value, L"C:\\pkg\\contest.zip");
    EXPECT_TRUE(again->HasKey(L"dozedurodarframe", L"md5"));
    EXPECT_TRUE(again->RemoveKey(L"dozedurodarframe", L"md5"));
    EXPECT_FALSE(again->HasKey(L"dozedurodarframe", L"md5"));
    again->SetInt(L"update", L"count", 12);
    EXPECT_EQ(again->GetInt(L"update", L"count", 0), 12);

    // A long value comes back whole.
    std::wstring longValue(3000, L'x');
    again->SetString(L"update", L"SynchroApp", longValue);
    again->GetString(value, L"update", L"SynchroApp", L"");
    EXPECT_EQ(value, longValue);
    again->Release();

    std::ifstream in(dir.Native("data.ini"));
    std::stringstream text;
    text << in.rdbuf();
    // The section header is written to the file in the case it was first given.
    EXPECT_NE(text.str().find("[dozedurodarframe]"), std::string::npos);
}

TEST(SetbookTest, LibrariesAcceptOnlyTheirGuid) {
    Vantor::ComponentLibrary setbook;
    ASSERT_TRUE(setbook.Load(vt::Utf8ToWideString(SETBOOK_PATH).c_str()));
    // A non-null marker shows that a refused request leaves out untouched.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(setbook.CreateObject(IID_IComponent, &out), E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));

    Vantor::ComponentLibrary crate;
    ASSERT_TRUE(crate.Load(vt::Utf8ToWideString(SCRIPTCRATE_PATH).c_str()));
    // The Scriptcrate library refuses a GUID belonging to another component.
    EXPECT_EQ(crate.CreateObject(IID_ISetbook, &out), E_NOINTERFACE);
    out = nullptr;
    ASSERT_EQ(crate.CreateObject(CLSID_Scriptcrate, &out), S_OK);
    ASSERT_NE(out, nullptr);
    // Release returning 0 shows the pointer handed out held the only reference.
    EXPECT_EQ(static_cast<Vantor::IUnknown*>(out)->Release(), 0u);
}

}  // namespace
