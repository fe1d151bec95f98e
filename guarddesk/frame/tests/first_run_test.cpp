// First-run provisioning over a temporary install tree and application-data
// folder: what exists before, what must exist after, byte for byte.
#include "guarddesk/frame/first_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "guarddesk/applist/app_list_files.h"
#include "guarddesk/frame/ini_helpers.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/core/text.h"
#include "public/base/exception.h"

namespace {

namespace fs = std::filesystem;

// install/bin/bookling is the program folder; install/app, install/local and
// install/game sit beside bin as the program expects.
class FirstRunTest : public ::testing::Test {
protected:
    // Each source gets distinct bytes, and sources_ keeps path and bytes so tests can rewrite a
    // source and compare every copy byte for byte.
    void SetUp() override {
        for (const char* folder : {"install/bin/bookling", "install/bin/app", "install/bin/local",
                                   "install/bin/game/sub", "appdata"})
            fs::create_directories(dir_.Native(folder));
        sources_ = {
            {"install/bin/bookling/bookling.ini", "[bkimage]\r\nimagename=a.png\r\n"},
            {"install/bin/app/applist_MyDefault.xml", "<applist><app id=\"1\"/></applist>"},
            {"install/bin/game/gamelist_default.xml", "<applist><app id=\"900\"/></applist>"},
            {"install/bin/game/sub/level.txt", "deep"},
            {"install/bin/local/userapp.xml", "<applist><category id=\"7\"/></applist>"},
            {"install/bin/bookling/sysdata.ini", "[lock]\r\nislock=false\r\n"},
        };
        for (const auto& [path, bytes] : sources_)
            dir_.Write(path, bytes);
    }

    // Backslash-joined paths, as the provisioning code takes them; failure messages are matched
    // against these strings joined with backslash names.
    std::wstring ExeDir() const { return dir_.Windows("install\\bin\\bookling"); }
    std::wstring AppData() const { return dir_.Windows("appdata"); }

    // CreateAppDataFolders then ProvisionUserData, the order the failure tests repeat by hand so
    // they can catch the second call's exception alone.
    void Provision() {
        CreateAppDataFolders(ExeDir(), AppData());
        ProvisionUserData(ExeDir(), AppData());
    }

