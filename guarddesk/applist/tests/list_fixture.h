// A temporary installation for the list tests: `<root>/appdata` as the application-data
// folder and `<root>/bin/bookling/` as the program folder, so "..\app" and "..\local" land in
// `<root>/bin/app` and `<root>/bin/local`.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "guarddesk/applist/app_list_files.h"
#include "platform/core/text.h"
#include "public/base/tests/test_support.h"

namespace guarddesk::testing {

class ListFixture {
public:
    ListFixture() {
        std::filesystem::create_directories(dir_.path() / "appdata" / "vantor" / "app");
        std::filesystem::create_directories(dir_.path() / "bin" / "bookling");
        folders_.appData = dir_.wide("appdata");
        folders_.exeDir = dir_.wide("bin/bookling") + L"\\";
    }

    const ListFolders& folders() const { return folders_; }
    const std::filesystem::path& root() const { return dir_.path(); }

    // Writes UTF-8 bytes to a path relative to the root (folders made as needed).
    void Write(const std::string& relative, const std::string& bytes) const {
        const auto path = dir_.path() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& relative) const {
        std::ifstream in(dir_.path() / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& relative) const {
        return std::filesystem::exists(dir_.path() / relative);
    }
    // The path as the system names it (Windows separators mixed in are fine).
    std::wstring Wide(const std::string& relative) const { return dir_.wide(relative); }

    static constexpr const char* kCatalogue = "appdata/vantor/app/applist.xml";
    static constexpr const char* kInstallation = "bin/app/applist.xml";
    static constexpr const char* kLocal = "bin/local/applist.xml";
    static constexpr const char* kContest = "bin/local/dozedurodar.xml";
    static constexpr const char* kType = "bin/local/guarddesktype.xml";

private:
    vt_test::TempDir dir_;
    ListFolders folders_;
};

// One text member of each item, in order (the names of tiles, the titles of entries).
template <class Item>
std::vector<std::wstring> Each(const std::vector<Item>& items, std::wstring Item::*member) {
    std::vector<std::wstring> texts;
    for (const Item& item : items)
        texts.push_back(item.*member);
    return texts;
}

}  // namespace guarddesk::testing
