// The main window built in this process over a temporary installation, a
// component manager of the test's own (with a UI-block manager serving one
// class and an app manager that records its calls) and the staged skin.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "guarddesk/applist/tests/fake_hubroster.h"
#include "guarddesk/frame/copy_data_record.h"
#include "guarddesk/frame/frame_interface.h"
#include "guarddesk/frame/main_frame.h"
#include "guarddesk/frame/process_watch.h"
#include "guarddesk/frame/testing_hooks.h"
#include "guarddesk/taskbar/side_taskbar.h"
#include "outside/hubroster/hubroster_services.h"
#include "platform/core/registry.h"
#include "platform/core/sysinfo.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/proc/clock.h"
#include "platform/user/desktop.h"
#include "platform/user/message.h"
#include "platform/user/screen.h"
#include "platform/user/window.h"
#include "public/base/component.h"
#include "public/base/hubroster.h"
#include "testing/uidriver/ui_driver.h"

namespace {

namespace fs = std::filesystem;

// The lookup of a fake that answers one interface (adding no reference).
template <class Interface>
HRESULT OnlyInterface(Interface* self, const GUID& accepted, const GUID& iid, void** out) {
    if (!IsEqualGUID(iid, accepted))
        return E_NOINTERFACE;
    *out = self;
    return S_OK;
}

class FakeAppManager : public Vantor::IAppManager {
public:
    virtual ~FakeAppManager() = default;
    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) {
        return OnlyInterface<Vantor::IAppManager>(this, IID_IAppManager, iid, out);
    }
    void AddApp(const std::wstring&, const std::wstring&, void*, int) override {}
    void RemoveApp(const std::wstring& appId, const std::wstring& userId,
                   Vantor::IEventHandler*) override {
        calls.push_back(L"RemoveApp " + appId + L" " + userId);
    }
    void SaveAppOrder(std::vector<std::wstring> appIds, const std::wstring& userId) override {
        std::wstring line = L"SaveAppOrder [";
        for (const auto& id : appIds)
            line += id + L";";
        calls.push_back(line + L"] " + userId);
    }
    bool LaunchApp(const std::wstring&, const std::wstring&, const int32_t*) override {
        return false;
    }
    std::vector<std::wstring> calls;
};

// A user who is known but not logged in.
class FakeUser : public Vantor::ICurrentUser {
public:
    virtual ~FakeUser() = default;
    virtual HRESULT InternalQueryInterface(const GUID&, void**) { return E_NOINTERFACE; }
    std::wstring GetUserId() override { return L"1001"; }
    int IsActive() override { return 1; }
    int IsLoggedIn() override { return 0; }
};

// Knows one user who is not logged in and remembers nobody.
class FakeUserManager : public Vantor::IUserManager {
public:
    virtual ~FakeUserManager() = default;
    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) {
        return OnlyInterface<Vantor::IUserManager>(this, IID_IUserManager, iid, out);
    }
    bool Login(HWND, Vantor::IUserProfile** profile) override {
        *profile = nullptr;
        return false;
    }
    void Logout() override {}
    void GetCurrentUser(Vantor::ICurrentUser** user) override { *user = &*user_; }
    void GetUserProfile(std::wstring, Vantor::IUserProfile** profile) override {
        *profile = nullptr;
    }
    void Reserved7() override {}
    void CurrentUserId(std::wstring*) override {}
    void Reserved9() override {}
    void GetRememberedUser(Vantor::ICurrentUser** user) override { *user = nullptr; }
    void SetLoginState(int) override {}
    bool LoginWithCredentials(const std::wstring&, const std::wstring&,
                              Vantor::IUserProfile** profile) override {
        *profile = nullptr;
        return false;
    }

private:
    std::unique_ptr<Vantor::ComObject<FakeUser>> user_ =
        std::make_unique<Vantor::ComObject<FakeUser>>();
};

