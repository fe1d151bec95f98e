// The app store window: one web page in a window of its own, either the app store ("appstore",
// the install folder's page) or the page of one app ("app"), whose address, title, icon, size and
// caption buttons come from its catalogue record in folkbase, fetched through Netfetch and saved
// when folkbase does not have it yet. Two in-process messages carry calls into the page's script
// functions `addedAppDone` and `buy`; the platform refuses them from other processes, since their
// parameters point into the sender's memory.
//
// Mends of the original behaviour:
// - A record that Netfetch could not fetch (no app id or no address) is neither saved nor shown:
//   the window is not made and the failure is logged.
// - An icon name with a path separator or ".." is not joined into the icon path.
// - The user id names folkbase's user folder: only a plain folder name is accepted.
// - A new window of the page opens in the default browser only for http and https addresses.
//
// Thread safety: the window's thread. Ownership: the window object outlives its window; the
// form, the components and the external object are released with the object.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "folkbase/ifolkbase.h"
#include "folkbase/inetfetch.h"
#include "platform/duilib/UIlib.h"
#include "webhost/frame_window.h"
#include "webhost/web_form.h"
#include "webhost/window_components.h"

namespace Vantor::shopfront {

constexpr UINT WM_APPSTORE_ADDED = 0x2B11;
constexpr UINT WM_APPSTORE_BUY = 0x2B12;

// The sender's app object of WM_APPSTORE_ADDED: slots 7, 9 and 10 are read.
class IStoreApp : public IUnknown {
public:
    virtual void Reserved3() = 0;
    virtual void Reserved4() = 0;
    virtual void Reserved5() = 0;
    virtual void Reserved6() = 0;
    virtual std::wstring GetAppId() = 0;  // slot 7
    virtual void Reserved8() = 0;
    virtual int GetAddedState() = 0;          // slot 9
    virtual std::wstring GetAddedText() = 0;  // slot 10

protected:
    ~IStoreApp() = default;
};

struct ShopfrontArgs {
    bool valid = false;  // kind and user id present
    std::wstring kind, userId, appId;
};
// Words of the command line by the Windows rules; word 0 is the program.
ShopfrontArgs ParseShopfrontArgs(const std::wstring& commandLine);
// A user id usable as folkbase's user folder: not empty, no separator, not "." or "..".
bool IsPlainFolderName(const std::wstring& name);
// An icon file name usable inside the icon folder.
bool IsPlainFileName(const std::wstring& name);

// How the window makes its components; each may give null.
struct Components {
    std::function<IHubroster*()> hubroster;
    std::function<Parlo::IFolkbase*()> folkbase;
    std::function<INetfetch*()> netfetch;
    std::function<void(const std::wstring& url)> openInBrowser;
};
Components DefaultComponents();

class ShopfrontForm;

// The frame: no sizing borders, a plain rectangular region; closing it or its page ends the
// program.
class CParloWebWnd : public web::CWebFrameBase, public IMain {
public:
    static constexpr DWORD kStyle = 0x10CF0000;

    CParloWebWnd(Components components, std::wstring programFolder);
    ~CParloWebWnd() override;

    LPCTSTR GetWindowClassName() const override { return className_.c_str(); }
    UINT GetClassStyle() const override { return 0x80B; }
    void Notify(DuiLib::TNotifyUI& msg) override;

    // Builds and shows the window for the kind; false when it shows nothing.
    bool SetupWindow(const std::wstring& kind, const std::wstring& userId,
                     const std::wstring& appId);

    void CallAddedAppDone(IStoreApp* app);
    void CallBuy(float first, const int32_t* second);

    CWebForm* Form() const;
    const std::wstring& Title() const { return title_; }
    const std::wstring& Icon() const { return icon_; }
    const std::wstring& Page() const { return page_; }
    int X() const { return x_; }
    int Y() const { return y_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

protected:
    LRESULT OnCreate() override;
    bool OnFrameMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void CenterSize(int height, int width);
    RECT FormRect() const;
    // The form the page functions are called on, as the component manager knows it ("Pagehost");
    // null (logged with `logLine` when the form has no engine) when there is none to call.
    CWebForm* ScriptForm(int logLine);

    Components components_;
    std::wstring programFolder_;
    web::WindowComponents hosted_;
    std::unique_ptr<ShopfrontForm> form_;
    Parlo::IFolkbase* store_ = nullptr;
    INetfetch* netfetch_ = nullptr;
    std::wstring userId_;
    std::wstring className_ = L"APPSNAPORA&";
    std::wstring title_;
    std::wstring icon_;
    std::wstring page_;
    bool maxShown_ = true;
    bool minShown_ = true;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    DuiLib::CControlUI* webIcon_ = nullptr;
    DuiLib::CControlUI* webTitle_ = nullptr;
    DuiLib::CControlUI* maxButton_ = nullptr;
    DuiLib::CControlUI* minButton_ = nullptr;
};

// The program: returns the exit code (0 in every case).
int RunShopfront(const std::wstring& commandLine, const std::wstring& programFolder);

}  // namespace Vantor::shopfront
