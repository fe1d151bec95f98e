// The main window built in this process over a temporary installation, a
// component manager of the test's own (with a UI-block manager serving one
// class and an app manager that records its calls) and the staged skin.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <thread>
#include <chrono>

#include "guarddesk/applist/tests/fake_hubroster.h"
#include "guarddesk/applist/tile_specs.h"
#include "public/apprecord/copy_data_record.h"
#include "guarddesk/frame/frame_interface.h"
#include "guarddesk/frame/main_frame.h"
#include "guarddesk/frame/main_window_messages.h"
#include "guarddesk/frame/process_watch.h"
#include "guarddesk/frame/testing_hooks.h"
#include "guarddesk/frame/tests/wallpaper_setting.h"
#include "guarddesk/taskbar/side_taskbar.h"
#include "guarddesk/view/app_view.h"
#include "guarddesk/view/tile_grid.h"
#include "public/base/hubroster_services.h"
#include "platform/core/registry.h"
#include "platform/core/sysinfo.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/proc/clock.h"
#include "platform/user/desktop.h"
#include "platform/user/message.h"
#include "platform/user/screen.h"
#include "platform/user/window.h"
#include "public/base/component.h"
#include "public/base/exception.h"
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
    void AddApp(const std::wstring& appId, const std::wstring& userId, void*, int) override {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(L"AddApp " + appId + L" " + userId);
    }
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
    bool LaunchApp(const std::wstring& appId, const std::wstring& userId,
                   const int32_t* kind) override {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(L"LaunchApp " + appId + L" " + userId + L" " +
                        std::to_wstring(kind ? *kind : -1));
        return missing.count(appId) == 0;
    }
    std::mutex mutex;  // launches may come from another thread
    std::vector<std::wstring> calls;
    std::set<std::wstring> missing;  // apps whose program or page is not there
};

// A user who is known, and not logged in until a test says so.
class FakeUser : public Vantor::ICurrentUser {
public:
    virtual ~FakeUser() = default;
    virtual HRESULT InternalQueryInterface(const GUID&, void**) { return E_NOINTERFACE; }
    std::wstring GetUserId() override { return L"1001"; }
    int IsActive() override { return 1; }
    int IsLoggedIn() override { return loggedIn; }
    int loggedIn = 0;
};

// The profile of user 1001.
class FakeProfile : public Vantor::IUserProfile {
public:
    virtual ~FakeProfile() = default;
    virtual HRESULT InternalQueryInterface(const GUID&, void**) { return E_NOINTERFACE; }
    std::wstring GetUserId() override { return L"1001"; }
    std::wstring GetAccessToken() override { return L""; }
    std::wstring GetRefreshToken() override { return L""; }
    std::wstring GetAccount() override { return L""; }
    std::wstring GetGender() override { return L""; }
    std::wstring GetOpenId() override { return L""; }
    std::wstring GetDisplayName() override { return L"小明"; }
    std::wstring GetRealName() override { return L""; }
    std::wstring GetRole() override { return L""; }
    std::wstring GetGrade() override { return L""; }
    std::wstring GetClassId() override { return L""; }
    std::wstring GetClassName() override { return L""; }
    std::wstring GetSchoolId() override { return L""; }
    std::wstring GetSchoolName() override { return L""; }
    std::wstring GetHeadPicture() override { return L""; }
};

// Knows one user (logged in when a test says so, with a profile when a test gives one) and
// remembers nobody.
class FakeUserManager : public Vantor::IUserManager {
public:
    virtual ~FakeUserManager() = default;
    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) {
        return OnlyInterface<Vantor::IUserManager>(this, IID_IUserManager, iid, out);
    }
    bool Login(HWND, Vantor::IUserProfile** out) override {
        ++logins;
        *out = loginProfile;
        return loginProfile != nullptr;
    }
    void Logout() override {}
    void GetCurrentUser(Vantor::ICurrentUser** current) override { *current = &*user; }
    void GetUserProfile(std::wstring, Vantor::IUserProfile** out) override { *out = profile; }
    void Reserved7() override {}
    void CurrentUserId(std::wstring*) override {}
    void Reserved9() override {}
    void GetRememberedUser(Vantor::ICurrentUser** out) override {
        *out = remembers ? &*user : nullptr;
    }
    void SetLoginState(int state) override { loginStates.push_back(state); }
    bool LoginWithCredentials(const std::wstring& account, const std::wstring& password,
                              Vantor::IUserProfile** out) override {
        credentials.push_back(account + L"|" + password);
        *out = loginProfile;
        return loginProfile != nullptr;
    }

    std::unique_ptr<Vantor::ComObject<FakeUser>> user =
        std::make_unique<Vantor::ComObject<FakeUser>>();
    Vantor::IUserProfile* profile = nullptr;
    Vantor::IUserProfile* loginProfile = nullptr;  // what the login dialog gives
    int logins = 0;
    std::vector<int> loginStates;
    std::vector<std::wstring> credentials;
    bool remembers = false;
};

