/*
 * Runs the advertisement window. RunAdwindow parses the command line into AdOptions, builds an
 * AdverFrameWnd and runs the paint manager's message loop until a fade step or the close button
 * posts a quit. OnCreate styles and places the window and calls StartShow, which navigates the
 * page through an AdwindowForm made on first use and starts the timers. DoEvent then drives every
 * countdown from timer events, sharing shownAt_, leftAt_, mouseInside_ and the fade counters with
 * CheckCursorInside, FadeStep and OnFrameMessage. The form turns each new window the page asks for
 * into a command line handed to the Components' startProcess.
 */
#include "adwindow/adver_frame_wnd.h"

#include <cstdlib>

#include "platform/browser/browser_engine.h"
#include "platform/core/text.h"
#include "platform/proc/clock.h"
#include "platform/proc/process.h"
#include "public/base/component_library.h"
#include "public/base/logger.h"
#include "public/base/text.h"
#include "public/process/process_helpers.h"
#include "webhost/frame_window.h"
#include "webhost/web_settings.h"

namespace Vantor::adwindow {

// The advertisement's browser form: new windows become the new-window program.
class AdwindowForm final : public CWebForm {
public:
    // Keeps the program folder and the start callback for OnNewWindow3; the external object, host
    // window and owner go to CWebForm.
    AdwindowForm(IDispatch* external, HWND host, IMain* owner, std::wstring programFolder,
                 std::function<void(const std::wstring&)> start)
        : CWebForm(WebFormKind::Adwindow, external, host, owner),
          programFolder_(std::move(programFolder)),
          start_(std::move(start)) {}

