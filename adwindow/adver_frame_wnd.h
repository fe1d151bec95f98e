// The advertisement window: a small frameless, topmost tool window at the bottom-right corner of
// the work area showing one page ("-uri" with "?random=<unix time>" added), which fades out
// "-time" seconds after it was shown and then ends the program. The cursor resting in the window
// keeps it opaque; leaving starts a leave countdown of the same length; losing the focus restarts
// the display countdown. A free-mode window waits until the user has been idle "-freetime"
// seconds ("-isfree" 1 also hides it until then).
//
// All timing runs on the paint manager's timers of the window's own control part, on the
// platform clock:
//   22 (200 ms) timeout fade, 23 (200 ms) leave fade, 24 (100 ms) leave detection,
//   25 (1000 ms) idle wait.
// A fade step lowers the alpha by 20 from 255; an alpha below 16 becomes 1 and ends the program
// (235, 215, ..., 35, then 1 at the twelfth step: 2.4 seconds).
//
// New windows of the page start the program folder's "Pagehost.exe" with the new-window options;
// the page address travels as one quoted argument and only for http and https addresses.
//
// Thread safety: the window's thread. Ownership: the object deletes itself with its window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/duilib/UIlib.h"
#include "public/base/hubroster.h"
#include "webhost/frame_window.h"
#include "webhost/web_form.h"
#include "webhost/window_components.h"

namespace Vantor::adwindow {

struct AdOptions {
    std::wstring mode;
    int height = 0;
    int width = 0;
    int time = 0;
    int isFree = 0;
    int freeTime = 0;
    std::wstring uri;
};

// The parts between `delimiter`s, empty parts included, and always the part after the last one.
std::vector<std::wstring> SplitString(const std::wstring& text, wchar_t delimiter);
// The text after the program name, split at every blank; "name:value" parts are options.
AdOptions ParseAdOptions(const std::wstring& commandLine);
// The fade's alpha after `steps` steps (0 for none).
int FadeAlpha(int steps);
// The new-window command: "<folder>\Pagehost.exe -type:newwin -id:<tick> -userid:<id>" and the
// quoted "-uri:<url>"; "" for an address that is not http or https.
std::wstring NewWindowCommand(const std::wstring& programFolder, DWORD tick,
                              const std::wstring& userId, const std::wstring& url);

struct Components {
    std::function<IHubroster*()> hubroster;
    std::function<void(const std::wstring& commandLine)> startProcess;
};
Components DefaultComponents();

class AdwindowForm;

// The frame: a tool window with corners of 5 pixels and no sizing borders.
class AdverFrameWnd : public web::CWebFrameBase,
                      public DuiLib::IMessageFilterUI,
                      public DuiLib::CContainerUI,
                      public IMain {
public:
    static constexpr UINT kTimeoutFade = 22;
    static constexpr UINT kLeaveFade = 23;
    static constexpr UINT kLeaveCheck = 24;
    static constexpr UINT kIdleWait = 25;

    AdverFrameWnd(const AdOptions& options, Components components, std::wstring programFolder);
    ~AdverFrameWnd() override;

    LPCTSTR GetWindowClassName() const override { return L"vt_adverFrame"; }
    UINT GetClassStyle() const override { return 0x80B; }
    void OnFinalMessage(HWND hWnd) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    void Init() override { StartShow(); }
    void DoEvent(DuiLib::TEventUI& event) override;

    void SetUri(const std::wstring& uri, int freeMode, int freeTime);
    void StartShow();
    void NavigateAd(const std::wstring& address);
    void FadeOutOnTimeout();
    void FadeOutOnLeave();

    CWebForm* Form() const;
    bool MouseInside() const { return mouseInside_; }
    void SetDeleteOnFinalMessage(bool value) { deleteOnFinal_ = value; }

protected:
    LRESULT OnCreate() override;
    bool OnFrameMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void StartTimer(UINT id, UINT period);
    void FadeStep(int& faded, int& alpha, UINT timer);
    void ApplySize();
    void CheckCursorInside();
    DWORD Now() const;

    AdOptions options_;
    Components components_;
    std::wstring programFolder_;
    web::WindowComponents hosted_;
    std::unique_ptr<AdwindowForm> form_;
    DuiLib::CControlUI* layout_ = nullptr;
    DuiLib::CControlUI* closeButton_ = nullptr;
    int timeoutFaded_ = 0, timeoutAlpha_ = 0, leaveFaded_ = 0, leaveAlpha_ = 0;
    DWORD shownAt_ = 0;
    DWORD leftAt_ = 0;
    bool mouseInside_ = true;
    bool started_ = false;
    bool deleteOnFinal_ = true;
};

int RunAdwindow(const std::wstring& commandLine, const std::wstring& programFolder);

}  // namespace Vantor::adwindow
