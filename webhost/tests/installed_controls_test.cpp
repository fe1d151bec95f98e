// The installation's page controls at a web window's first start: registered when pages cannot
// create them (never registered, or registered to a library that is gone), left alone when a
// working registration is there, and nothing without the library.
#include "webhost/installed_controls.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/browser/page_control.h"
#include "platform/core/registry.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/core/text.h"

namespace Vantor::web {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kPortControl[] = L"{665A6F9A-B808-4BD5-9A1F-BEE82999F1E9}";
constexpr wchar_t kServerKey[] = L"CLSID\\{665A6F9A-B808-4BD5-9A1F-BEE82999F1E9}\\InprocServer32";

std::wstring Registered() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kServerKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    wchar_t value[1024] = {};
    DWORD size = sizeof value - sizeof(wchar_t);
    RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return value;
}

void RegisterAt(const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, kServerKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring value = vt::Utf8ToWideString(path);
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

bool Creatable() {
    IDispatch* control = nullptr;
    const HRESULT result = vt::browser::CreatePageControl(kPortControl, &control);
    if (control != nullptr)
        control->Release();
    return result == S_OK;
}

TEST(InstalledControls, ThePortControlIsRegisteredWhenPagesCannotCreateIt) {
    vt::testing::TempDir dir;
    fs::create_directories(dir.Native("bin"));
    fs::create_directories(dir.Native("engine"));
    const std::string installed = dir.Native("engine/hearken.so");
    fs::copy_file(HEARKEN_PATH, installed);
    const std::wstring bin = vt::Utf8ToWideString(dir.Native("bin"));

    // An installation without the library changes nothing.
    fs::create_directories(dir.Native("bare/bin"));
    RegisterInstalledControls(vt::Utf8ToWideString(dir.Native("bare/bin")));
    EXPECT_FALSE(Creatable());

    RegisterInstalledControls(bin);
    EXPECT_TRUE(Creatable());
    EXPECT_EQ(vt::WideToUtf8String(Registered()), installed);

    // A registration whose library is gone is made again.
    RegisterAt(dir.Native("gone/hearken.so"));
    RegisterInstalledControls(bin);
    EXPECT_EQ(vt::WideToUtf8String(Registered()), installed);

    // A working registration of another installation stays.
    RegisterAt(HEARKEN_PATH);
    RegisterInstalledControls(bin);
    EXPECT_EQ(vt::WideToUtf8String(Registered()), HEARKEN_PATH);
}

}  // namespace
}  // namespace Vantor::web