// Serves the layout class "TestBlock" only.
class FakeBlocks : public Vantor::IUIBlock {
public:
    virtual ~FakeBlocks() = default;
    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) {
        return OnlyInterface<Vantor::IUIBlock>(this, IID_IUIBlock, iid, out);
    }
    void Initialize(Vantor::IHubroster*, void*) override {}
    void Uninitialize(Vantor::IHubroster*) override {}
    DuiLib::CControlUI* CreateControl(const std::wstring& name, DuiLib::CPaintManagerUI* manager,
                                      DuiLib::IDialogBuilderCallback* callback) override {
        asked.push_back(name);
        if (name != L"TestBlock" || manager == nullptr || callback == nullptr)
            return nullptr;
        return new DuiLib::CLabelUI();
    }
    void Refresh() override { asked.push_back(L"Refresh"); }
    std::vector<std::wstring> asked;
};

class FakeHubroster : public Vantor::IHubroster {
public:
    FakeHubroster() {
        table_[L"AppManager"] = static_cast<Vantor::IAppManager*>(&*apps);
        table_[L"UIBlockManager"] = static_cast<Vantor::IUIBlock*>(&*blocks);
    }
    virtual ~FakeHubroster() = default;
    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) {
        return OnlyInterface<Vantor::IHubroster>(this, IID_IHubroster, iid, out);
    }
    void LoadConfig(const std::wstring& path) override { calls.push_back(L"LoadConfig " + path); }
    void Shutdown() override {}
    void RegisterObject(const std::wstring& name, void* object) override {
        calls.push_back(L"RegisterObject " + name);
        table_[name] = object;
    }
    void UnregisterObject(const std::wstring& name) override { table_.erase(name); }
    void* FindObject(const std::wstring& name) override {
        auto it = table_.find(name);
        return it == table_.end() ? nullptr : it->second;
    }

    std::unique_ptr<Vantor::ComObject<FakeAppManager>> apps =
        std::make_unique<Vantor::ComObject<FakeAppManager>>();
    std::unique_ptr<Vantor::ComObject<FakeBlocks>> blocks =
        std::make_unique<Vantor::ComObject<FakeBlocks>>();
    std::unique_ptr<Vantor::ComObject<FakeUserManager>> users =
        std::make_unique<Vantor::ComObject<FakeUserManager>>();
    std::vector<std::wstring> calls;

private:
    std::map<std::wstring, void*> table_;
};

// %APPDATA% is read once per process: one folder for every test here.
const std::string& AppDataFolder() {
    static const std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "vt_gdframe_XXXXXX").string();
        std::string made = mkdtemp(pattern.data());
        setenv("APPDATA", made.c_str(), 1);
        setenv("LOCALAPPDATA", (made + "/local").c_str(), 1);
        return made;
    }();
    return folder;
}

class FrameWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(AppDataFolder());
        fs::create_directories(AppDataFolder());
        for (const char* folder : {"bin/bookling", "bin/app", "bin/local", "bin/game", "skin"})
            fs::create_directories(dir_.Native(folder));
        dir_.Write("bin/bookling/bookling.ini", "[bkimage]\r\n");
        dir_.Write("bin/bookling/sysdata.ini", "[lock]\r\nislock=false\r\n");
        dir_.Write("bin/app/applist_MyDefault.xml", "<applist/>");
        dir_.Write("bin/local/userapp.xml", "<applist/>");
        dir_.Write("bin/game/gamelist_default.xml", "<gamelist/>");
        paths_.instancePath = vt::Utf8ToWideString(dir_.Native("bin/bookling/"));
        paths_.exeDir = vt::Utf8ToWideString(dir_.Native("bin/bookling"));
        paths_.appData = vt::Utf8ToWideString(AppDataFolder());
        paths_.commandLine = L"guarddesk.exe";
        // A registry of each test's own: a lock one test leaves must not lock the next.
        vt::SetRegistryDirectory(dir_.Native("registry"));
        UseStagedSkin();
    }

    void TearDown() override {
        if (frame_ != nullptr)
            DestroyWindow(frame_->GetHWND());  // the frame deletes itself
        vt::UiDriver::Pump();
        vt::UiDriver::ResetQuit();
        vt::ResetOsVersion();
        DuiLib::CPaintManagerUI::SetResourceZip(L"");
        vt::SetRegistryDirectory("");
    }

    static void UseStagedSkin() {
        DuiLib::CPaintManagerUI::SetResourcePath(
            vt::Utf8ToWideString(GUARDDESK_STAGE_DIR "/bin/bookling/skin/").c_str());
        DuiLib::CPaintManagerUI::SetResourceZip(L"guarddesk.zip");
    }

    // Builds the window and runs it to "windowinit".
    void Open() {
        frame_ = new CMainFrame(paths_);
        guarddesk::testing_hooks::UseComponentManager(*frame_, &*hub_);
        ASSERT_NE(frame_->Create(nullptr, L"DeskTop", 0x100, 0x100), nullptr);
        frame_->ShowWindow(true);
        vt::UiDriver::Pump();
    }

    DuiLib::CControlUI* Find(const wchar_t* name) {
        return frame_->GetPaintManager().FindControl(name);
    }

    vt::testing::TempDir dir_;
    FramePaths paths_;
    std::unique_ptr<Vantor::ComObject<FakeHubroster>> hub_ =
        std::make_unique<Vantor::ComObject<FakeHubroster>>();
    CMainFrame* frame_ = nullptr;
};