// Counts the statistics events raised (on the timer's thread).
class FakeEventManager : public Vantor::IEventManager {
public:
    virtual ~FakeEventManager() = default;
    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) {
        return OnlyInterface<Vantor::IEventManager>(this, IID_IEventManager, iid, out);
    }
    void Subscribe(Vantor::IEventHandler*) override {}
    void Unsubscribe(Vantor::IEventHandler*) override {}
    bool RaiseEvent(const std::wstring& name, void*, Vantor::IEventArgs* args) override {
        if (name == L"sm_stat" && args != nullptr)
            ++heartbeats;
        return false;
    }
    std::atomic<int> heartbeats{0};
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

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// %APPDATA% is read once per process: one folder for every test here.
const std::string& AppDataFolder() {
    static const std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "vt_gdframe_XXXXXX").string();
        std::string made = mkdtemp(pattern.data());
        setenv("APPDATA", made.c_str(), 1);
        setenv("LOCALAPPDATA", (made + "/local").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (made + "/config").c_str(), 1);  // the session's autostart
        setenv("GSETTINGS_BACKEND", "memory", 1);  // the desktop's settings, the test's own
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

    // Makes the separate desktop the input desktop, as shiftgate would.
    static void EnterSeparateDesktop() {
        HDESK desk = CreateDesktopW(L"VezuZozezuv", nullptr, nullptr, 0, 0, nullptr);
        ASSERT_TRUE(SwitchDesktop(desk));
        CloseDesktop(desk);
    }

    DuiLib::CControlUI* Find(const wchar_t* name) {
        return frame_->GetPaintManager().FindControl(name);
    }

    // A click on a tile of the app `appId` named `name`, with the login flag and the app's name
    // as a tile of the view gives them.
    void ClickTile(const wchar_t* name, const wchar_t* appId, int needsLogin = 0,
                   const wchar_t* text = L"") {
        tiles_.push_back(std::make_unique<DuiLib::CButtonUI>());
        tiles_.back()->SetName(name);
        tiles_.back()->SetUserData(appId);
        tiles_.back()->SetToolTip(text);
        tiles_.back()->SetTag(static_cast<UINT_PTR>(needsLogin));
        frame_->GetPaintManager().SendNotify(tiles_.back().get(), L"click");
    }

    vt::testing::TempDir dir_;
    FramePaths paths_;
    std::unique_ptr<Vantor::ComObject<FakeHubroster>> hub_ =
        std::make_unique<Vantor::ComObject<FakeHubroster>>();
    CMainFrame* frame_ = nullptr;
    std::vector<std::unique_ptr<DuiLib::CButtonUI>> tiles_;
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
        {1920, 1, 862, -1, 1570, 1690, 1820, false},
        {2560, 2, 1182, 2060, 2210, 2330, 2460, true},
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
        if (c.oskShown) {
            EXPECT_EQ(Find(L"oskbtn")->GetFixedXY().cx, c.osk);
        }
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
    SendMessageW(window, guarddesk::WM_SD_PROCESS_EXITED, 0, reinterpret_cast<LPARAM>(&pid));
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

