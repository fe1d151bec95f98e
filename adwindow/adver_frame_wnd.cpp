#include "adwindow/adver_frame_wnd.h"

#include <cstdlib>

#include "adwindow/process_support.h"
#include "platform/browser/browser_engine.h"
#include "platform/core/text.h"
#include "platform/proc/clock.h"
#include "platform/proc/process.h"
#include "public/base/component_library.h"
#include "public/base/logger.h"
#include "webhost/frame_window.h"

namespace Vantor::adwindow {

// The advertisement's browser form: new windows become the new-window program.
class AdwindowForm final : public CWebForm {
public:
    AdwindowForm(IDispatch* external, HWND host, IMain* owner, std::wstring programFolder,
                 std::function<void(const std::wstring&)> start)
        : CWebForm(WebFormKind::Adwindow, external, host, owner),
          programFolder_(std::move(programFolder)),
          start_(std::move(start)) {}

    void OnNewWindow3(IDispatch**, VARIANT_BOOL* cancel, DWORD, BSTR, BSTR url) override {
        if (cancel)
            *cancel = VARIANT_TRUE;
        std::wstring target = url ? std::wstring(url, SysStringLen(url)) : std::wstring();
        // There is no Internet Explorer here: the "ie" browser type takes the same road.
        std::wstring command = NewWindowCommand(programFolder_, GetTickCount(), UserId(), target);
        if (command.empty()) {
            LogError(L"%s(%d)\t\t%s(%d)", L"new window refused (http and https only)", 0,
                     L"adver_frame_wnd.cpp", __LINE__);
            return;
        }
        if (start_)
            start_(command);
    }

private:
    std::wstring programFolder_;
    std::function<void(const std::wstring&)> start_;
};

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

AdOptions ParseAdOptions(const std::wstring& commandLine) {
    // The program name is the first word by the Windows rules; the rest is split at every blank.
    std::wstring rest = commandLine;
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == L' ' || rest[i] == L'\t'))
        ++i;
    if (i < rest.size() && rest[i] == L'"') {
        std::size_t close = rest.find(L'"', i + 1);
        i = close == std::wstring::npos ? rest.size() : close + 1;
    } else {
        while (i < rest.size() && rest[i] != L' ' && rest[i] != L'\t')
            ++i;
    }
    if (i < rest.size())
        ++i;  // the blank after the program name
    rest = rest.substr(std::min(i, rest.size()));
    AdOptions options;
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

int FadeAlpha(int steps) {
    if (steps <= 0)
        return 0;
    int alpha = 255 - 20 * steps;
    return std::abs(alpha) < 16 ? 1 : alpha;
}

std::wstring NewWindowCommand(const std::wstring& programFolder, DWORD tick,
                              const std::wstring& userId, const std::wstring& url) {
    std::wstring scheme = vt::browser::UrlScheme(url);
    if (scheme != L"http" && scheme != L"https")
        return {};
    return vt::QuoteArgument(programFolder + L"\\Pagehost.exe") + L" -type:newwin -id:" +
           std::to_wstring(tick) + L" " + vt::QuoteArgument(L"-userid:" + userId) + L" " +
           vt::QuoteArgument(L"-uri:" + url);
}

Components DefaultComponents() {
    Components c;
    c.hubroster = []() -> IHubroster* {
        ComponentLibrary* library = GetHubroster();
        void* object = nullptr;
        if (!library || !library->entry() || FAILED(library->CreateObject(IID_IHubroster, &object)))
            return nullptr;
        return static_cast<IHubroster*>(object);
    };
    c.startProcess = [](const std::wstring& line) { StartProgram(line); };
    return c;
}

AdverFrameWnd::AdverFrameWnd(const AdOptions& options, Components components,
                             std::wstring programFolder)
    : options_(options),
      components_(std::move(components)),
      programFolder_(std::move(programFolder)) {
    InitComponents();
}

AdverFrameWnd::~AdverFrameWnd() {
    form_.reset();
    if (external_)
        external_->Release();
    if (hubroster_) {
        hubroster_->Shutdown();
        hubroster_->Release();
    }
}

CWebForm* AdverFrameWnd::Form() const {
    return form_.get();
}

void AdverFrameWnd::InitComponents() {
    hubroster_ = components_.hubroster ? components_.hubroster() : nullptr;
    if (!hubroster_)
        return;
    hubroster_->RegisterObject(L"PaintManager", &manager_);
    hubroster_->RegisterObject(L"WindowWnd", static_cast<DuiLib::CWindowWnd*>(this));
    hubroster_->LoadConfig(programFolder_ + L"\\config\\adv.xml");
}

