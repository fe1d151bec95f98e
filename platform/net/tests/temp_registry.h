// Test helper: a registry of its own for one test, in a temporary folder, so no
// proxy setting of the machine leaks in; writes the user's Internet Settings.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/core/registry.h"

namespace vt::net::testing {

class TempRegistry {
public:
    TempRegistry()
        : dir_(std::filesystem::temp_directory_path() /
               ("vt-net-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::create_directories(dir_ / "registry");
        vt::SetRegistryDirectory((dir_ / "registry").string());
    }
    ~TempRegistry() {
        vt::SetRegistryDirectory("");
        std::filesystem::remove_all(dir_);
    }
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    // A folder the test may use for other files; removed with the registry.
    const std::filesystem::path& Folder() const { return dir_; }

    void SetInternetSetting(const wchar_t* name, const std::wstring& text) {
        Set(name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    void SetInternetSetting(const wchar_t* name, DWORD number) {
        Set(name, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    }

private:
    void Set(const wchar_t* name, DWORD type, const BYTE* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER,
                            L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(key, name, 0, type, data, size), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    std::filesystem::path dir_;
};

}  // namespace vt::net::testing