// Download reports for the current user (nobody logged in: "0") turn the add tile into the
// app's pending tile and end it; another user's are ignored. The frame interface drops the
// pending tile only after a download that ended without placing it.
TEST_F(FrameWindowTest, DownloadReportsMoveThePendingTile) {
    fs::create_directories(AppDataFolder() + "/vantor/app");
    auto catalogue = [](const char* name) {
        std::ofstream(AppDataFolder() + "/vantor/app/applist.xml")
            << "<applist><category id=\"1\">"
            << "<app id=\"77\" name=\"" << name << "\" icon=\"a.png\"/>"
            << "<app id=\"78\" name=\"b\" icon=\"b.png\"/></category></applist>";
    };
    catalogue("a");
    Open();
    HWND window = frame_->GetHWND();
    IDozedurodarFrameWnd* frame = frame_;
    auto report = [&](int32_t command, int32_t appId, const wchar_t* user, int32_t flag = 0) {
        ZoroRivoCopyData record;
        record.command = command;
        record.appId = appId;
        record.userId = user;
        record.flag = flag;
        SendRecord(window, 0, record);
    };
    auto tile = [&](int appId) { return Find((L"TOPOPT_" + std::to_wstring(appId)).c_str()); };
    struct Step {
        const char* what;
        std::function<void()> act;
        bool tile77, tile78;
    };
    const Step steps[] = {
        {"another user's start", [&] { report(CD_APP_DOWNLOADING, 77, L"5"); }, false, false},
        {"the user's start", [&] { report(CD_APP_DOWNLOADING, 77, L"0"); }, true, false},
        {"no drop while it runs", [&] { frame->DropPendingTile(); }, true, false},
        {"another user's failure", [&] { report(CD_APP_DOWNLOADED, 77, L"5", 0); }, true, false},
        {"a failure removes it", [&] { report(CD_APP_DOWNLOADED, 77, L"0", 0); }, false, false},
        {"a second start", [&] { report(CD_APP_DOWNLOADING, 78, L"0"); }, false, true},
        {"an end without a flag", [&] { report(CD_APP_DOWNLOADED, 78, L"0", 2); }, false, true},
        {"the drop then removes it", [&] { frame->DropPendingTile(); }, false, false},
        {"a third start", [&] { report(CD_APP_DOWNLOADING, 77, L"0"); }, true, false},
        {"a success places it", [&] { report(CD_APP_DOWNLOADED, 77, L"0", 1); }, true, false},
        {"no drop after a success", [&] { frame->DropPendingTile(); }, true, false},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(tile(77) != nullptr, step.tile77) << step.what;
        EXPECT_EQ(tile(78) != nullptr, step.tile78) << step.what;
    }
    // A refresh acts whoever it is for: the tile takes the catalogue's new name.
    catalogue("renamed");
    report(CD_APP_ADD_BOTTOM, 77, L"5");
    ASSERT_NE(tile(77), nullptr);
    EXPECT_EQ(std::wstring(tile(77)->GetToolTip().GetData()), L"renamed");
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
    // Time stands still: only the exit reports, never the quit's two-second timer or the
    // heartbeat's thread, can end the wait, however slowly the test runs.
    vt::ScopedVirtualClock clock;
    EnterSeparateDesktop();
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

// Windows standing in for the companions: each records what it is sent.
std::vector<std::pair<std::wstring, UINT>>& CompanionMessages() {
    static std::vector<std::pair<std::wstring, UINT>> messages;
    return messages;
}

LRESULT CompanionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE || (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE)) {
        wchar_t title[64] = {};
        GetWindowTextW(window, title, 64);
        CompanionMessages().emplace_back(title, message);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Quitting closes the companions of the separate desktop, each its own way, and posts WM_QUIT
// to the apps' windows; apps that ignore their termination hold the leave for more than two
// seconds only.
TEST_F(FrameWindowTest, QuitClosesTheCompanionsAndLeavesWhenAppsIgnoreTheirEnd) {
    vt::ScopedVirtualClock clock;
    Open();
    CompanionMessages().clear();
    const struct {
        const wchar_t* windowClass;
        const wchar_t* title;
    } companions[] = {{L"VtCompanion", L"屏幕键盘"},  {L"VtCompanion", L"Parlo"},
                      {L"VtCompanion", L"Parlo登录"}, {L"VantorTaskBar", L"taskbar"},
                      {L"VT_BKLAPP_7", L"app"},       {L"vt_dictation", L"dictation"},
                      {L"VtCompanion", L"other"}};
    std::map<HWND, std::wstring> windows;
    for (const auto& c : companions) {
        WNDCLASSW cls{};
        cls.lpfnWndProc = CompanionProc;
        cls.lpszClassName = c.windowClass;
        RegisterClassW(&cls);
        HWND window = CreateWindowExW(0, c.windowClass, c.title, WS_POPUP, 0, 0, 10, 10, nullptr,
                                      nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        windows[window] = c.title;
    }
    for (uint32_t pid : {5000041u, 5000042u})
        SendRecord(frame_->GetHWND(), 2, AppStarted(L"remote", 9, pid));
    frame_->GetPaintManager().SendNotify(Find(L"quitbtn"), L"click");
    ASSERT_TRUE(frame_->IsQuittingWithRunningApps());

    std::set<std::wstring> quitPosted;
    for (MSG msg{}; PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);) {
        if (msg.message == WM_QUIT)
            quitPosted.insert(windows.count(msg.hwnd) ? windows[msg.hwnd] : L"?");
        else
            DispatchMessageW(&msg);
    }
    EXPECT_EQ(quitPosted, (std::set<std::wstring>{L"Parlo", L"Parlo登录", L"app", L"dictation"}));
    EXPECT_EQ(CompanionMessages(),
              (std::vector<std::pair<std::wstring, UINT>>{{L"屏幕键盘", WM_SYSCOMMAND},
                                                          {L"taskbar", WM_CLOSE}}));
    for (const auto& [window, title] : windows)
        DestroyWindow(window);

    vt::UiDriver::AdvanceClock(2500);
    EXPECT_FALSE(frame_->HasLeft()) << "not yet more than two seconds";
    vt::UiDriver::AdvanceClock(500);
    EXPECT_TRUE(frame_->HasLeft());
    EXPECT_EQ(frame_->GetRunningApps().size(), 2u) << "the records wait for their exit reports";
}

// One process reported started twice without a button has two records; its one exit report
// takes both, so a quit waiting for it leaves then.
TEST_F(FrameWindowTest, OneExitReportEndsEveryRecordOfItsProcess) {
    Open();
    HWND window = frame_->GetHWND();
    SendRecord(window, 2, AppStarted(L"remote", 77, 5000031));
    SendRecord(window, 2, AppStarted(L"local", 78, 5000031));
    ASSERT_EQ(frame_->GetRunningApps().size(), 2u);
    frame_->GetPaintManager().SendNotify(Find(L"quitbtn"), L"click");
    ASSERT_TRUE(frame_->IsQuittingWithRunningApps());
    SendExit(window, 5000031);
    EXPECT_TRUE(frame_->GetRunningApps().empty());
    EXPECT_TRUE(frame_->HasLeft());
}

// Another program's WM_CLOSE is a quit: while locked it asks for the password (once, however
// often the close comes), a cancel keeps the desk, and the unlock leaves through the leave step.
TEST_F(FrameWindowTest, ACloseFromAnotherProgramTakesTheQuitRoad) {
    EnterSeparateDesktop();
    Open();
    HWND window = frame_->GetHWND();
    vt::ModalAnswer boxes(L"MessageBoxUI",
                          [](vt::UiDriver& driver) { driver.Click(L"Btn_Second"); });
    {
        vt::ModalAnswer lock(L"vt_LockFrame", [](vt::UiDriver& driver) {
            EXPECT_TRUE(driver.Type(L"password", L"123456"));
            EXPECT_TRUE(driver.Click(L"unlockOKbtn"));
        });
        frame_->GetPaintManager().SendNotify(Find(L"lockbtn"), L"click");
        ASSERT_TRUE(frame_->LockNeedsPassword());
    }
    {
        bool closedAgain = false;
        vt::ModalAnswer cancel(L"vt_LockFrame", [&](vt::UiDriver& driver) {
            if (!closedAgain)  // a second close while the window is open
                closedAgain = PostMessageW(window, WM_CLOSE, 0, 0);
            EXPECT_TRUE(driver.Click(L"close_x"));
        });
        ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
        EXPECT_TRUE(vt::UiDriver::Pump());
        EXPECT_EQ(cancel.Answered(), 1);
        EXPECT_FALSE(frame_->HasLeft());
        EXPECT_TRUE(IsWindow(window));
        EXPECT_EQ(vt::InputDesktopName(), L"VezuZozezuv");
    }
    vt::ModalAnswer unlock(L"vt_LockFrame", [](vt::UiDriver& driver) {
        EXPECT_TRUE(driver.Type(L"lockpassword", L"123456"));
        EXPECT_TRUE(driver.Click(L"lockOKbtn"));
    });
    ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
    EXPECT_FALSE(vt::UiDriver::Pump());  // the message loop is told to end
    EXPECT_EQ(unlock.Answered(), 1);
    EXPECT_TRUE(frame_->HasLeft());
    EXPECT_EQ(vt::InputDesktopName(), L"Default");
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

// The background is the desktop's wallpaper when it names a picture that can be drawn, else
// the shell's own.
TEST_F(FrameWindowTest, TheBackgroundIsTheDesktopsWallpaperWhenItHasOne) {
    const std::string wallpaper = dir_.Native("wall paper.png");
    fs::copy_file(GUARDDESK_STAGE_DIR "/bin/bookling/skin/background/bgless.png", wallpaper);
    dir_.Write("slides.xml", "<background/>");
    Open();
    const std::wstring own = L"file='" + paths_.instancePath +
                             L"skin\\background\\bgless.png' corner='20,20,20,20'";
    const struct {
        std::string path, options;
        std::wstring background;
    } cases[] = {
        {wallpaper, "zoom", vt::Utf8ToWideString(wallpaper)},
        {"", "zoom", own},
        {wallpaper, "none", own},
        {dir_.Native("missing.png"), "zoom", own},
        {dir_.Native("slides.xml"), "zoom", own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.options);
        guarddesk::testing::SetWallpaperSetting(c.path, c.options);
        frame_->SetDesktopBackground();
        EXPECT_EQ(std::wstring(Find(L"VerBK")->GetBkImage()), c.background);
    }
}

// An outside login (2029) shows the user the user manager reports and tells it the state; a
// remove message (36912) acts only for the current user, for whom it removes the app.
TEST_F(FrameWindowTest, AnOutsideLoginAndRemoveMessagesActForTheCurrentUser) {
    hub_->RegisterObject(L"UserManager", static_cast<Vantor::IUserManager*>(&*hub_->users));
    Vantor::ComObject<FakeProfile> profile;
    Open();
    HWND window = frame_->GetHWND();
    EXPECT_EQ(SendMessageW(window, 36912, 1001, 2003), 0);  // not the current user yet
    EXPECT_EQ(SendMessageW(window, 2029, 0, 0), 0);          // no profile: nothing
    EXPECT_TRUE(hub_->users->loginStates.empty());
    EXPECT_TRUE(hub_->apps->calls.empty());

    hub_->users->user->loggedIn = 1;
    hub_->users->profile = &profile;
    EXPECT_EQ(SendMessageW(window, 2029, 0, 0), 0);
    EXPECT_EQ(hub_->users->loginStates, std::vector<int>{1});
    EXPECT_TRUE(Find(L"headbtn")->IsVisible());
    EXPECT_FALSE(Find(L"loginbtn")->IsVisible());
    EXPECT_TRUE(Find(L"loginoutbtn")->IsVisible());
    EXPECT_EQ(std::wstring(Find(L"labelusername")->GetText().GetData()), L"小明");
    SendMessageW(window, 36912, 5, 2004);
    SendMessageW(window, 36912, 1001, 2003);
    EXPECT_EQ(hub_->apps->calls, std::vector<std::wstring>{L"RemoveApp 2003 1001"});
    hub_->users->profile = nullptr;
}

// The window's own input handling: Alt+F4 is swallowed, the wheel turns the own-app pages,
// the right button over a tile ends tile editing (not over the top bar), and a window made
// narrower than the screen takes the whole screen again.
TEST_F(FrameWindowTest, AltF4WheelRightButtonAndSize) {
    std::string list = "<applist><category id=\"1\">";
    for (int id = 1; id <= 40; ++id)
        list += "<app id=\"" + std::to_string(id) + "\" name=\"n\" icon=\"a.png\"/>";
    list += "</category></applist>";
    dir_.Write("bin/app/applist_MyDefault.xml", list);
    fs::create_directories(AppDataFolder() + "/vantor/app");
    std::ofstream(AppDataFolder() + "/vantor/app/applist.xml") << list;
    vt::ScopedVirtualClock clock;
    Open();
    HWND window = frame_->GetHWND();
    const guarddesk::Shelf& mine = frame_->GetAppView()->GetShelf(guarddesk::ShelfId::kMyApps);
    ASSERT_GE(mine.pages.size(), 2u);

    EXPECT_EQ(SendMessageW(window, WM_SYSKEYDOWN, VK_F4, 1 << 29), 0);
    vt::UiDriver::Pump();
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(frame_->HasLeft());

    const struct {
        short delta;
        unsigned int page;
    } turns[] = {{-120, 1}, {120, 0}, {120, 0}};
    for (const auto& turn : turns) {
        SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, turn.delta), 0);
        vt::UiDriver::AdvanceClock(200);
        EXPECT_EQ(mine.current, turn.page) << turn.delta;
    }

    DuiLib::CControlUI* tile = Find(L"TOPOPT_1");
    ASSERT_NE(tile, nullptr);
    const RECT rc = tile->GetPos();
    frame_->GetAppView()->SetEditMode(true);
    SendMessageW(window, WM_RBUTTONDOWN, 0, MAKELPARAM(rc.left + 5, 10));  // the top bar
    EXPECT_TRUE(guarddesk::EditMode);
    SendMessageW(window, WM_RBUTTONDOWN, 0, MAKELPARAM(rc.left + 5, rc.top + 5));
    EXPECT_FALSE(guarddesk::EditMode);

    MoveWindow(window, 0, 0, 800, 600, FALSE);
    RECT after{};
    GetWindowRect(window, &after);
    EXPECT_EQ(after.right - after.left, GetSystemMetrics(SM_CXSCREEN));
}

