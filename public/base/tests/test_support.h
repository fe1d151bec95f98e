// Shared pieces of the foundation tests: a temporary folder removed at the end of the test.
#pragma once

#include <filesystem>
#include <string>

#include "platform/core/text.h"

namespace vt_test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vt_base_XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder as the system writes paths: wide text.
    std::wstring wide() const { return vt::Utf8ToWideString(path_.string()); }
    std::wstring wide(const std::string& child) const {
        return vt::Utf8ToWideString((path_ / child).string());
    }

private:
    std::filesystem::path path_;
};

}  // namespace vt_test
