/*
 * Builds the contest control from the skin's "xml\dozedurodar.xml" and reacts to the paint
 * manager's notifications, keeping a pop-up web window beside the host's left panel. The first
 * "JS_Entry" or "optcase" click runs ShowWebWindow, which unpacks the package and refreshes the
 * data, then creates the pop-up and points the library-wide web form at the local index page.
 * Later clicks only re-place the pop-up. The cached left-panel controls, the panel's visibility
 * and the constants decide where it goes. The Setbook object is bound once at construction and
 * released with the frame.
 */
#include "quizblock/dozedurodar_frame.h"

#include "public/base/setbook.h"
#include "platform/core/paths.h"
#include "public/base/component_library.h"
#include "public/base/exception.h"
#include "public/base/logger.h"
#include "public/base/system_paths.h"
#include "public/base/text.h"
#include "quizblock/quizblock.h"
#include "webhost/web_form.h"

using namespace DuiLib;

namespace Vantor {

namespace {

// rfind with start 0 can only match at position 0, so "optgame3" matches the prefix "optgame" and
// "xoptgame" does not.
bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.rfind(prefix, 0) == 0;
}

void LogException(Exception& e) {
    LogError(L"%s(%d)\t\t%ws(%d)", e.GetMessageText().c_str(), e.GetErrorCode(),
             e.GetFile().c_str(), e.GetLine());
}

}  // namespace

DozedurodarFrame::DozedurodarFrame(CPaintManagerUI* paintManager, IDialogBuilderCallback* callback)
    : paintManager_(paintManager), files_(ContestFiles::ForThisProcess()) {
    CDialogBuilder builder;
    CControlUI* root =
        builder.Create(L"xml\\dozedurodar.xml", static_cast<UINT>(0), callback, paintManager_);
    // Registration makes clicks reach Notify; the destructor removes it again.
    paintManager_->AddNotifier(this);
    if (root != nullptr)
        Add(root);
    else
        RemoveAll();
    // A failed bind is only logged and leaves setbook_ null, so unpacking goes on without a
    // record.
    BindSetbook();
}

DozedurodarFrame::~DozedurodarFrame() {
    paintManager_->RemoveNotifier(this);
    if (webWindow_ && IsWindow(webWindow_->GetHWND()))
        DestroyWindow(webWindow_->GetHWND());
    // The object is released before the library that made it is deleted.
    if (setbook_ != nullptr)
        setbook_->Release();
    delete setbookLibrary_;
}

void DozedurodarFrame::BindSetbook() {
    try {
        // The library is kept even when loading or creation fails, so the destructor always
        // deletes whatever was allocated here.
        setbookLibrary_ = new ComponentLibrary();
        LoadSetbook(setbookLibrary_);
        void* object = nullptr;
        if (setbookLibrary_->entry() != nullptr &&
            setbookLibrary_->CreateObject(IID_ISetbook, &object) >= 0 && object != nullptr)
            setbook_ = static_cast<ISetbook*>(object);
    } catch (Exception& e) {
        LogException(e);
    }
}

int DozedurodarFrame::CurrentLeft() const {
    CControlUI* left = paintManager_->FindControl(L"VerticalLeft");
    // With the panel visible the pop-up starts at 222 and is 897 - 222 = 675 wide; without it, at
    // 10 and 887 wide.
    return left != nullptr && left->IsVisible() ? kLeftWithPanel : kLeftWithoutPanel;
}

void DozedurodarFrame::PlaceWebWindow(int left, int width, int height, const RECT& browser) {
    SetWindowPos(webWindow_->GetHWND(), nullptr, left, kTop, width, height, SWP_SHOWWINDOW);
    if (CWebForm* form = GetContestWebForm())
        form->Resize(browser);
}

