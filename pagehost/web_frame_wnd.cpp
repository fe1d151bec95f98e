/*
 * Implements the page program and its window. RunPagehost refuses a missing value with a message
 * box and brings forward an existing window with the same title key. Otherwise it creates the
 * frame, titles it with that key and runs the message loop. The frame loads the skin and
 * background in OnCreate. On DuiLib's windowinit it builds the PagehostForm, chooses the page from
 * the request kind and navigates to it. The form passes document titles back to the frame and
 * routes new-window requests through ProgramLaunchers; closing posts a quit.
 */
#include "pagehost/web_frame_wnd.h"

#include <unistd.h>

#include "pagehost/contest_download.h"
#include "pagehost/crash_filter.h"
#include "pagehost/page_xml_reader.h"
#include "platform/browser/browser_engine.h"
#include "platform/core/module.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "public/base/logger.h"
#include "public/process/process_helpers.h"
#include "public/ui/window_helpers.h"
#include "webhost/frame_window.h"
#include "webhost/web_settings.h"

namespace Vantor::pagehost {
namespace {

// Converts a backslash-joined folder into native path form for the local page list.
std::string NativeFolder(const std::wstring& folder) {
    return vt::NativePath(folder);
}

}  // namespace

// A function-local static holds the launchers: the defaults are built on the first call, and an
// assignment through the returned reference stays in effect for the rest of the process.
Launchers& ProgramLaunchers() {
    static Launchers launchers{[](const std::wstring& line) { StartProcess(line); },
                               [](const std::wstring& url) { web::OpenInDefaultBrowser(url); }};
    return launchers;
}

PagehostForm::PagehostForm(HWND hostWindow, const std::wstring& programFolder)
    : CWebForm(WebFormKind::Pagehost, nullptr, hostWindow, nullptr),
      call_(hostWindow),
      programFolder_(programFolder) {
    // The bridge is registered as the external object. It receives the same jingsai and fankui
    // folders the form keeps, so both share one list of local pages.
    SetExternal(&call_);
    SetLocalPageFolders(
        {NativeFolder(programFolder + L"\\jingsai"), NativeFolder(programFolder + L"\\fankui")});
    call_.SetLocalPageFolders(LocalPageFolders());
}

// An empty title, or a form not yet tied to a frame, leaves the skin's title text as it is.
void PagehostForm::OnDocumentComplete(IDispatch*, VARIANT*) {
    std::wstring title = DocumentTitle();
    if (!title.empty() && frame_)
        frame_->ShowTitle(title);
}

// A token address starts a new copy with the request's token, any other web address opens in the
// browser, and everything else is logged. Without a frame, a token address falls through to the
// web-address check. Cancel is set in every branch, so the engine never opens its own window.
void PagehostForm::OnNewWindow3(IDispatch**, VARIANT_BOOL* cancel, DWORD, BSTR, BSTR url) {
    // A null BSTR becomes an empty string, and SysStringLen gives the exact length of a non-null
    // one.
    std::wstring target = url ? std::wstring(url, SysStringLen(url)) : std::wstring();
    if (web::IsTokenUrl(target) && frame_) {
        ProgramLaunchers().startProcess(
            NewWindowCommand(programFolder_, frame_->Request().accessToken, target));
    } else if (web::IsWebUrl(target)) {
        // Not an https maker page: the pupil's token stays home.
        ProgramLaunchers().openInBrowser(target);
    } else {
        LogError(L"%s(%d)\t\t%s(%d)", L"new window refused", 0, L"web_frame_wnd.cpp", __LINE__);
    }
    if (cancel)
        *cancel = VARIANT_TRUE;
}

// request_ is read from commandLine_, which the header declares earlier, so commandLine_ is
// already initialized when ReadPageRequest runs.
CWebFrameWnd::CWebFrameWnd(std::wstring programFolder, std::wstring commandLine)
    : CWebFrameBase(web::FrameShape{.sizeBorders = true,
                                    .optionsAreButtons = true,
                                    .skinCorners = true,
                                    .quitOnDestroy = true}),
      programFolder_(std::move(programFolder)),
      commandLine_(std::move(commandLine)),
      request_(ReadPageRequest(commandLine_)) {}

void CWebFrameWnd::OnFinalMessage(HWND) {
    if (deleteOnFinal_)
        delete this;
}

// background_ is cleared first so a missing or unreadable skin leaves it empty. The layout's image
// is replaced only when the control exists and a name was read, giving for example
// "..\\background\\blue.png".
void CWebFrameWnd::ReadBackground() {
    XmlDocument document(PageXmlOptions());
    background_.clear();
    document.LoadFile((programFolder_ + L"\\skin\\pagehost\\browser.xml").c_str());
    if (document.FindElement() && document.FindChildElement(L"VerticalLayout"))
        background_ = document.GetChildAttribute(L"bkimage");
    if (auto* layout = manager_.FindControl(L"VerticalLayoutUI1"); layout && !background_.empty())
        layout->SetAttribute(L"bkimage", (L"..\\background\\" + background_).c_str());
}

// LoadSkin must come first, because the FindControl lookups and ReadBackground need the controls
// it builds.
LRESULT CWebFrameWnd::OnCreate() {
    LoadSkin(L"browser.xml");
    icon_ = manager_.FindControl(L"webIcon");
    title_ = manager_.FindControl(L"webTitle");
    ReadBackground();
    return 0;
}

RECT CWebFrameWnd::FormRect() const {
    return web::InsetClientRect(m_hWnd, 2, 35, 2, 5);
}

void CWebFrameWnd::OnResized() {
    if (form_)
        form_->Resize(FormRect());
}

bool CWebFrameWnd::OnFrameMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (uMsg) {
        // Maximizes into the work area of the window's monitor, or the primary monitor. On a
        // 1920×1080 monitor whose work area ends at 1040, the position is (0,0) relative to the
        // monitor and the size is 1920×1040.
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<LPMINMAXINFO>(lParam);
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
            RECT work = monitor.rcWork;
            info->ptMaxPosition =
                POINT{work.left - monitor.rcMonitor.left, work.top - monitor.rcMonitor.top};
            info->ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
            result = 0;
            return true;
        }
        case WM_SYSCOMMAND:
            // Closing posts a quit to end the message loop instead of just closing the window.
            // Other system commands, such as the maximize InitWindow sends, go to
            // HandleSysCommand.
            if (wParam == SC_CLOSE) {
                PostQuitMessage(0);
                result = 0;
            } else {
                result = HandleSysCommand(this, uMsg, wParam, lParam);
            }
            return true;
        default:
            return false;
    }
}

void CWebFrameWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == L"windowinit") {
        InitWindow();
        return;
    }
    // Only clicks from a named sender go on. closebtn ends the program, and every other button
    // goes to CaptionButtonClicked.
    if (msg.sType != L"click" || !msg.pSender)
        return;
    std::wstring name = msg.pSender->GetName().GetData();
    if (name == L"closebtn")
        PostQuitMessage(0);
    else
        CaptionButtonClicked(name);
}

void CWebFrameWnd::ShowTitle(const std::wstring& title) {
    if (title_)
        title_->SetText(title.c_str());
}

// The form is created at windowinit, once the skin's controls exist. The frame is set before Open
// so that titles can reach it. The command-line lambda captures this, which holds because form_ is
// owned by the frame. Resize comes before Navigate so the page starts in its final rectangle.
void CWebFrameWnd::InitWindow() {
    form_ = std::make_unique<PagehostForm>(m_hWnd, programFolder_);
    form_->SetFrame(this);
    form_->Call().SetCommandLineSource([this] { return commandLine_; });
    form_->Open();
    switch (request_.kind) {
        case PageKind::OAuth:
            // An empty address means no navigation, but the loading text, icon and maximize still
            // apply.
            page_ = OAuthPageUrl(request_.oauthKept);
            if (page_.empty())
                LogError(L"%s(%d)\t\t%s(%d)", L"OAuth endpoint refused: https required", 0,
                         L"web_frame_wnd.cpp", __LINE__);
            ShowTitle(request_.loadingText);
            if (icon_)
                icon_->SetAttribute(L"bkimage", L"bklico.png");
            // Sent synchronously, so the window is maximized through OnFrameMessage before the
            // form is sized below.
            SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
            break;
        case PageKind::Feedback:
            page_ = L"file://" + programFolder_ + L"\\fankui\\index.html";
            if (icon_)
                icon_->SetAttribute(L"bkimage", L"bklico.png");
            break;
        case PageKind::Start:
            // PrepareContestPage returns the page address, and when it is empty nothing is
            // navigated.
            page_ = PrepareContestPage(programFolder_);
            break;
        // RunPagehost stops on Missing before creating a frame, so this case only arises when a
        // frame is built directly.
        case PageKind::Missing:
            break;
    }
    form_->Resize(FormRect());
    if (!page_.empty())
        form_->Navigate(page_);
}

namespace {

struct InstanceSearch {
    std::wstring title;
    HWND found = nullptr;
};

// Titles are read up to 259 characters, and a longer title is cut before the comparison. The
// window is restored and then shown, so a minimized or hidden match both come up. Returning FALSE
// stops the enumeration at the first match.
BOOL FindRunningInstanceProc(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<InstanceSearch*>(param);
    wchar_t text[261] = {};
    GetWindowTextW(hwnd, text, 260);
    if (vt::CompareNoCase(text, search->title) != 0)
        return TRUE;
    BringWindowToTop(hwnd);
    ShowWindow(hwnd, SW_RESTORE);
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    search->found = hwnd;
    return FALSE;
}

}  // namespace

bool ActivateRunningInstance(const std::wstring& title) {
    InstanceSearch search{title};
    EnumWindows(FindRunningInstanceProc, reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr;
}

// The filter is installed before anything else runs. Every path returns 0. After a failed Create
// the frame is deleted here, because it has no window to delete it. The title key is set after
// showing, so a later copy finds this window through ActivateRunningInstance.
int RunPagehost(const std::wstring& commandLine, const std::wstring& programFolder) {
    InstallEndAtOnceFilter();
    PageRequest request = ReadPageRequest(commandLine);
    if (request.kind == PageKind::Missing) {
        MessageBoxW(nullptr, L"参数错误,请用正确的启动方式!", L"Bookling提示", MB_OK);
        return 0;
    }
    std::wstring title = MakeTitleKey(request.keyText);
    if (ActivateRunningInstance(title))
        return 0;
    DuiLib::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
    DuiLib::CPaintManagerUI::SetResourcePath((programFolder + L"\\skin\\pagehost").c_str());
    auto* frame = new CWebFrameWnd(programFolder, commandLine);
    if (!frame->Create(nullptr, L"pagehost", CWebFrameWnd::kStyle, 0, 0, 0, 800, 572)) {
        delete frame;
        return 0;
    }
    frame->CenterWindow();
    frame->SetIcon(102);
    frame->ShowWindow(true);
    SetWindowTextW(frame->GetHWND(), title.c_str());
    DuiLib::CPaintManagerUI::MessageLoop();
    return 0;
}

}  // namespace Vantor::pagehost