void AdverFrameWnd::SetUri(const std::wstring& uri, int freeMode, int freeTime) {
    options_.uri = uri;
    options_.isFree = freeMode;
    options_.freeTime = freeTime;
}

DWORD AdverFrameWnd::Now() const {
    return GetTickCount();
}

void AdverFrameWnd::StartTimer(UINT id, UINT period) {
    manager_.KillTimer(this, id);
    manager_.SetTimer(this, id, period);
}

void AdverFrameWnd::ApplySize() {
    SetWindowPos(m_hWnd, nullptr, 0, 0, options_.width, options_.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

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
    if (!form_) {
        if (hubroster_) {
            if (auto* found = static_cast<IUnknown*>(hubroster_->FindObject(L"JSServiceManager"))) {
                void* dispatch = nullptr;
                if (SUCCEEDED(found->QueryInterface(IID_IDispatch, &dispatch)))
                    external_ = static_cast<IDispatch*>(dispatch);
            }
        }
        form_ = std::make_unique<AdwindowForm>(external_, m_hWnd, this, programFolder_,
                                               components_.startProcess);
    }
    try {
        form_->Open();
        form_->Navigate(address);
    } catch (...) {
    }
    RECT client = web::InsetClientRect(m_hWnd, 0, 0, 0, 0);
    form_->Resize(RECT{client.left + 2, client.top + 30, options_.width - 2, options_.height - 2});
}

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
                DWORD idleSeconds = (Now() - input.dwTime) / 1000;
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
    if (m_hWnd && IsWindow(m_hWnd))
        CheckCursorInside();
}

LRESULT AdverFrameWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE: {
            LONG ex = GetWindowLongW(m_hWnd, GWL_EXSTYLE);
            SetWindowLongW(m_hWnd, GWL_EXSTYLE, (ex & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW);
            manager_.Init(m_hWnd);
            manager_.AddPreMessageFilter(this);
            DuiLib::CDialogBuilder builder;
            if (DuiLib::CControlUI* root = builder.Create(L"adver.xml", 0u, nullptr, &manager_))
                manager_.AttachDialog(root);
            manager_.AddNotifier(this);
            StartShow();
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
            int x = monitor.rcWork.right - options_.width - 5;
            int y = monitor.rcWork.bottom - options_.height - 1;
            SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, options_.width, options_.height,
                         SWP_SHOWWINDOW);
            return 0;
        }
        case WM_SIZE:
            if (wParam != SIZE_MINIMIZED) {
                web::ApplyRoundRegion(m_hWnd, web::InsetClientRect(m_hWnd, 0, 0, 0, 0), 5, 5);
            }
            break;
        case WM_KILLFOCUS:
            shownAt_ = Now();
            StartTimer(kTimeoutFade, 200);
            StartTimer(kLeaveCheck, 100);
            break;
        case WM_NCHITTEST:
            return web::FramelessHitTest(manager_, m_hWnd, lParam, false, false);
        case WM_NCACTIVATE:
            if (IsIconic(m_hWnd))
                break;
            return wParam == 0 ? TRUE : FALSE;
        case WM_NCCALCSIZE:
        case WM_NCPAINT:
            return 0;
        default:
            break;
    }
    LRESULT result = 0;
    if (manager_.MessageHandler(uMsg, wParam, lParam, result))
        return result;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void AdverFrameWnd::OnFinalMessage(HWND) {
    manager_.RemovePreMessageFilter(this);
    if (deleteOnFinal_)
        delete this;
}

void AdverFrameWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"closebtn")
        PostQuitMessage(0);
}

LRESULT AdverFrameWnd::MessageHandler(UINT, WPARAM, LPARAM, bool& bHandled) {
    bHandled = false;
    return 0;
}

int RunAdwindow(const std::wstring& commandLine, const std::wstring& programFolder) {
    try {
        DuiLib::CPaintManagerUI::SetInstance(nullptr);
        DuiLib::CPaintManagerUI::SetResourcePath((programFolder + L"\\skin\\").c_str());
        DuiLib::CPaintManagerUI::SetResourceZip(L"adv.zip");
        AdOptions options = ParseAdOptions(commandLine);
        auto* frame = new AdverFrameWnd(options, DefaultComponents(), programFolder);
        frame->SetUri(options.uri, options.isFree, options.freeTime);
        if (!frame->Create(nullptr, L"Vantor广告", 0x80, 0, 0, 0, 0, 0)) {
            delete frame;
            return 0;
        }
        if (options.isFree == 1)
            ::ShowWindow(frame->GetHWND(), SW_HIDE);
        DuiLib::CPaintManagerUI::MessageLoop();
    } catch (...) {
    }
    return 0;
}

}  // namespace Vantor::adwindow
