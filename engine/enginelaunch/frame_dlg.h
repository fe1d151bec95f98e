// The engine's small window CFrameDlg ("Frame.xml" from the skin folder): a
// caption that drags except over buttons, rounded corners, "Frame_Exit" hides
// the window, "ButtonUI1" and "ButtonUI2" open the two learning pages and hide
// it, a "timer" notification empties "Tip_Tip". Message 1125 shows and raises
// it (a second launcher sends it).
//
// Thread safety: the window's thread. Ownership: the object deletes itself
// with its window (OnFinalMessage).
#pragma once

#include <functional>
#include <string>

#include "platform/duilib/UIlib.h"

namespace engine {

inline constexpr UINT kWakeFrameMessage = WM_USER + 101;  // 1125

class CFrameDlg : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    // `open_page` opens a learning page's address.
    CFrameDlg(std::wstring book_page, std::wstring practice_page,
              std::function<void(const std::wstring&)> open_page);

    LPCTSTR GetWindowClassName() const override { return L"CFrameDlg"; }
    UINT GetClassStyle() const override { return 11; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

    DuiLib::CPaintManagerUI& PaintManager() { return manager_; }

private:
    DuiLib::CPaintManagerUI manager_;
    std::wstring book_page_;
    std::wstring practice_page_;
    std::function<void(const std::wstring&)> open_page_;
};

}  // namespace engine