TEST_F(FrameWindowTest, TopBarFollowsTheScreenWidthAndShowsTheKeyboardOnlyOnWindows8) {
    struct Case {
        int width;
        DWORD minor;
        int caption, osk, track, quit, feedback;
        bool oskShown;
    };
    const Case cases[] = {
        {1024, 1, 414, -1, 674, 794, 924, false},
        {1366, 2, 585, 866, 1016, 1136, 1266, true},
    };
    for (const Case& c : cases) {
        vt::SetScreenSize(c.width, 768);
        vt::OsVersion version;
        version.minor = c.minor;
        vt::SetOsVersion(version);
        Open();
        EXPECT_EQ(Find(L"labelcaption")->GetFixedXY().cx, c.caption) << c.width;
        EXPECT_EQ(Find(L"trackbtn")->GetFixedXY().cx, c.track) << c.width;
        EXPECT_EQ(Find(L"quitbtn")->GetFixedXY().cx, c.quit) << c.width;
        EXPECT_EQ(Find(L"quitbtn")->GetFixedXY().cy, 15) << c.width;
        EXPECT_EQ(Find(L"feedbackbtn")->GetFixedXY().cx, c.feedback) << c.width;
        EXPECT_EQ(Find(L"oskbtn")->IsVisible(), c.oskShown) << c.width;
        if (c.oskShown)
            EXPECT_EQ(Find(L"oskbtn")->GetFixedXY().cx, c.osk);
        // The window covers the screen and has no caption or taskbar button.
        RECT rc{};
        GetWindowRect(frame_->GetHWND(), &rc);
        EXPECT_EQ(rc.right - rc.left, c.width);
        EXPECT_EQ(GetWindowLongW(frame_->GetHWND(), GWL_STYLE) & WS_CAPTION, 0);
        EXPECT_NE(GetWindowLongW(frame_->GetHWND(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
        DestroyWindow(frame_->GetHWND());
        frame_ = nullptr;
        vt::UiDriver::Pump();
        vt::UiDriver::ResetQuit();
    }
    const std::vector<std::wstring> registered = {L"RegisterObject PaintManager",
                                                  L"RegisterObject WindowWnd"};
    EXPECT_EQ(std::vector<std::wstring>(hub_->calls.begin(), hub_->calls.begin() + 2), registered);
}

// The blocks are refreshed once their controls are in the layout, at "windowinit".
TEST_F(FrameWindowTest, LayoutClassesOtherThanThePanelGoToTheBlockManagerThenItRefreshes) {
    DuiLib::CPaintManagerUI::SetResourceZip(L"");
    DuiLib::CPaintManagerUI::SetResourcePath(vt::Utf8ToWideString(dir_.Native("skin/")).c_str());
    dir_.Write("skin/Main.xml",
               "<Window size=\"800,600\"><VerticalLayout name=\"VerBK\">"
               "<TestBlock name=\"served\"/>"
               "<NoSuchBlock name=\"refused\"><Button name=\"inside\"/></NoSuchBlock>"
               "<Button name=\"quitbtn\"/>"
               "</VerticalLayout></Window>");
    Open();
    EXPECT_EQ(hub_->blocks->asked,
              (std::vector<std::wstring>{L"TestBlock", L"NoSuchBlock", L"Refresh"}));
    ASSERT_NE(Find(L"served"), nullptr);
    EXPECT_EQ(Find(L"refused"), nullptr);
    EXPECT_EQ(Find(L"inside"), nullptr);
    EXPECT_NE(Find(L"quitbtn"), nullptr);
}

TEST_F(FrameWindowTest, PermanentLockShowsTheUnlockButtonFromTheStart) {
    dir_.Write("bin/bookling/config.ini", "[general]\r\nlockforever=1\r\n");
    Open();
    EXPECT_TRUE(Find(L"unlockbtn")->IsVisible());
    EXPECT_FALSE(Find(L"lockbtn")->IsVisible());
}

TEST_F(FrameWindowTest, QuitAndLogoutAskForTheUnlockWhileLockedWhateverTheButtonsShow) {
    fs::create_directories(AppDataFolder() + "/vantor/user");
    std::ofstream(AppDataFolder() + "/vantor/user/sysdata.ini")
        << "[lock]\r\nislock=true\r\nitem=30\r\nendtime=" << _time64(nullptr) + 1800 << "\r\n";
    Open();
    ASSERT_TRUE(Find(L"unlockbtn")->IsVisible());
    // A layout change that hides the unlock button does not open the lock.
    Find(L"unlockbtn")->SetVisible(false);
    Find(L"lockbtn")->SetVisible(true);
    vt::ModalAnswer cancel(L"vt_LockFrame",
                           [](vt::UiDriver& driver) { EXPECT_TRUE(driver.Click(L"close_x")); });
    frame_->GetPaintManager().SendNotify(Find(L"quitbtn"), L"click");
    EXPECT_EQ(cancel.Answered(), 1);
    EXPECT_FALSE(frame_->HasLeft());
    frame_->GetPaintManager().SendNotify(Find(L"loginoutbtn"), L"click");
    EXPECT_EQ(cancel.Answered(), 2);
}

TEST_F(FrameWindowTest, FrameInterfaceRemovesForNobodyAndSavesAShelfWithOnlyTheAddTile) {
    Open();
    IDozedurodarFrameWnd* frame = frame_;
    EXPECT_EQ(frame->GetHWND(), frame_->GetHWND());
    // Nobody logged in: the app goes for user "0" and the view is not reloaded.
    frame->RemoveApp(L"2001");
    frame->SaveAppOrder();
    EXPECT_EQ(hub_->apps->calls,
              (std::vector<std::wstring>{L"RemoveApp 2001 0", L"SaveAppOrder [] 0"}));
    // No download has been reported yet: no pending tile is dropped.
    frame->DropPendingTile();
}

// Sends the copy-data record to the window as another program would, cut
// to `size` bytes when given.
LRESULT SendRecord(HWND window, WPARAM wParam, const ZoroRivoCopyData& record,
                   size_t size = static_cast<size_t>(-1)) {
    const std::string bytes = MakeCopyData(record);
    COPYDATASTRUCT copy{};
    copy.cbData = static_cast<DWORD>(std::min(size, bytes.size()));
    copy.lpData = const_cast<char*>(bytes.data());
    return SendMessageW(window, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&copy));
}

void SendExit(HWND window, uint32_t pid) {
    SendMessageW(window, WM_SD_PROCESS_EXITED, 0, reinterpret_cast<LPARAM>(&pid));
}

TEST(CopyDataRecordTest, FieldsBeyondTheRecordReadAsEmpty) {
    ZoroRivoCopyData record;
    record.command = CD_APP_STARTED;
    record.appId = 1;
    record.userId = L"1001";
    record.kind = L"local";
    record.processId = 4242;
    record.text = L"窗口_1";
    const std::string bytes = MakeCopyData(record);
    ASSERT_EQ(bytes.size(), 1056u + 2 * 4 + 2);
    const ZoroRivoCopyData whole = ParseCopyData(bytes.data(), bytes.size());
    EXPECT_EQ(whole.userId, L"1001");
    EXPECT_EQ(whole.kind, L"local");
    EXPECT_EQ(whole.processId, 4242u);
    EXPECT_EQ(whole.text, L"窗口_1");
    // Cut inside the kind: the rest is empty, nothing past the end is read.
    const ZoroRivoCopyData cut = ParseCopyData(bytes.data(), 536);
    EXPECT_EQ(cut.command, CD_APP_STARTED);
    EXPECT_EQ(cut.userId, L"1001");
    EXPECT_EQ(cut.kind, L"lo");
    EXPECT_EQ(cut.processId, 0u);
    EXPECT_EQ(cut.text, L"");
}

// Command 262 for an app of the user nobody ("0").
ZoroRivoCopyData AppStarted(const wchar_t* kind, int32_t appId, uint32_t processId) {
    ZoroRivoCopyData started;
    started.command = CD_APP_STARTED;
    started.appId = appId;
    started.userId = L"0";
    started.kind = kind;
    started.processId = processId;
    return started;
}

// Command 262 for app 2001, started locally.
ZoroRivoCopyData LocalAppStarted(uint32_t processId) {
    return AppStarted(L"local", 2001, processId);
}

TEST(CopyDataRecordTest, EachCommandNeedsItsFields) {
    EXPECT_EQ(CopyDataSizeNeeded(CD_APP_DOWNLOADING), 532u);
    EXPECT_EQ(CopyDataSizeNeeded(CD_APP_DOWNLOADED), 532u);
    EXPECT_EQ(CopyDataSizeNeeded(CD_APP_ADD_BOTTOM), 8u);
    EXPECT_EQ(CopyDataSizeNeeded(CD_APP_STARTED), 1056u);
    EXPECT_EQ(CopyDataSizeNeeded(CD_APP_TITLE), 1056u);
    EXPECT_EQ(CopyDataSizeNeeded(0), 8u);  // also what a record under 4 bytes reads as
}

TEST_F(FrameWindowTest, RecordsTooShortForTheirCommandAreIgnored) {
    Open();
    HWND window = frame_->GetHWND();
    const ZoroRivoCopyData started = LocalAppStarted(5000021);
    // Cut before the process id: no app with process id 0.
    SendRecord(window, 1, started, 1052);
    EXPECT_TRUE(frame_->GetRunningApps().empty());
    EXPECT_EQ(Find(L"TaskBarDel_0"), nullptr);
    SendRecord(window, 1, started);
    ASSERT_EQ(frame_->GetRunningApps().size(), 1u);
    EXPECT_EQ(frame_->GetRunningApps()[0].processId, 5000021u);

    ZoroRivoCopyData title;
    title.command = CD_APP_TITLE;
    title.processId = 5000021;
    title.text = L"识字";
    SendRecord(window, 0, title, 1054);  // the process id cut in half
    EXPECT_NE(std::wstring(Find(L"TaskBarBtn_0")->GetToolTip().GetData()), L"识字");
    SendRecord(window, 0, title, 3);  // not even a command
    SendRecord(window, 0, title);
    EXPECT_EQ(std::wstring(Find(L"TaskBarBtn_0")->GetToolTip().GetData()), L"识字");
}

TEST_F(FrameWindowTest, StartedAppsGetOneButtonAndTheirExitRemovesIt) {
    Open();
    HWND window = frame_->GetHWND();
    ZoroRivoCopyData started = LocalAppStarted(5000001);
    SendRecord(window, 1, started);
    SendRecord(window, 1, started);  // the same process again: nothing more
    started.processId = 5000002;
    SendRecord(window, 2, started);  // a record but no button
    ASSERT_EQ(frame_->GetRunningApps().size(), 2u);
    EXPECT_NE(Find(L"TaskBarDel_0"), nullptr);
    EXPECT_EQ(Find(L"TaskBarDel_1"), nullptr);

    ZoroRivoCopyData title;
    title.command = CD_APP_TITLE;
    title.processId = 5000001;
    title.text = L"识字";
    SendRecord(window, 0, title);
    EXPECT_EQ(std::wstring(Find(L"TaskBarBtn_0")->GetToolTip().GetData()), L"识字");

    SendExit(window, 5000001);
    SendExit(window, 123);  // no record: nothing
    ASSERT_EQ(frame_->GetRunningApps().size(), 1u);
    EXPECT_EQ(frame_->GetRunningApps()[0].processId, 5000002u);
    EXPECT_EQ(Find(L"TaskBarDel_0"), nullptr);
}

// A remote app listed twice in the catalogue has two buttons; its end takes both, so no close
// button is left to end a later process of the same id. Another app's button stays.
TEST_F(FrameWindowTest, TheEndOfAnAppWithTwoButtonsRemovesBoth) {
    fs::create_directories(AppDataFolder() + "/vantor/app");
    std::ofstream(AppDataFolder() + "/vantor/app/applist.xml")
        << "<applist><category id=\"1\"><app id=\"77\" name=\"a\" icon=\"a.png\"/>"
           "<app id=\"78\" name=\"b\" icon=\"b.png\"/></category>"
           "<category id=\"2\"><app id=\"77\" name=\"a2\" icon=\"a.png\"/></category>"
           "</applist>";
    Open();
    HWND window = frame_->GetHWND();
    SendRecord(window, 0, AppStarted(L"remote", 77, 5000021));
    SendRecord(window, 0, AppStarted(L"remote", 78, 5000022));
    ASSERT_NE(Find(L"TaskBarDel_2"), nullptr);

    SendExit(window, 5000021);
    EXPECT_TRUE(frame_->GetRunningApps().size() == 1u &&
                frame_->GetRunningApps()[0].processId == 5000022u);
    ASSERT_NE(Find(L"TaskBarDel_0"), nullptr);
    EXPECT_EQ(Find(L"TaskBarDel_0")->GetParent()->GetTag(), 5000022u);
    EXPECT_EQ(Find(L"TaskBarDel_1"), nullptr);
}

TEST_F(FrameWindowTest, QuitWithTwoAppsLeavesAtTheSecondExitReport) {
    HDESK desk = CreateDesktopW(L"VezuZozezuv", nullptr, nullptr, 0, 0, nullptr);
    ASSERT_TRUE(SwitchDesktop(desk));
    CloseDesktop(desk);
    Open();
    HWND window = frame_->GetHWND();
    for (uint32_t pid : {5000011u, 5000012u}) {
        SendRecord(window, 2, AppStarted(L"remote", static_cast<int32_t>(pid), pid));
    }
    frame_->GetPaintManager().SendNotify(Find(L"quitbtn"), L"click");
    EXPECT_TRUE(frame_->IsQuittingWithRunningApps());
    SendExit(window, 5000011);
    EXPECT_FALSE(frame_->HasLeft());
    EXPECT_EQ(vt::InputDesktopName(), L"VezuZozezuv");
    SendExit(window, 5000012);
    EXPECT_TRUE(frame_->HasLeft());
    EXPECT_EQ(vt::InputDesktopName(), L"Default");
    EXPECT_FALSE(vt::UiDriver::Pump());  // the message loop is told to end
}

// The school edition's list build makes the app downloader, which binds "HttpService" once
// and holds it while the shell runs; the ordinary edition makes none.
TEST_F(FrameWindowTest, OnlyTheSchoolEditionMakesTheDownloaderAndTheShellHoldsItOnce) {
    guarddesk::testing::CountedHttpService http;
    hub_->RegisterObject(L"HttpService", static_cast<Vantor::IHttpService*>(&http));
    Open();
    EXPECT_EQ(http.refs, 1);
    DestroyWindow(frame_->GetHWND());
    frame_ = nullptr;
    vt::UiDriver::Pump();

    dir_.Write("bin/bookling/config.ini", "[general]\r\ncustom=1\r\nrole=1\r\n");
    Open();
    EXPECT_EQ(http.refs, 2);
    frame_->BuildEditionAppList();  // as after a login click
    EXPECT_EQ(http.refs, 2);
    DestroyWindow(frame_->GetHWND());
    frame_ = nullptr;
    vt::UiDriver::Pump();
    EXPECT_EQ(http.refs, 1);
}

TEST_F(FrameWindowTest, SchoolEditionAddsItsAppsOnceAndCopiesTheirIcons) {
    dir_.Write("bin/bookling/config.ini", "[general]\r\ncustom=1\r\nrole=1\r\n");
    fs::create_directories(dir_.Native("bin/app/icon"));
    dir_.Write("bin/app/icon/e1.png", "png");
    dir_.Write("bin/local/ncapplist.xml",
               "<list><category id=\"9\" name=\"edition\">"
               "<app id=\"7001\" name=\"Edition\" icon=\"e1.png\" type=\"local\"/>"
               "</category></list>");
    Open();
    const std::string catalogue = AppDataFolder() + "/vantor/app/applist.xml";
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string once = read(catalogue);
    EXPECT_NE(once.find("id=\"7001\""), std::string::npos) << once;
    EXPECT_TRUE(fs::exists(AppDataFolder() + "/vantor/app/icon/e1.png"));
    // A second build (as after a login click) adds nothing.
    frame_->BuildEditionAppList();
    EXPECT_EQ(read(catalogue), once);
}

TEST_F(FrameWindowTest, NobodyLoggedInShowsTheDefaultUserFromSysdata) {
    dir_.Write("bin/bookling/sysdata.ini", "[lock]\r\ncurruser=1001\r\n");
    hub_->RegisterObject(L"UserManager", static_cast<Vantor::IUserManager*>(&*hub_->users));
    Open();
    EXPECT_FALSE(Find(L"headbtn")->IsVisible());
    EXPECT_TRUE(Find(L"loginbtn")->IsVisible());
    EXPECT_FALSE(Find(L"loginoutbtn")->IsVisible());
    // Known but not logged in: the user's id counts as nobody's.
    EXPECT_EQ(frame_->GetCurrentUserId(), L"0");
    IDozedurodarFrameWnd* frame = frame_;
    frame->RemoveApp(L"2002");
    frame->SaveAppOrder();
    EXPECT_EQ(hub_->apps->calls,
              (std::vector<std::wstring>{L"RemoveApp 2002 0", L"SaveAppOrder [] 1001"}));
}

TEST_F(FrameWindowTest, EndOfSessionRemovesTheDesktopPolicies) {
    const wchar_t* system = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, system, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    for (const wchar_t* name : {L"DisableTaskMgr", L"DisableLockWorkstation", L"Keep"})
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    Open();
    // wParam 0: the session does not end, the policies go anyway.
    EXPECT_EQ(SendMessageW(frame_->GetHWND(), WM_ENDSESSION, 0, 0), 0);
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"DisableTaskMgr", nullptr, &type, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExW(key, L"DisableLockWorkstation", nullptr, &type, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExW(key, L"Keep", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
}

}  // namespace