bool DozedurodarFrame::OnThirdTab() const {
    CControlUI* control = paintManager_->FindControl(L"switch");
    auto* tabs = control != nullptr
                     ? static_cast<CTabLayoutUI*>(control->GetInterface(L"TabLayout"))
                     : nullptr;
    // Index 2 is the third tab; the panel buttons do nothing on the others.
    return tabs != nullptr && tabs->GetCurSel() == 2;
}

void DozedurodarFrame::Notify(TNotifyUI& msg) {
    if (msg.sType == L"windowinit") {
        // Cached here, so ShowLeftPanel skips them while they are still null before "windowinit".
        leftPanel_ = paintManager_->FindControl(L"VerticalLeft");
        showButton_ = paintManager_->FindControl(L"showleftbtn");
        return;
    }
    if (msg.sType != L"click" || msg.pSender == nullptr)
        return;
    const std::wstring name = msg.pSender->GetName().GetData();
    if (StartsWith(name, L"optgame") || name == L"optdesk") {
        if (webWindow_)
            webWindow_->ShowWindow(false);
    } else if (name == L"JS_Entry" || name == L"optcase") {
        // The package step raises when the package is missing; it must not reach the host's
        // message loop, which would end the host.
        try {
            if (!webWindow_) {
                ShowWebWindow();
            } else {
                const int left = CurrentLeft();
                // The browser rectangle is relative to the pop-up, so it starts at 0,0 with the
                // pop-up's own size.
                PlaceWebWindow(left, kRight - left, kHeight, RECT{0, 0, kRight - left, kHeight});
            }
        } catch (Exception& e) {
            LogException(e);
        }
    } else if (name == L"hideleftbtn") {
        if (OnThirdTab())
            ShowLeftPanel(false);
    } else if (name == L"showleftbtn") {
        if (OnThirdTab())
            ShowLeftPanel(true);
    }
}

void DozedurodarFrame::ShowWebWindow() {
    // The unpack comes first so the refresh writes into an existing contest folder; if it raises,
    // the refresh and the window are both skipped.
    UnpackContestPackage(setbook_, files_);
    RefreshContestData(files_);
    const int left = CurrentLeft();
    if (webWindow_) {
        SetWindowPos(webWindow_->GetHWND(), nullptr, left, kTop, kRight - left, kHeight,
                     SWP_SHOWWINDOW);
        webWindow_->ShowWindow(true);
        return;
    }
    auto window = std::make_unique<CWebWnd>();
    // On failure webWindow_ stays null, so the next click runs the whole path again.
    if (window->CreateOver(paintManager_->GetPaintWindow(),
                           RECT{left, kTop, kRight, kTop + kHeight}) == nullptr)
        return;
    // The window is kept even without a form, and later clicks then only move it.
    webWindow_ = std::move(window);
    CWebForm* form = GetContestWebForm();
    if (form == nullptr)
        return;
    form->SetHostWindow(webWindow_->GetHWND());
    // This is the same folder as ContestFolder(), so the page may load the unpacked files and
    // data.xml.
    form->SetLocalPageFolders(
        {vt::NativePath(files_.appDataDir + L"\\vantor\\local\\dozedurodar")});
    form->Open();
    form->Navigate(FormatWide(L"%s%s", files_.appDataDir.c_str(),
                              L"\\vantor\\local\\dozedurodar\\index.html"));
}

void DozedurodarFrame::ShowLeftPanel(bool show) {
    if (leftPanel_ != nullptr)
        leftPanel_->SetVisible(show);
    if (showButton_ != nullptr)
        showButton_->SetVisible(!show);
    if (!webWindow_)
        return;
    if (show)
        PlaceWebWindow(kLeftWithPanel, kRight - kLeftWithPanel, kHeight,
                       RECT{0, 0, kRight - kLeftWithPanel, kHeight});
    else
        // The browser keeps the full 897 width here, 10 px beyond the window's right edge; the
        // page is laid out for it and the overhang is clipped.
        PlaceWebWindow(kLeftWithoutPanel, kRight - kLeftWithoutPanel, 450, RECT{0, 0, kRight, 450});
}

}  // namespace Vantor
