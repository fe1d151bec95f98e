// The main window built in this process over a temporary installation, a
// component manager of the test's own (with a UI-block manager serving one
// class and an app manager that records its calls) and the staged skin.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "guarddesk/frame/frame_interface.h"
#include "guarddesk/frame/main_frame.h"
#include "outside/hubroster/hubroster_services.h"
#include "platform/core/sysinfo.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/user/screen.h"
#include "platform/user/window.h"
#include "public/base/component.h"
#include "public/base/hubroster.h"
#include "testing/uidriver/ui_driver.h"

namespace {

namespace fs = std::filesystem;

class FakeAppManager : public Vantor::IAppManager {
public:
    virtual ~FakeAppManager() = default;
    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) {
        if (!IsEqualGUID(iid, IID_IAppManager))
            return E_NOINTERFACE;
        *out = static_cast<Vantor::IAppManager*>(this);
        return S_OK;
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

// Serves the layout class "TestBlock" only.
class FakeBlocks : public Vantor::IUIBlock {
public:
    virtual ~FakeBlocks() = default;
    virtual HRESULT InternalQueryInterface(const GUID& iid, void** out) {
        if (!IsEqualGUID(iid, IID_IUIBlock))
            return E_NOINTERFACE;
        *out = static_cast<Vantor::IUIBlock*>(this);
        return S_OK;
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
    void Refresh() override {}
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
        if (!IsEqualGUID(iid, IID_IHubroster))
            return E_NOINTERFACE;
        *out = static_cast<Vantor::IHubroster*>(this);
        return S_OK;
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
        UseStagedSkin();
    }

    void TearDown() override {
        if (frame_ != nullptr)
            DestroyWindow(frame_->GetHWND());  // the frame deletes itself
        vt::UiDriver::Pump();
        vt::UiDriver::ResetQuit();
        vt::ResetOsVersion();
        DuiLib::CPaintManagerUI::SetResourceZip(L"");
    }

    static void UseStagedSkin() {
        DuiLib::CPaintManagerUI::SetResourcePath(
            vt::Utf8ToWideString(GUARDDESK_STAGE_DIR "/bin/bookling/skin/").c_str());
        DuiLib::CPaintManagerUI::SetResourceZip(L"guarddesk.zip");
    }

    // Builds the window and runs it to "windowinit".
    void Open() {
        frame_ = new CMainFrame(paths_);
        frame_->UseComponentManager(&*hub_);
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

TEST_F(FrameWindowTest, LayoutClassesOtherThanThePanelGoToTheBlockManager) {
    DuiLib::CPaintManagerUI::SetResourceZip(L"");
    DuiLib::CPaintManagerUI::SetResourcePath(vt::Utf8ToWideString(dir_.Native("skin/")).c_str());
    dir_.Write("skin/Main.xml",
               "<Window size=\"800,600\"><VerticalLayout name=\"VerBK\">"
               "<TestBlock name=\"served\"/>"
               "<NoSuchBlock name=\"refused\"><Button name=\"inside\"/></NoSuchBlock>"
               "<Button name=\"quitbtn\"/>"
               "</VerticalLayout></Window>");
    Open();
    EXPECT_EQ(hub_->blocks->asked, (std::vector<std::wstring>{L"TestBlock", L"NoSuchBlock"}));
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

TEST_F(FrameWindowTest, FrameInterfaceRemovesForNobodyAndSavesAnEmptyShelf) {
    Open();
    IDozedurodarFrameWnd* frame = frame_;
    EXPECT_EQ(frame->GetHWND(), frame_->GetHWND());
    // Nobody logged in: the app goes for user "0" and the view is not reloaded.
    frame->RemoveApp(L"2001");
    frame->SaveAppOrder();
    EXPECT_EQ(hub_->apps->calls,
              (std::vector<std::wstring>{L"RemoveApp 2001 0", L"SaveAppOrder [] "}));
    // No download has been reported yet: no pending tile is dropped.
    frame->DropPendingTile();
}

}  // namespace