    // Sets the cancel flag first, so the engine never opens the window itself, even when the
    // address is refused below.
    void OnNewWindow3(IDispatch**, VARIANT_BOOL* cancel, DWORD, BSTR, BSTR url) override {
        if (cancel)
            *cancel = VARIANT_TRUE;
        // SysStringLen takes the BSTR's stored length rather than stopping at the first null
        // character.
        std::wstring target = url ? std::wstring(url, SysStringLen(url)) : std::wstring();
        // There is no Internet Explorer here: the "ie" browser type takes the same road.
        std::wstring command = NewWindowCommand(programFolder_, GetTickCount(), UserId(), target);
        // An empty command means NewWindowCommand refused the address; it is logged and nothing
        // starts.
        if (command.empty()) {
            LogError(L"%s(%d)\t\t%s(%d)", L"new window refused (http and https only)", 0,
                     L"adver_frame_wnd.cpp", __LINE__);
            return;
        }
        // start_ may be empty, as for a Components without startProcess; then nothing is started.
        if (start_)
            start_(command);
    }

private:
    std::wstring programFolder_;
    std::function<void(const std::wstring&)> start_;
};

// Each delimiter closes one part, so adjacent delimiters give an empty part and text without any
// gives itself as the only part. For example, "a  b" split at blanks gives "a", "", "b", and ""
// gives one empty part.
std::vector<std::wstring> SplitString(const std::wstring& text, wchar_t delimiter) {
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(delimiter, start);
        if (at == std::wstring::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Later duplicates overwrite earlier ones, names match case-sensitively ("-Width" is ignored), and
// unknown names are skipped.
AdOptions ParseAdOptions(const std::wstring& commandLine) {
    // The program name is the first word by the Windows rules; the rest is split at every blank.
    std::size_t i = EndOfProgramWord(commandLine);
    // With no arguments, rest is empty and splits into one empty part, which the colon check below
    // drops.
    if (i < commandLine.size())
        ++i;  // the blank after the program name
    std::wstring rest = commandLine.substr(i);
    AdOptions options;
    // wcstol reads leading digits and gives 0 when there are none, so "-time:x" leaves time 0 and
    // "-time:5s" gives 5.
    auto number = [](const std::wstring& v) {
        return static_cast<int>(std::wcstol(v.c_str(), nullptr, 10));
    };
    for (const auto& part : SplitString(rest, L' ')) {
        std::size_t colon = part.find(L':');
        if (colon == std::wstring::npos || colon == 0)
            continue;
        std::wstring name = part.substr(0, colon);
        std::wstring value = part.substr(colon + 1);
        if (name == L"-mode")
            options.mode = value;
        else if (name == L"-height")
            options.height = number(value);
        else if (name == L"-width")
            options.width = number(value);
        else if (name == L"-time")
            options.time = number(value);
        else if (name == L"-isfree")
            options.isFree = number(value);
        else if (name == L"-freetime")
            options.freeTime = number(value);
        else if (name == L"-uri")
            options.uri = value;
    }
    return options;
}

// Follows FadeStep's arithmetic: 11 steps give 255 - 220 = 35, and 12 steps give 15, whose
// magnitude is below 16, so 1, the value at which FadeStep quits.
int FadeAlpha(int steps) {
    if (steps <= 0)
        return 0;
    int alpha = 255 - 20 * steps;
    return std::abs(alpha) < 16 ? 1 : alpha;
}

std::wstring NewWindowCommand(const std::wstring& programFolder, DWORD tick,
                              const std::wstring& userId, const std::wstring& url) {
    // The address is checked before any text is built; anything IsWebUrl rejects yields an empty
    // command.
    if (!web::IsWebUrl(url))
        return {};
    // Every part carrying outside text is quoted as one argument, so blanks or quotes in the URL
    // or user id stay inside it; the tick and the -type option are left plain.
    return vt::QuoteArgument(programFolder + L"\\Pagehost.exe") + L" -type:newwin -id:" +
           std::to_wstring(tick) + L" " + vt::QuoteArgument(L"-userid:" + userId) + L" " +
           vt::QuoteArgument(L"-uri:" + url);
}

// The production wiring of the real hubroster factory and StartProcess; tests pass their own
// Components instead.
Components DefaultComponents() {
    Components c;
    c.hubroster = CreateHubroster;
    c.startProcess = [](const std::wstring& line) { StartProcess(line); };
    return c;
}

AdverFrameWnd::AdverFrameWnd(const AdOptions& options, Components components,
                             std::wstring programFolder)
    : CWebFrameBase(web::FrameShape{.corner = SIZE{5, 5}}),
      options_(options),
      components_(std::move(components)),
      programFolder_(std::move(programFolder)) {
    // With no hubroster factory, hosted_ is attached to nullptr and the page gets no external
    // object; the configuration is config\adv.xml in the program folder.
    hosted_.Attach(components_.hubroster ? components_.hubroster() : nullptr, &manager_, this,
                   programFolder_ + L"\\config\\adv.xml");
}

AdverFrameWnd::~AdverFrameWnd() {
    // The form, made with hosted_'s script service, is destroyed before hosted_ is released.
    form_.reset();
    hosted_.Release();
}

CWebForm* AdverFrameWnd::Form() const {
    return form_.get();
}

// Only stores the values; StartShow reads them during Create, so this must come before Create to
// take effect.
void AdverFrameWnd::SetUri(const std::wstring& uri, int freeMode, int freeTime) {
    options_.uri = uri;
    options_.isFree = freeMode;
    options_.freeTime = freeTime;
}

DWORD AdverFrameWnd::Now() const {
    return GetTickCount();
}

// Kills the id first, so a repeated start, as on focus loss, begins a fresh period.
void AdverFrameWnd::StartTimer(UINT id, UINT period) {
    manager_.KillTimer(this, id);
    manager_.SetTimer(this, id, period);
}

// Resizes to the option size in place, without moving, reordering or activating the window.
void AdverFrameWnd::ApplySize() {
    SetWindowPos(m_hWnd, nullptr, 0, 0, options_.width, options_.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Runs from both Init and OnCreate; started_ turns the second call into a no-op, and a call before
// the window exists returns without setting started_.
void AdverFrameWnd::StartShow() {
    if (started_ || !m_hWnd)
        return;
    started_ = true;
    SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, options_.width, options_.height, SWP_NOMOVE);
    layout_ = manager_.FindControl(L"VerticalLayoutUI1");
    closeButton_ = manager_.FindControl(L"closebtn");
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    auto seconds = static_cast<uint32_t>(vt::UnixMicrosFromFileTime(now) / 1000000);
    NavigateAd(options_.uri + L"?random=" + std::to_wstring(static_cast<int32_t>(seconds)));
    // Any nonzero free mode waits for idle time first, and only the display countdown needs
    // shownAt_ now.
    if (options_.isFree != 0) {
        StartTimer(kIdleWait, 1000);
    } else {
        shownAt_ = Now();
        StartTimer(kTimeoutFade, 200);
        StartTimer(kLeaveCheck, 100);
    }
    if (layout_)
        layout_->NeedUpdate();
}

void AdverFrameWnd::NavigateAd(const std::wstring& address) {
    // Made on first navigation, once the window exists, so the form gets m_hWnd and hosted_'s
    // script service.
    if (!form_) {
        form_ = std::make_unique<AdwindowForm>(hosted_.ScriptService(), m_hWnd, this,
                                               programFolder_, components_.startProcess);
    }
    // An exception from Open or Navigate is dropped, and the form is still resized below.
    try {
        form_->Open();
        form_->Navigate(address);
    } catch (...) {
    }
    RECT client = web::InsetClientRect(m_hWnd, 0, 0, 0, 0);
    // Fixed margins within the option size: 2 pixels at the sides and bottom and 30 at the top for
    // the title strip. For 300x200 at client origin 0,0 this gives {2, 30, 298, 198}.
    form_->Resize(RECT{client.left + 2, client.top + 30, options_.width - 2, options_.height - 2});
}

// Shared by both fades, each with its own counters and timer id. Every call adds 20 to faded, so
// alpha runs 235, 215, ... 35, then 255 - 240 = 15 becomes 1 on the twelfth call, which stops the
// timer, zeroes the counters and quits the loop.
void AdverFrameWnd::FadeStep(int& faded, int& alpha, UINT timer) {
    faded += 20;
    alpha = 255 - faded;
    if (std::abs(alpha) < 16)
        alpha = 1;
    manager_.SetTransparent(alpha);
    ApplySize();
    if (alpha == 1) {
        manager_.KillTimer(this, timer);
        faded = 0;
        alpha = 0;
        PostQuitMessage(0);
    }
}

void AdverFrameWnd::FadeOutOnTimeout() {
    FadeStep(timeoutFaded_, timeoutAlpha_, kTimeoutFade);
}

void AdverFrameWnd::FadeOutOnLeave() {
    FadeStep(leaveFaded_, leaveAlpha_, kLeaveFade);
}

// The strict comparisons make a cursor on the window's edge count as not inside. When it is
// inside, both fades stop and start over from full opacity, while the leave check keeps running.
void AdverFrameWnd::CheckCursorInside() {
    POINT cursor{};
    GetCursorPos(&cursor);
    RECT window{};
    GetWindowRect(m_hWnd, &window);
    if (cursor.x > window.left && cursor.x < window.right && cursor.y > window.top &&
        cursor.y < window.bottom) {
        manager_.KillTimer(this, kTimeoutFade);
        manager_.KillTimer(this, kLeaveFade);
        mouseInside_ = true;
        timeoutFaded_ = timeoutAlpha_ = leaveFaded_ = leaveAlpha_ = 0;
        manager_.SetTransparent(255);
        ApplySize();
    }
}

void AdverFrameWnd::DoEvent(DuiLib::TEventUI& event) {
    if (event.Type == DuiLib::UIEVENT_TIMER) {
        // time is in seconds; with time 0 the limit is 0 and the first 200 ms tick already fades.
        // Unsigned subtraction of tick counts stays correct across the counter's wrap.
        DWORD limit = static_cast<DWORD>(options_.time) * 1000u;
        switch (event.wParam) {
            case kTimeoutFade:
                if (Now() - shownAt_ > limit)
                    FadeOutOnTimeout();
                break;
            case kLeaveFade:
                if (Now() - leftAt_ > limit)
                    FadeOutOnLeave();
                break;
            case kLeaveCheck:
                // The flag is cleared on each check, and CheckCursorInside, run after this event,
                // sets it again while the cursor is inside. So the leave countdown starts once, at
                // the first check finding the cursor strictly outside; a cursor on the edge clears
                // the flag without starting one.
                if (mouseInside_) {
                    mouseInside_ = false;
                    POINT cursor{};
                    GetCursorPos(&cursor);
                    RECT window{};
                    GetWindowRect(m_hWnd, &window);
                    if (cursor.x < window.left || cursor.x > window.right ||
                        cursor.y < window.top || cursor.y > window.bottom) {
                        leftAt_ = Now();
                        StartTimer(kLeaveFade, 200);
                    }
                }
                break;
            case kIdleWait: {
                LASTINPUTINFO input{};
                input.cbSize = sizeof input;
                GetLastInputInfo(&input);
                // Whole seconds since the last input on the tick clock. The comparison is strict,
                // so with freetime 3 an idle time of 3 s keeps waiting and 4 s shows the window.
                DWORD idleSeconds = (Now() - input.dwTime) / 1000;
                // Shows and focuses the window, starts the same countdown as a non-free window and
                // stops the idle wait.
                if (idleSeconds > static_cast<DWORD>(options_.freeTime)) {
                    ::ShowWindow(m_hWnd, SW_SHOW);
                    ::SetFocus(m_hWnd);
                    shownAt_ = Now();
                    StartTimer(kTimeoutFade, 200);
                    StartTimer(kLeaveCheck, 100);
                    manager_.KillTimer(this, kIdleWait);
                }
                break;
            }
            default:
                break;
        }
    }
    // Runs after every event, not only timers, so any event while the cursor is inside keeps the
    // window opaque.
    if (m_hWnd && IsWindow(m_hWnd))
        CheckCursorInside();
}

LRESULT AdverFrameWnd::OnCreate() {
    LONG ex = GetWindowLongW(m_hWnd, GWL_EXSTYLE);
    // The tool-window style in place of the app-window style keeps the window off the taskbar.
    SetWindowLongW(m_hWnd, GWL_EXSTYLE, (ex & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW);
    LoadSkin(L"adver.xml", false);
    // Removed again in OnFinalMessage.
    manager_.AddPreMessageFilter(this);
    // StartShow navigates the page and sets the size before the final placement below.
    StartShow();
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    // Bottom-right of the work area, 5 pixels from its right edge and 1 from its bottom: a
    // 1000x700 work area and a 300x200 window give 695, 499.
    int x = monitor.rcWork.right - options_.width - 5;
    int y = monitor.rcWork.bottom - options_.height - 1;
    SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, options_.width, options_.height, SWP_SHOWWINDOW);
    return 0;
}

bool AdverFrameWnd::OnFrameMessage(UINT uMsg, WPARAM, LPARAM, LRESULT&) {
    // Losing the focus restarts the display countdown from now, even while a fade is running.
    if (uMsg == WM_KILLFOCUS) {
        shownAt_ = Now();
        StartTimer(kTimeoutFade, 200);
        StartTimer(kLeaveCheck, 100);
    }
    return false;
}

void AdverFrameWnd::OnFinalMessage(HWND) {
    manager_.RemovePreMessageFilter(this);
    // The object owns itself through its window; tests clear deleteOnFinal_ to keep ownership in a
    // smart pointer.
    if (deleteOnFinal_)
        delete this;
}

void AdverFrameWnd::Notify(DuiLib::TNotifyUI& msg) {
    // The close button ends the program at once, without a fade.
    if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"closebtn")
        PostQuitMessage(0);
}

LRESULT AdverFrameWnd::MessageHandler(UINT, WPARAM, LPARAM, bool& bHandled) {
    bHandled = false;
    return 0;
}

// Returns 0 in every case: shown, failed to create, or an exception caught.
int RunAdwindow(const std::wstring& commandLine, const std::wstring& programFolder) {
    try {
        DuiLib::CPaintManagerUI::SetInstance(nullptr);
        DuiLib::CPaintManagerUI::SetResourcePath((programFolder + L"\\skin\\").c_str());
        DuiLib::CPaintManagerUI::SetResourceZip(L"adv.zip");
        AdOptions options = ParseAdOptions(commandLine);
        // Once the window exists, ownership passes to it and OnFinalMessage deletes the frame;
        // only a failed Create deletes it here.
        auto* frame = new AdverFrameWnd(options, DefaultComponents(), programFolder);
        frame->SetUri(options.uri, options.isFree, options.freeTime);
        if (!frame->Create(nullptr, L"Vantor广告", 0x80, 0, 0, 0, 0, 0)) {
            delete frame;
            return 0;
        }
        // OnCreate has already shown the window, so free mode 1 hides it until DoEvent's idle
        // check; other nonzero free modes wait while visible.
        if (options.isFree == 1)
            ::ShowWindow(frame->GetHWND(), SW_HIDE);
        // Runs until a fade step or the close button posts a quit.
        DuiLib::CPaintManagerUI::MessageLoop();
    } catch (...) {
    }
    return 0;
}

}  // namespace Vantor::adwindow
