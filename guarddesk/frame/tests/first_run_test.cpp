// First-run provisioning over a temporary install tree and application-data
// folder: what exists before, what must exist after, byte for byte.
#include "guarddesk/frame/first_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "guarddesk/frame/ini_helpers.h"
#include "platform/core/tests/temp_dir.h"
#include "public/base/exception.h"

namespace {

namespace fs = std::filesystem;

// install/bin/bookling is the program folder; install/app, install/local and
// install/game sit beside bin as the program expects.
class FirstRunTest : public ::testing::Test {
protected:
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

    std::wstring ExeDir() const { return dir_.Windows("install\\bin\\bookling"); }
    std::wstring AppData() const { return dir_.Windows("appdata"); }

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
    for (const char* folder : {"vantor", "vantor/user", "vantor/user/login", "vantor/user/default",
                               "vantor/app", "vantor/app/icon", "vantor/game"})
        EXPECT_TRUE(fs::is_directory(dir_.Native(std::string("appdata/") + folder))) << folder;
    for (const auto& [target, source] : kCopies)
        EXPECT_EQ(dir_.Read(target), dir_.Read(source)) << target;
}

TEST_F(FirstRunTest, SecondStartChangesNothingEvenWhenSourcesChanged) {
    Provision();
    for (const auto& [path, bytes] : sources_)
        dir_.Write(path, "changed " + bytes);
    Provision();
    for (const auto& [target, source] : kCopies)
        EXPECT_EQ("changed " + dir_.Read(target), dir_.Read(source)) << target;
}

TEST_F(FirstRunTest, MissingSysdataThrowsNamingBothPathsAfterTheOtherSteps) {
    fs::remove(dir_.Native("install/bin/bookling/sysdata.ini"));
    CreateAppDataFolders(ExeDir(), AppData());
    try {
        ProvisionUserData(ExeDir(), AppData());
        FAIL() << "no exception";
    } catch (Vantor::Exception& e) {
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
    EXPECT_FALSE(fs::exists(dir_.Native("appdata/vantor/user/sysdata.ini")));
}

TEST_F(FirstRunTest, MissingDefaultListStopsAtItsStep) {
    fs::remove(dir_.Native("install/bin/app/applist_MyDefault.xml"));
    CreateAppDataFolders(ExeDir(), AppData());
    try {
        ProvisionUserData(ExeDir(), AppData());
        FAIL() << "no exception";
    } catch (Vantor::Exception& e) {
        EXPECT_EQ(e.GetLine(), 1033);
    }
    EXPECT_TRUE(fs::exists(dir_.Native("appdata/vantor/user/bookling.ini")));
    EXPECT_FALSE(fs::exists(dir_.Native("appdata/vantor/app")));
}

TEST_F(FirstRunTest, ConfigKeysCountOnlyTheExactValues) {
    struct Case {
        const char* text;
        bool permanent;
        bool school;
        const wchar_t* role;
    };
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
    EXPECT_FALSE(LoadFrameConfig(ExeDir() + L"\\config.ini").permanentLock);
}

TEST(IniHelpersTest, ReadKeepsAtMost259CharactersAndWriteCreatesTheFile) {
    vt::testing::TempDir dir;
    const std::wstring file = dir.Windows("new.ini");
    EXPECT_EQ(ReadIniString(file, L"lock", L"islock", L"dflt"), L"dflt");
    WriteIniString(file, L"lock", L"islock", L"true");
    WriteIniString(file, L"lock", L"islock", L"true");
    EXPECT_EQ(ReadIniString(file, L"LOCK", L"IsLock", L""), L"true");
    EXPECT_EQ(dir.Read("new.ini"), "[lock]\r\nislock=true\r\n");
    WriteIniString(file, L"lock", L"long", std::wstring(300, L'x'));
    EXPECT_EQ(ReadIniString(file, L"lock", L"long", L""), std::wstring(259, L'x'));
}

}  // namespace
