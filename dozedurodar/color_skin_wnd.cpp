/*
 * Shows a popup for choosing the frame's background. On window init it builds a scrolling list of
 * eight thumbnail options in rows of three. Clicking an option whose name starts with bg passes
 * that name, the instance path and the frame's paint manager to ApplyBackground. Two select
 * options switch the tab layout between its first and second page. The window closes on its close
 * button or when it loses focus, and deletes itself in OnFinalMessage, so it must be created with
 * new and never used after closing.
 */
#include "dozedurodar/color_skin_wnd.h"

#include <cwchar>

#include "dozedurodar/skin_background.h"
#include "public/base/text.h"

namespace Vantor::Hub {

using namespace DuiLib;

// Each label is both the option's name suffix (bg_ plus the label) and its thumbnail's file name.
const wchar_t* const ColorSkinWindow::kBackgrounds[8] = {
    L"蓝色天际", L"听写皮肤", L"梦幻宇宙", L"红色花儿",
    L"炫彩铅笔", L"猫的眼里", L"雨中猫咪", L"晨光小鹿",
};

ColorSkinWindow::ColorSkinWindow(CPaintManagerUI* frame, RECT rect, std::wstring instancePath)
    : rect_(rect), instancePath_(std::move(instancePath)), frame_(frame) {
    // Created at a default size as a tool window, with the thick frame removed so its border
    // cannot resize it. InitWindow then sets the real size and place.
    Create(nullptr, L"colorskin", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, CW_USEDEFAULT, CW_USEDEFAULT);
    if (m_hWnd != nullptr) {
        SetWindowLongW(m_hWnd, GWL_STYLE, GetWindowLongW(m_hWnd, GWL_STYLE) & ~WS_THICKFRAME);
        ShowWindow(true, true);
    }
}

void ColorSkinWindow::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

// Under the UI library's instance path, as the library takes it.
CDuiString ColorSkinWindow::GetSkinFolder() {
    return L"skin\\dozedurodar";
}

// Only the top and right edges change. A frame top of 50 and a button bottom of 30 give a top of
// 90, and a frame left of 100 with a button right of 400 gives a right edge of 550.
RECT ColorSkinWindow::PopupRect(const RECT& frame, const RECT& button) {
    RECT rc = frame;
    rc.top = frame.top + button.bottom + 10;
    rc.right = frame.left + button.right + 50;
    return rc;
}

void ColorSkinWindow::InitWindow() {
    // Right-aligns the layout's initial size to rect_.right, at rect_.top.
    const SIZE size = m_PaintManager.GetInitSize();
    SetWindowPos(m_hWnd, nullptr, rect_.right - size.cx, rect_.top, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

LRESULT ColorSkinWindow::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    Close(1);
    // FALSE lets the default handling of the focus loss run as well.
    bHandled = FALSE;
    return 0;
}

void ColorSkinWindow::Notify(TNotifyUI& msg) {
    const std::wstring type = msg.sType.str();
    const std::wstring name = msg.pSender ? msg.pSender->GetName().str() : std::wstring();
    if (::wcscasecmp(type.c_str(), L"windowinit") == 0) {
        BuildBackgroundList();
    } else if (::wcscasecmp(type.c_str(), L"click") == 0) {
        if (name == L"closebtn") {
            Close(1);
            return;
        }
        if (name.rfind(L"bg", 0) == 0)
            ApplyBackground(name, instancePath_, frame_);
    } else if (::wcscasecmp(type.c_str(), L"selectchanged") == 0) {
        auto* tabs = static_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"tabs"));
        if (tabs == nullptr)
            return;
        // Tab names compare without regard to case, and a tab already shown is not selected again.
        if (::wcscasecmp(name.c_str(), L"adjcolor") == 0 && tabs->GetCurSel() != 0)
            tabs->SelectItem(0);
        else if (::wcscasecmp(name.c_str(), L"adjbk") == 0 && tabs->GetCurSel() != 1)
            tabs->SelectItem(1);
    }
    // "valuechanged" of the colour sliders: the colour has no visible part to
    // colour, so nothing is done with it.
}

void ColorSkinWindow::BuildBackgroundList() {
    list_ = static_cast<CContainerUI*>(m_PaintManager.FindControl(L"VerticalLayoutUI2"));
    if (list_ == nullptr || list_->GetInterface(L"Container") == nullptr)
        return;
    list_->SetAttribute(L"vscrollbar", L"true");
    for (const wchar_t* label : kBackgrounds) {
        AddBackgroundOption(std::wstring(L"bg_") + label,
                            std::wstring(L"..\\background\\") + label + L".png", label);
    }
    // The scroll bar is styled only if the list has one once its options are added.
    if (CScrollBarUI* bar = list_->GetVerticalScrollBar()) {
        bar->SetAttribute(L"showbutton1", L"false");
        bar->SetAttribute(L"showbutton2", L"false");
        bar->SetAttribute(L"pos", L"0,0,13,210");
        bar->SetAttribute(L"height", L"200");
        bar->SetAttribute(
            L"bknormalimage",
            FormatWide(L"file='%s' dest='4,0,9,216' source='0,10,5,400'", L"gundongtiao.png")
                .c_str());
        bar->SetAttribute(
            L"thumbnormalimage",
            FormatWide(L"file='%s' dest='4,0,9,216' source='0,0,13,90'", L"gundongtiao2.png")
                .c_str());
    }
}

void ColorSkinWindow::AddBackgroundOption(const std::wstring& name, const std::wstring& thumbnail,
                                          const std::wstring& label) {
    // Three options per row. Option 4 goes to row line1 at x = 116, and the eight backgrounds fill
    // line0, line1 and two cells of line2.
    rowIndex_ = optionCount_ / 3;
    const std::wstring rowName = FormatWide(L"line%d", rowIndex_);
    auto* row =
        static_cast<CContainerUI*>(m_PaintManager.FindSubControlByName(list_, rowName.c_str()));
    // Rows are looked up by name so each is created only once, 348 pixels wide for three 116-pixel
    // cells.
    if (row == nullptr) {
        row = new CHorizontalLayoutUI;
        row->SetAttribute(L"width", L"348");
        row->SetAttribute(L"height", L"110");
        row->SetName(rowName.c_str());
        list_->Add(row);
    }
    auto* cell = new CVerticalLayoutUI;
    cell->SetFloat(true);
    cell->SetAttribute(L"pos", FormatWide(L"%d,0,0,0", (optionCount_ % 3) * 116).c_str());
    cell->SetAttribute(L"width", L"116");
    cell->SetAttribute(L"height", L"110");
    row->Add(cell);

    auto* option = new COptionUI;
    option->SetFloat(true);
    option->SetAttribute(L"pos", L"7,7,0,0");
    option->SetAttribute(L"width", L"102");
    option->SetAttribute(L"height", L"68");
    option->SetAttribute(L"bkimage", thumbnail.c_str());
    option->SetName(name.c_str());
    option->SetAttribute(L"normalimage", L"pf_xzbg_nor.png");
    option->SetAttribute(L"hotimage", L"pf_xzbg_hot.png");
    option->SetAttribute(L"selectedimage", L"pf_xzbg_press.png");
    cell->Add(option);

    auto* text = new CLabelUI;
    text->SetFloat(true);
    text->SetAttribute(L"pos", L"7,83,0,0");
    text->SetAttribute(L"width", L"102");
    text->SetAttribute(L"height", L"20");
    text->SetAttribute(L"align", L"center");
    text->SetText(label.c_str());
    cell->Add(text);
    ++optionCount_;
}

}  // namespace Vantor::Hub