    vt::testing::TempDir dir_;
    std::vector<std::pair<std::string, std::string>> sources_;
};

// Each target and the install source it must be a copy of.
const std::vector<std::pair<std::string, std::string>> kCopies = {
    {"appdata/vantor/user/bookling.ini", "install/bin/bookling/bookling.ini"},
    {"appdata/vantor/user/default/applist.xml", "install/bin/app/applist_MyDefault.xml"},
    {"appdata/vantor/user/default/gamelist.xml", "install/bin/game/gamelist_default.xml"},
    {"appdata/vantor/app/applist.xml", "install/bin/local/userapp.xml"},
    {"appdata/vantor/user/sysdata.ini", "install/bin/bookling/sysdata.ini"},
    {"appdata/vantor/game/sub/level.txt", "install/bin/game/sub/level.txt"},
};

TEST_F(FirstRunTest, FreshUserGetsEveryFolderAndCopiesOfTheInstallFiles) {
    Provision();
    // Every folder must exist. The nested game/sub file among kCopies shows the game folder is
    // copied with its subfolders.
    for (const char* folder : {"vantor", "vantor/user", "vantor/user/login", "vantor/user/default",
                               "vantor/app", "vantor/app/icon", "vantor/game"})
        EXPECT_TRUE(fs::is_directory(dir_.Native(std::string("appdata/") + folder))) << folder;
    for (const auto& [target, source] : kCopies)
        EXPECT_EQ(dir_.Read(target), dir_.Read(source)) << target;
}

TEST_F(FirstRunTest, SecondStartChangesNothingEvenWhenSourcesChanged) {
    Provision();
    // Rewrites each source with a prefix and provisions again. The targets must still hold the
    // first bytes, so existing targets are never overwritten.
    for (const auto& [path, bytes] : sources_)
        dir_.Write(path, "changed " + bytes);
    Provision();
    for (const auto& [target, source] : kCopies)
        EXPECT_EQ("changed " + dir_.Read(target), dir_.Read(source)) << target;
}

// The first-run catalogue's apps get their pictures from the installation's app pictures, once:
// a picture the installation lacks or that names a place outside the folder is left out.
TEST_F(FirstRunTest, TheFirstCatalogueBringsItsAppsPictures) {
    // Three apps: one whose picture exists, one whose picture is absent, and one whose name climbs
    // out of icon to a file that does exist, so only the path check keeps it out.
    dir_.Write("install/bin/local/userapp.xml",
               "<applist><category id=\"1\">"
               "<app id=\"1\" icon=\"one.png\"/><app id=\"2\" icon=\"none.png\"/>"
               "<app id=\"3\" icon=\"../outside.png\"/></category></applist>");
    fs::create_directories(dir_.Native("install/bin/app/icon"));
    dir_.Write("install/bin/app/icon/one.png", "picture one");
    dir_.Write("install/bin/app/outside.png", "not an app picture");
    Provision();
    EXPECT_EQ(dir_.Read("appdata/vantor/app/icon/one.png"), "picture one");
    EXPECT_FALSE(fs::exists(dir_.Native("appdata/vantor/app/icon/none.png")));
    EXPECT_FALSE(fs::exists(dir_.Native("appdata/vantor/app/outside.png")));

    // A later start leaves the pupil's pictures as they are.
    fs::remove(dir_.Native("appdata/vantor/app/icon/one.png"));
    // After the copied picture is removed, a second run does not bring it back, so pictures come
    // only with the first catalogue.
    Provision();
    EXPECT_FALSE(fs::exists(dir_.Native("appdata/vantor/app/icon/one.png")));
}

// The installation's own first-run lists name only apps of its first-run catalogue, and each of
// those is a program the installation carries, with a picture drawn for it.
TEST(InstalledFirstRunLists, NameProgramsAndPicturesTheInstallationCarries) {
    // Reads the staged installation under GUARDDESK_STAGE_DIR, not the temporary tree.
    const fs::path bin = fs::path(GUARDDESK_STAGE_DIR) / "bin";
    const auto windows = [](const fs::path& path) { return vt::Utf8ToWideString(path.string()); };
    const auto catalogue =
        guarddesk::ReadAppList(guarddesk::AppListKind::Catalogue,
                               windows(bin / "local/userapp.xml"), guarddesk::ReadMode::Strict);
    ASSERT_TRUE(catalogue && !catalogue->empty());
    std::vector<std::wstring> ids;
    for (const guarddesk::ListEntry& app : *catalogue) {
        ids.push_back(app.Get(L"id"));
        std::string program = vt::WideToUtf8String(app.Get(L"exe"));
        // Strips a trailing .exe: "reader.exe" (size 10 > 4) becomes "reader", the name the staged
        // program has. A name of four characters or fewer is kept as it is.
        if (program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0)
            program.resize(program.size() - 4);
        EXPECT_FALSE(program.empty()) << "app " << vt::WideToUtf8String(ids.back());
        // access with X_OK needs the file to exist and to be executable by this process.
        EXPECT_EQ(access((bin / "bookling" / program).c_str(), X_OK), 0) << program;
        EXPECT_TRUE(fs::is_regular_file(bin / "app/icon" / vt::WideToUtf8String(app.Get(L"icon"))))
            << vt::WideToUtf8String(app.Get(L"icon"));
    }
    const auto own = guarddesk::ReadAppList(guarddesk::AppListKind::UserList,
                                            windows(bin / "app/applist_MyDefault.xml"),
                                            guarddesk::ReadMode::Strict);
    // Read with the default mode; only its presence is asserted, not that it has entries, unlike
    // the catalogue and the user's own list.
    const auto recommended = guarddesk::ReadAppList(guarddesk::AppListKind::Installation,
                                                    windows(bin / "app/applist.xml"));
    ASSERT_TRUE(own && !own->empty() && recommended);
    // Every id in the user's own list and in the recommended list must appear among the catalogue
    // ids collected above.
    for (const auto* list : {&*own, &*recommended}) {
        for (const guarddesk::ListEntry& app : *list)
            EXPECT_NE(std::find(ids.begin(), ids.end(), app.Get(L"id")), ids.end())
                << vt::WideToUtf8String(app.Get(L"id"));
    }
    for (const guarddesk::ListEntry& app : *recommended)
        EXPECT_TRUE(fs::is_regular_file(bin / "app/icon" / vt::WideToUtf8String(app.Get(L"icon"))))
            << vt::WideToUtf8String(app.Get(L"icon"));
}

TEST_F(FirstRunTest, MissingSysdataThrowsNamingBothPathsAfterTheOtherSteps) {
    // Removes only sysdata.ini, the last copy, so every earlier step runs before the throw.
    fs::remove(dir_.Native("install/bin/bookling/sysdata.ini"));
    CreateAppDataFolders(ExeDir(), AppData());
    try {
        ProvisionUserData(ExeDir(), AppData());
        FAIL() << "no exception";
    } catch (Vantor::Exception& e) {
        // The exception's file and line are fixed values checked as given. The message must start
        // with its fixed prefix and contain both the source and the target path.
        EXPECT_EQ(e.GetFile(), L"MainFrame");
        EXPECT_EQ(e.GetLine(), 1102);
        const std::wstring message = e.GetMessageText();
        EXPECT_EQ(message.rfind(L"拷贝applist.xml失败! 源文件=", 0), 0u) << message;
        EXPECT_NE(message.find(ExeDir() + L"\\sysdata.ini"), std::wstring::npos) << message;
        EXPECT_NE(message.find(AppData() + L"\\vantor\\user\\sysdata.ini"), std::wstring::npos)
            << message;
    }
    // Steps 1 to 8 were done.
    EXPECT_EQ(dir_.Read("appdata/vantor/app/applist.xml"),
              dir_.Read("install/bin/local/userapp.xml"));
    EXPECT_TRUE(fs::is_directory(dir_.Native("appdata/vantor/app/icon")));
    // The step that threw leaves no partial target behind.
    EXPECT_FALSE(fs::exists(dir_.Native("appdata/vantor/user/sysdata.ini")));
}

TEST_F(FirstRunTest, MissingDefaultListStopsAtItsStep) {
    // Without the default list the throw comes early: bookling.ini, copied before it, exists.
    fs::remove(dir_.Native("install/bin/app/applist_MyDefault.xml"));
    CreateAppDataFolders(ExeDir(), AppData());
    try {
        ProvisionUserData(ExeDir(), AppData());
        FAIL() << "no exception";
    } catch (Vantor::Exception& e) {
        EXPECT_EQ(e.GetLine(), 1033);
    }
    EXPECT_TRUE(fs::exists(dir_.Native("appdata/vantor/user/bookling.ini")));
    // vantor/app is made by ProvisionUserData at a later step than the default list, so its
    // absence shows the stop came first.
    EXPECT_FALSE(fs::exists(dir_.Native("appdata/vantor/app")));
}

TEST_F(FirstRunTest, ConfigKeysCountOnlyTheExactValues) {
    struct Case {
        const char* text;
        bool permanent;
        bool school;
        const wchar_t* role;
    };
    // First case: exact "1" values in a lower-case section. Second: other-case section and key
    // names still match, but "true" and "0" are not "1", and role " 1 " reads trimmed as "1".
    // Third: an empty file gives false, false and an empty role.
    const Case cases[] = {
        {"[general]\r\nlockforever=1\r\ncustom=1\r\nrole=2\r\n", true, true, L"2"},
        {"[General]\r\nLockForever=true\r\ncustom=0\r\nrole= 1 \r\n", false, false, L"1"},
        {"", false, false, L""},
    };
    for (const Case& c : cases) {
        dir_.Write("install/bin/bookling/config.ini", c.text);
        FrameConfig config = LoadFrameConfig(ExeDir() + L"\\config.ini");
        EXPECT_EQ(config.permanentLock, c.permanent) << c.text;
        EXPECT_EQ(config.schoolEdition, c.school) << c.text;
        EXPECT_EQ(config.role, c.role) << c.text;
    }
    fs::remove(dir_.Native("install/bin/bookling/config.ini"));
    // A missing file reads like the empty one: permanentLock stays false.
    EXPECT_FALSE(LoadFrameConfig(ExeDir() + L"\\config.ini").permanentLock);
}

TEST(IniHelpersTest, ReadKeepsAtMost259CharactersAndWriteCreatesTheFile) {
    vt::testing::TempDir dir;
    const std::wstring file = dir.Windows("new.ini");
    // A missing file gives the default.
    EXPECT_EQ(ReadIniString(file, L"lock", L"islock", L"dflt"), L"dflt");
    WriteIniString(file, L"lock", L"islock", L"true");
    // Writing the same key twice leaves one line; the file is created with CRLF line ends, as the
    // exact bytes below show.
    WriteIniString(file, L"lock", L"islock", L"true");
    // Section and key names match whatever their case.
    EXPECT_EQ(ReadIniString(file, L"LOCK", L"IsLock", L""), L"true");
    EXPECT_EQ(dir.Read("new.ini"), "[lock]\r\nislock=true\r\n");
    WriteIniString(file, L"lock", L"long", std::wstring(300, L'x'));
    // A read of a 300-character value returns its first 259 characters only.
    EXPECT_EQ(ReadIniString(file, L"lock", L"long", L""), std::wstring(259, L'x'));
}

}  // namespace