// Tile clicks: one launch per 300 ms, none while editing (a type tile says why), a login
// first where the tile asks for one, and the messenger started directly.
TEST_F(FrameWindowTest, TileClicksLaunchAppsAsTheirShelvesSay) {
    hub_->RegisterObject(L"UserManager", static_cast<Vantor::IUserManager*>(&*hub_->users));
    Vantor::ComObject<FakeProfile> profile;
    const std::string record = dir_.Native("companions.txt");
    setenv("VT_COMPANION_RECORD", record.c_str(), 1);
    fs::create_symlink(GUARDDESK_STAGE_DIR "/parlo", dir_.Native("parlo.exe"));
    vt::ScopedVirtualClock clock;
    Open();
    auto click = [&](const wchar_t* name, const wchar_t* appId, int needsLogin = 0) {
        ClickTile(name, appId, needsLogin);
    };
    std::vector<std::wstring> boxes;
    vt::ModalAnswer answer(L"MessageBoxUI", [&](vt::UiDriver& driver) {
        boxes.push_back(driver.Find(L"TextContent")->GetText().str());
        driver.Click(L"Btn_Second");
    });

    click(L"TOPOPT_2001", L"2001");  // within 300 ms of the start
    vt::UiDriver::AdvanceClock(300);
    click(L"TOPOPT_2001", L"2001");
    vt::UiDriver::AdvanceClock(200);
    click(L"COMOPT_2002", L"2002");
    vt::UiDriver::AdvanceClock(100);
    click(L"COMOPT_2002", L"2002");
    EXPECT_EQ(hub_->apps->calls,
              (std::vector<std::wstring>{L"LaunchApp 2001 0 0", L"LaunchApp 2002 0 1"}));

    vt::UiDriver::AdvanceClock(300);
    frame_->GetAppView()->SetEditMode(true);
    click(L"TOPOPT_2003", L"2003");
    click(L"TYPOPT_2004", L"2004");
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"请先完成编辑"});
    frame_->GetAppView()->SetEditMode(false);
    EXPECT_EQ(hub_->apps->calls.size(), 2u);

    click(L"SCHOPT_2005", L"2005", 1);  // the login is refused: no launch
    EXPECT_EQ(hub_->users->logins, 1);
    EXPECT_EQ(hub_->apps->calls.size(), 2u);
    vt::UiDriver::AdvanceClock(300);
    hub_->users->loginProfile = &profile;
    click(L"TYPOPT_2006", L"2006", 1);
    EXPECT_EQ(hub_->users->logins, 2);
    EXPECT_TRUE(Find(L"headbtn")->IsVisible());
    EXPECT_EQ(hub_->apps->calls.back(), L"LaunchApp 2006 1001 3");

    vt::UiDriver::AdvanceClock(300);
    click(L"TOPOPT_101", L"101");
    EXPECT_EQ(hub_->apps->calls.size(), 3u) << "the messenger is no app of the app manager";
    std::string line;
    for (int waited = 0; line.empty() && waited < 60000; waited += 10) {
        std::ifstream in(record);
        std::getline(in, line);
        if (line.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(line.rfind("parlo\t", 0), 0u) << line;
    EXPECT_NE(line.find("parlo.exe 1 000\t"), std::string::npos) << line;
    unsetenv("VT_COMPANION_RECORD");
    hub_->users->loginProfile = nullptr;
}

// A clicked app that cannot be started says so in the desk's message box, by the tile's name (the
// add tile's store too); a start that worked and a login the pupil refused say nothing.
TEST_F(FrameWindowTest, AClickedAppThatCannotStartSaysSo) {
    hub_->RegisterObject(L"UserManager", static_cast<Vantor::IUserManager*>(&*hub_->users));
    vt::ScopedVirtualClock clock;
    Open();
    hub_->apps->missing = {L"2001", L"2005", L"3"};
    auto click = [&](const wchar_t* name, const wchar_t* appId, const wchar_t* text,
                     int needsLogin = 0) {
        vt::UiDriver::AdvanceClock(300);
        ClickTile(name, appId, needsLogin, text);
    };
    std::vector<std::wstring> boxes;
    vt::ModalAnswer answer(L"MessageBoxUI", [&](vt::UiDriver& driver) {
        boxes.push_back(driver.Find(L"TextContent")->GetText().str());
        driver.Click(L"Btn_Second");
    });

    click(L"TOPOPT_2001", L"2001", L"识字");
    click(L"COMOPT_2002", L"2002", L"算术");  // starts
    click(L"TYPOPT_2005", L"2005", L"");
    click(L"SCHOPT_2005", L"2005", L"拼图", 1);  // the login is refused: nothing to say
    click(guarddesk::kPlusTileName, L"", L"");
    click(L"TOPOPT_101", L"101", L"消息");  // the messenger is not installed here
    EXPECT_EQ(boxes, (std::vector<std::wstring>{
                         L"无法打开“识字”：这台电脑上没有装它的程序。",
                         L"无法打开这个应用：这台电脑上没有装它的程序。",
                         L"无法打开“添加应用”：这台电脑上没有装它的程序。",
                         L"无法打开“消息”：这台电脑上没有装它的程序。"}));
    EXPECT_EQ(hub_->apps->calls,
              (std::vector<std::wstring>{L"LaunchApp 2001 0 0", L"LaunchApp 2002 0 1",
                                         L"LaunchApp 2005 0 3", L"LaunchApp 3 0 4"}));
    EXPECT_EQ(hub_->users->logins, 1);
    EXPECT_FALSE(guarddesk::EditMode);
}

// The first line of the companions' record (VT_COMPANION_RECORD) that starts with `name`,
// waiting for it while the virtual clock moves on; "" when none came within the bound.
std::string AwaitCompanion(const std::string& record, const std::string& name) {
    for (int waited = 0; waited < 60000; waited += 10) {
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(name + "\t", 0) == 0)
                return line;
        }
        vt::UiDriver::AdvanceClock(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

// A start with an account and a password logs in with them, starts the messenger three
// seconds later with " account&password 000", and at the leave starts the message relay.
TEST_F(FrameWindowTest, ACommandLineLoginStartsTheMessengerLaterAndTheRelayAtTheLeave) {
    hub_->RegisterObject(L"UserManager", static_cast<Vantor::IUserManager*>(&*hub_->users));
    Vantor::ComObject<FakeProfile> profile;
    hub_->users->loginProfile = &profile;
    const std::string record = dir_.Native("companions.txt");
    setenv("VT_COMPANION_RECORD", record.c_str(), 1);
    fs::create_symlink(GUARDDESK_STAGE_DIR "/parlo", dir_.Native("parlo.exe"));
    fs::create_symlink(GUARDDESK_STAGE_DIR "/bin/bookling/notedrop",
                       dir_.Native("bin/bookling/notedrop.exe"));
    paths_.commandLine = L"guarddesk.exe 1001 secret";
    vt::ScopedVirtualClock clock;
    Open();
    EXPECT_EQ(hub_->users->credentials, std::vector<std::wstring>{L"1001|secret"});
    EXPECT_TRUE(Find(L"headbtn")->IsVisible());
    EXPECT_EQ(frame_->GetCurrentUserId(), L"0") << "the user manager's own state decides";

    vt::UiDriver::AdvanceClock(2900);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReadFile(record).find("parlo\t"), std::string::npos) << "not before 3 s";
    const std::string messenger = AwaitCompanion(record, "parlo");
    EXPECT_NE(messenger.find("parlo.exe  1001&secret 000\t"), std::string::npos) << messenger;

    frame_->GetPaintManager().SendNotify(Find(L"quitbtn"), L"click");
    ASSERT_TRUE(frame_->HasLeft());
    const std::string relay = AwaitCompanion(record, "notedrop");
    EXPECT_NE(relay.find("\t1001 secret\t"), std::string::npos) << relay;
    unsetenv("VT_COMPANION_RECORD");
    hub_->users->loginProfile = nullptr;
}

// An add message (36905) for the logged-in user goes to that user's list sync, which asks the
// app manager; one for anyone else is dropped.
TEST_F(FrameWindowTest, AnAddMessageGoesToTheCurrentUsersListSync) {
    hub_->RegisterObject(L"UserManager", static_cast<Vantor::IUserManager*>(&*hub_->users));
    Vantor::ComObject<FakeProfile> profile;
    hub_->users->user->loggedIn = 1;
    hub_->users->profile = &profile;
    Open();
    ASSERT_EQ(frame_->GetCurrentUserId(), L"1001");
    EXPECT_EQ(SendMessageW(frame_->GetHWND(), 36905, 5, 3002), 0);
    EXPECT_EQ(SendMessageW(frame_->GetHWND(), 36905, 1001, 3001), 0);
    {
        std::lock_guard<std::mutex> lock(hub_->apps->mutex);
        std::vector<std::wstring> adds;
        for (const auto& call : hub_->apps->calls) {
            if (call.rfind(L"AddApp ", 0) == 0)
                adds.push_back(call);
        }
        EXPECT_EQ(adds, std::vector<std::wstring>{L"AddApp 3001 1001"});
    }
    DestroyWindow(frame_->GetHWND());  // the sync goes with the frame, before the fakes
    frame_ = nullptr;
    vt::UiDriver::Pump();
    hub_->users->profile = nullptr;
}

// The login and logout buttons: a login shows the user the dialog gives, a logout shows
// nobody and tells the user manager.
TEST_F(FrameWindowTest, LoginAndLogoutButtons) {
    hub_->RegisterObject(L"UserManager", static_cast<Vantor::IUserManager*>(&*hub_->users));
    Vantor::ComObject<FakeProfile> profile;
    Open();
    frame_->GetPaintManager().SendNotify(Find(L"loginbtn"), L"click");  // refused
    EXPECT_EQ(hub_->users->logins, 1);
    EXPECT_TRUE(Find(L"loginbtn")->IsVisible());
    hub_->users->loginProfile = &profile;
    frame_->GetPaintManager().SendNotify(Find(L"loginbtn"), L"click");
    EXPECT_EQ(std::wstring(Find(L"loginbtn")->GetUserData().GetData()), L"1001");
    EXPECT_FALSE(Find(L"loginbtn")->IsVisible());
    EXPECT_TRUE(Find(L"loginoutbtn")->IsVisible());
    EXPECT_EQ(std::wstring(Find(L"labelusername")->GetText().GetData()), L"小明");
    frame_->GetPaintManager().SendNotify(Find(L"loginoutbtn"), L"click");
    EXPECT_TRUE(Find(L"loginbtn")->IsVisible());
    EXPECT_FALSE(Find(L"loginoutbtn")->IsVisible());
    EXPECT_FALSE(Find(L"headbtn")->IsVisible());
    EXPECT_EQ(std::wstring(Find(L"labelusername")->GetText().GetData()), L"未登录");
    hub_->users->loginProfile = nullptr;
}

// The remembered user's folder: made with the user's lists; refused for a user id that is no
// number; a folder that cannot be made or a list that cannot be copied is an error.
TEST_F(FrameWindowTest, TheRememberedUsersFolderAndItsFailures) {
    hub_->RegisterObject(L"UserManager", static_cast<Vantor::IUserManager*>(&*hub_->users));
    Vantor::ComObject<FakeProfile> profile;
    Open();
    hub_->users->remembers = true;
    hub_->users->user->loggedIn = 1;
    hub_->users->profile = &profile;
    const std::string users = AppDataFolder() + "/vantor/user/";
    auto curruser = [&](const std::string& id) {
        std::ofstream(users + "sysdata.ini") << "[lock]\r\ncurruser=" << id << "\r\n";
    };
    curruser("..\\1002");
    EXPECT_NO_THROW(frame_->CreateUserFolder());
    EXPECT_FALSE(fs::exists(users + "1002"));
    EXPECT_FALSE(Find(L"headbtn")->IsVisible());

    curruser("1002");
    std::ofstream(users + "1002") << "a file where the folder belongs";
    EXPECT_THROW(frame_->CreateUserFolder(), Vantor::ArgumentException);
    fs::remove(users + "1002");
    EXPECT_THROW(frame_->CreateUserFolder(), Vantor::SystemException);  // no applist_mine.xml
    EXPECT_FALSE(fs::exists(users + "1002/applist.xml"));

    dir_.Write("bin/app/applist_mine.xml", "<applist mine=\"1\"/>");
    frame_->CreateUserFolder();
    EXPECT_EQ(ReadFile(users + "1002/applist.xml"), "<applist mine=\"1\"/>");
    EXPECT_EQ(ReadFile(users + "1002/gamelist.xml"), "<gamelist/>");
    EXPECT_TRUE(Find(L"headbtn")->IsVisible());
    hub_->users->remembers = false;
    hub_->users->profile = nullptr;
}

// The statistics heartbeat: first 10 s after the start, then every "StatTime" seconds of
// update.ini (30 without it; 0: the first one only).
TEST_F(FrameWindowTest, TheHeartbeatFollowsUpdateIni) {
    Vantor::ComObject<FakeEventManager> events;
    hub_->RegisterObject(L"EventManager", static_cast<Vantor::IEventManager*>(&events));
    vt::ScopedVirtualClock clock;
    Open();
    const struct {
        const char* updateIni;  // null: no file
        std::vector<std::pair<int, int>> beats;  // (milliseconds on, heartbeats by then)
    } cases[] = {
        {nullptr, {{9999, 0}, {1, 1}, {29999, 1}, {1, 2}}},
        {"[update]\r\nStatTime=0\r\n", {{10000, 1}, {60000, 1}}},
        {"[update]\r\nStatTime=5\r\n", {{10000, 1}, {5000, 2}, {5000, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.updateIni ? c.updateIni : "no update.ini");
        fs::remove(dir_.Native("bin/app/update.ini"));
        if (c.updateIni)
            dir_.Write("bin/app/update.ini", c.updateIni);
        frame_->StopStatTimer();
        events.heartbeats = 0;
        frame_->StartStatTimer();
        for (const auto& [millis, count] : c.beats) {
            clock->Advance(static_cast<uint64_t>(millis));
            EXPECT_EQ(events.heartbeats, count) << "after " << millis << " ms more";
        }
    }
    frame_->StopStatTimer();
}

// The school edition shows its own background; role 1 starts the student program, role 2
// launches the teacher's app (1392) from a thread of its own.
TEST_F(FrameWindowTest, TheSchoolEditionsRolesStartTheirPrograms) {
    const std::string record = dir_.Native("companions.txt");
    setenv("VT_COMPANION_RECORD", record.c_str(), 1);
    fs::create_directories(dir_.Native("bin/app/1393"));
    fs::create_symlink(GUARDDESK_STAGE_DIR "/bin/app/1393/Student",
                       dir_.Native("bin/app/1393/Student.exe"));
    for (const char* role : {"1", "2"}) {
        SCOPED_TRACE(role);
        dir_.Write("bin/bookling/config.ini", std::string("[general]\r\ncustom=1\r\nrole=") + role);
        Open();
        EXPECT_EQ(std::wstring(Find(L"VerBK")->GetBkImage()), L"background\\ncedu.jpg");
        if (std::string(role) == "1") {
            EXPECT_EQ(AwaitCompanion(record, "Student").rfind("Student\t", 0), 0u);
        } else {
            bool launched = false;
            for (int waited = 0; !launched && waited < 60000; waited += 10) {
                {
                    std::lock_guard<std::mutex> lock(hub_->apps->mutex);
                    launched = !hub_->apps->calls.empty();
                }
                if (!launched)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::lock_guard<std::mutex> lock(hub_->apps->mutex);
            EXPECT_EQ(hub_->apps->calls, std::vector<std::wstring>{L"LaunchApp 1392 0 3"});
        }
        DestroyWindow(frame_->GetHWND());
        frame_ = nullptr;
        vt::UiDriver::Pump();
        vt::UiDriver::ResetQuit();
    }
    unsetenv("VT_COMPANION_RECORD");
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
