// The web frame program's window: one frameless DuiLib window ("vt_webbowser") holding one
// browser form whose `window.external` is the script bridge `ClientCall`. What it shows comes from
// the "/param=" value (page_request.h): the contest start page, the feedback page or the OAuth
// jump. Pages that open new windows start further copies of the program: with the pupil's token
// only for pages of the maker's hosts; any other http/https address opens in the default browser
// without it, and other schemes are dropped.
//
// Thread safety: the window's thread. Ownership: the frame deletes itself when its window is gone
// (OnFinalMessage); the form lives as long as the frame.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "pagehost/page_request.h"
#include "platform/duilib/UIlib.h"
#include "webhost/client_call.h"
#include "webhost/frame_window.h"
#include "webhost/web_form.h"

namespace Vantor::pagehost {

class CWebFrameWnd;

// How the program starts its copies and opens the default browser; tests replace them.
struct Launchers {
    std::function<void(const std::wstring& commandLine)> startProcess;
    std::function<void(const std::wstring& url)> openInBrowser;
};
Launchers& ProgramLaunchers();

class PagehostForm final : public CWebForm {
public:
    PagehostForm(HWND hostWindow, const std::wstring& programFolder);

    ClientCall& Call() { return call_; }
    void SetFrame(CWebFrameWnd* frame) { frame_ = frame; }

    void OnDocumentComplete(IDispatch* dispatch, VARIANT* url) override;
    void OnNewWindow3(IDispatch** dispatch, VARIANT_BOOL* cancel, DWORD flags, BSTR urlContext,
                      BSTR url) override;

private:
    ClientCall call_;
    CWebFrameWnd* frame_ = nullptr;
    std::wstring programFolder_;
};

// The frame: sizing borders from the skin, the skin's round corners, maximized into the work area;
// closing it ends the program.
class CWebFrameWnd : public web::CWebFrameBase {
public:
    static constexpr DWORD kStyle = 0x10CF0000;  // WS_VISIBLE | WS_OVERLAPPEDWINDOW

    // `programFolder` without a trailing separator; `commandLine` as the program was started.
    CWebFrameWnd(std::wstring programFolder, std::wstring commandLine);

    LPCTSTR GetWindowClassName() const override { return L"vt_webbowser"; }
    UINT GetClassStyle() const override { return 11; }
    void OnFinalMessage(HWND hWnd) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

    void InitWindow();
    void ShowTitle(const std::wstring& title);

    PagehostForm* Form() const { return form_.get(); }
    const PageRequest& Request() const { return request_; }
    const std::wstring& Background() const { return background_; }
    const std::wstring& PageUrl() const { return page_; }
    const std::wstring& ProgramFolder() const { return programFolder_; }
    const std::wstring& CommandLine() const { return commandLine_; }
    // Tests keep the object after its window is gone.
    void SetDeleteOnFinalMessage(bool value) { deleteOnFinal_ = value; }

protected:
    LRESULT OnCreate() override;
    bool OnFrameMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnResized() override;

private:
    void ReadBackground();
    RECT FormRect() const;

    std::wstring programFolder_;
    std::wstring commandLine_;
    PageRequest request_;
    std::wstring background_;
    std::wstring page_;
    std::unique_ptr<PagehostForm> form_;  // lives as long as the frame object
    DuiLib::CControlUI* icon_ = nullptr;
    DuiLib::CControlUI* title_ = nullptr;
    bool deleteOnFinal_ = true;
};

// Brings a running copy whose window has `title` (compared ignoring case) to the front; true when
// there was one.
bool ActivateRunningInstance(const std::wstring& title);

// The program: reads the command line, keeps one copy per value, shows the window and runs the
// message loop. Returns the exit code (0 in every case).
int RunPagehost(const std::wstring& commandLine, const std::wstring& programFolder);

}  // namespace Vantor::pagehost
