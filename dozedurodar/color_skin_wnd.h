// The skin colour window: a popup below the frame's skin button with eight
// background pictures in rows of three; choosing one applies it at once
// (skin_background.h). It closes on "closebtn", on Escape and when it loses
// the focus, and deletes itself with its window.
//
// Thread safety: the window thread only. Ownership: the frame's paint manager
// is lent; the object owns itself once created.
#pragma once

#include <string>

#include "platform/duilib/UIlib.h"

namespace Vantor::Hub {

class ColorSkinWindow : public DuiLib::WindowImplBase {
public:
    // The eight labels, in the order shown.
    static const wchar_t* const kBackgrounds[8];

    // Creates and shows the popup; `rect` is where it opens (its right edge and top).
    // `instancePath`: the program folder (with '\\') whose layouts carry the choice.
    ColorSkinWindow(DuiLib::CPaintManagerUI* frame, RECT rect, std::wstring instancePath);

    LPCTSTR GetWindowClassName() const override { return _T("ColorSkinWindow"); }
    void OnFinalMessage(HWND hWnd) override;
    void InitWindow() override;
    LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) override;
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override { return _T("ColorWnd.xml"); }
    void Notify(DuiLib::TNotifyUI& msg) override;

    // The popup's rectangle for a skin button at `button` (client co-ordinates
    // of a frame at `frame`).
    static RECT PopupRect(const RECT& frame, const RECT& button);

private:
    void BuildBackgroundList();
    void AddBackgroundOption(const std::wstring& name, const std::wstring& thumbnail,
                             const std::wstring& label);

    RECT rect_;
    std::wstring instancePath_;
    DuiLib::CPaintManagerUI* frame_;
    int rowIndex_ = 0;
    int optionCount_ = 0;
    DuiLib::CContainerUI* list_ = nullptr;
};

}  // namespace Vantor::Hub
