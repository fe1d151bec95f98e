// The leaf controls: labels and texts, buttons and options, edits, the combo
// with its items, the scroll bar, progress bar and slider, and the frame
// animation. Images are kept as the attribute strings they were given
// ("file='a.png' corner='2,2,2,2'"); nothing here loads a picture.
//
// Thread safety and ownership: as CControlUI.
#pragma once

#include <memory>
#include <vector>

#include "platform/duilib/container.h"

namespace DuiLib {

// Text alignment flags (the "align" attribute), as drawing flags.
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_END_ELLIPSIS = 0x8000;

class CLabelUI : public CControlUI {
public:
    CLabelUI();
    LPCTSTR GetClass() const override { return _T("LabelUI"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;

    void SetTextStyle(UINT uStyle);
    UINT GetTextStyle() const { return m_uTextStyle; }
    void SetTextColor(DWORD dwTextColor);
    DWORD GetTextColor() const { return m_dwTextColor; }
    void SetDisabledTextColor(DWORD dwTextColor);
    DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
    void SetFont(int index);
    int GetFont() const { return m_iFont; }
    RECT GetTextPadding() const { return m_rcTextPadding; }
    void SetTextPadding(RECT rc);
    bool IsShowHtml() const { return m_bShowHtml; }
    void SetShowHtml(bool bShowHtml = true) { m_bShowHtml = bShowHtml; }
    void SetShadowFont(bool bShadow) { m_bShadowFont = bShadow; }
    bool IsShadowFont() const { return m_bShadowFont; }

    // Without a fixed height: one line of its font and a little room.
    SIZE EstimateSize(SIZE szAvailable) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    DWORD m_dwTextColor = 0;
    DWORD m_dwDisabledTextColor = 0;
    int m_iFont = -1;
    UINT m_uTextStyle = DT_VCENTER | DT_SINGLELINE;
    RECT m_rcTextPadding{};
    bool m_bShowHtml = false;
    bool m_bShadowFont = false;
};

class CTextUI : public CLabelUI {
public:
    CTextUI();
    LPCTSTR GetClass() const override { return _T("TextUI"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;
};

// Presses and clicks: button-down inside an enabled button captures it, the
// button-up inside it activates it ("click").
class CButtonUI : public CLabelUI {
public:
    CButtonUI();
    LPCTSTR GetClass() const override { return _T("ButtonUI"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;
    bool Activate() override;
    void SetEnabled(bool bEnable = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

    LPCTSTR GetNormalImage() const { return m_sNormalImage; }
    void SetNormalImage(LPCTSTR pStrImage);
    LPCTSTR GetHotImage() const { return m_sHotImage; }
    void SetHotImage(LPCTSTR pStrImage);
    LPCTSTR GetPushedImage() const { return m_sPushedImage; }
    void SetPushedImage(LPCTSTR pStrImage);
    LPCTSTR GetFocusedImage() const { return m_sFocusedImage; }
    void SetFocusedImage(LPCTSTR pStrImage);
    LPCTSTR GetDisabledImage() const { return m_sDisabledImage; }
    void SetDisabledImage(LPCTSTR pStrImage);
    void SetHotTextColor(DWORD dwColor) { m_dwHotTextColor = dwColor; }
    DWORD GetHotTextColor() const { return m_dwHotTextColor; }
    bool IsHot() const { return m_bHot; }
    bool IsPushed() const { return m_bCaptured; }
    // Pressed and the pointer still over it (what a renderer shows as pushed).
    bool IsPushedInside() const { return m_bCaptured && m_bPushedInside; }

protected:
    bool m_bHot = false;
    bool m_bCaptured = false;
    bool m_bPushedInside = false;
    DWORD m_dwHotTextColor = 0;
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sPushedImage;
    CDuiString m_sFocusedImage;
    CDuiString m_sDisabledImage;
};

// A button with a selected state. Options of one group (per paint manager)
// are exclusive; an option without a group toggles on each click. An option
// bound to a tab layout ("bindtablayoutname", "bindtabindex") shows that tab
// whenever it becomes selected.
class COptionUI : public CButtonUI {
public:
    ~COptionUI() override;
    LPCTSTR GetClass() const override { return _T("OptionUI"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    bool Activate() override;
    void SetEnabled(bool bEnable = true) override;

    LPCTSTR GetGroup() const { return m_sGroupName; }
    void SetGroup(LPCTSTR pStrGroupName = nullptr);
    bool IsSelected() const { return m_bSelected; }
    // Nothing happens when the state is already `bSelected`; selecting clears
    // the other members of the group, then "selectchanged" is sent.
    virtual void Selected(bool bSelected);
    LPCTSTR GetSelectedImage() const { return m_sSelectedImage; }
    void SetSelectedImage(LPCTSTR pStrImage);
    void SetSelectedTextColor(DWORD dwTextColor) { m_dwSelectedTextColor = dwTextColor; }
    DWORD GetSelectedTextColor() const { return m_dwSelectedTextColor; }
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    bool m_bSelected = false;
    CDuiString m_sGroupName;
    CDuiString m_sSelectedImage;
    DWORD m_dwSelectedTextColor = 0;
    CDuiString m_sBindTabLayoutName;
    int m_iBindTabIndex = -1;
};

// An option that stands alone as a check box: each click toggles it, and its
// check state is the option's selected state.
class CCheckBoxUI : public COptionUI {
public:
    LPCTSTR GetClass() const override { return _T("CheckBoxUI"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetCheck(bool bCheck) { Selected(bCheck); }
    bool GetCheck() const { return IsSelected(); }
};

// A single-line edit: typed characters go into the text ("textchanged"),
// Backspace removes the last one and Enter sends "return".
class CEditUI : public CLabelUI {
public:
    CEditUI();
    LPCTSTR GetClass() const override { return _T("EditUI"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    void SetMaxChar(UINT uMax) { m_uMaxChar = uMax; }
    UINT GetMaxChar() const { return m_uMaxChar; }
    void SetReadOnly(bool bReadOnly) { m_bReadOnly = bReadOnly; }
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetPasswordMode(bool bPasswordMode) { m_bPasswordMode = bPasswordMode; }
    bool IsPasswordMode() const { return m_bPasswordMode; }
    void SetNumberOnly(bool bNumberOnly) { m_bNumberOnly = bNumberOnly; }
    bool IsNumberOnly() const { return m_bNumberOnly; }
    void SetSel(long nStartChar, long nEndChar);
    // The selection as character positions; the caret is at the end.
    void GetSel(long& nStartChar, long& nEndChar) const {
        nStartChar = m_selStart;
        nEndChar = m_selEnd;
    }
    void SetSelAll() { SetSel(0, -1); }
    void SetReplaceSel(LPCTSTR lpszReplace);

    SIZE EstimateSize(SIZE szAvailable) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    void TypeChar(TCHAR ch);

    UINT m_uMaxChar = 255;
    bool m_bReadOnly = false;
    bool m_bPasswordMode = false;
    bool m_bNumberOnly = false;
    long m_selStart = 0;
    long m_selEnd = 0;
};

// A multi-line edit. Enter inserts a line break unless "wantreturn" is off,
// in which case it sends "return".
class CRichEditUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override { return _T("RichEditUI"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    void SetWordWrap(bool bWordWrap = true) { m_bWordWrap = bWordWrap; }
    bool IsWordWrap() const { return m_bWordWrap; }
    void SetReadOnly(bool bReadOnly = true) { m_bReadOnly = bReadOnly; }
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetWantReturn(bool bWantReturn = true) { m_bWantReturn = bWantReturn; }
    bool IsWantReturn() const { return m_bWantReturn; }
    void SetLimitText(int iChars) { m_iLimitText = iChars; }
    int GetLimitText() const { return m_iLimitText; }
    void SetTextColor(DWORD dwTextColor) { m_dwTextColor = dwTextColor; }
    DWORD GetTextColor() const { return m_dwTextColor; }
    void SetFont(int index) { m_iFont = index; }
    int GetFont() const { return m_iFont; }
    long GetTextLength() const { return m_sText.GetLength(); }
    void AppendText(LPCTSTR pstrText);

    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    bool m_bWordWrap = false;
    bool m_bReadOnly = false;
    bool m_bWantReturn = true;
    int m_iLimitText = 0;
    DWORD m_dwTextColor = 0;
    int m_iFont = -1;
};

// One line of a combo's list.
class CListLabelElementUI : public CLabelUI {
public:
    LPCTSTR GetClass() const override { return _T("ListLabelElementUI"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;
    bool IsSelected() const { return m_bSelected; }
    void Select(bool bSelect = true) { m_bSelected = bSelect; }

protected:
    bool m_bSelected = false;
};

// A drop-down list. Its items are its children; they are not laid out in the
// window (they live in the drop-down), so hit tests stop at the combo. A click
// on the box opens the list as a popup menu below it (TrackPopupMenu, a real
// menu on a display); the item picked there is selected as SelectItem does.
class CComboUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override { return _T("ComboUI"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override { return UIFLAG_TABSTOP; }

    CDuiString GetText() const override;
    int GetCurSel() const { return m_iCurSel; }
    // Selects item `iIndex`; "itemselect" (wParam new index, lParam old) follows a change.
    bool SelectItem(int iIndex, bool bTakeFocus = false);
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;

    LPCTSTR GetItemSelectedImage() const { return m_sItemSelectedImage; }
    void SetItemSelectedImage(LPCTSTR pStrImage) { m_sItemSelectedImage = pStrImage; }
    LPCTSTR GetNormalImage() const { return m_sNormalImage; }
    void SetNormalImage(LPCTSTR pStrImage) { m_sNormalImage = pStrImage; }
    LPCTSTR GetHotImage() const { return m_sHotImage; }
    void SetHotImage(LPCTSTR pStrImage) { m_sHotImage = pStrImage; }
    LPCTSTR GetPushedImage() const { return m_sPushedImage; }
    void SetPushedImage(LPCTSTR pStrImage) { m_sPushedImage = pStrImage; }

    SIZE EstimateSize(SIZE szAvailable) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;
    // Opens the list and selects what is picked there (with the focus).
    void DropDown();

protected:
    int m_iCurSel = -1;
    CDuiString m_sItemSelectedImage;
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sPushedImage;
};

class CContainerUI;

class CScrollBarUI : public CControlUI {
public:
    LPCTSTR GetClass() const override { return _T("ScrollBarUI"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;

    CContainerUI* GetOwner() const { return m_pOwner; }
    void SetOwner(CContainerUI* pOwner) { m_pOwner = pOwner; }
    bool IsHorizontal() const { return m_bHorizontal; }
    void SetHorizontal(bool bHorizontal = true) { m_bHorizontal = bHorizontal; }
    int GetScrollRange() const { return m_nRange; }
    void SetScrollRange(int nRange);
    int GetScrollPos() const { return m_nScrollPos; }
    // Clamped to 0..range.
    void SetScrollPos(int nPos);
    int GetLineSize() const { return m_nLineSize; }
    void SetLineSize(int nSize) { m_nLineSize = nSize; }
    // The bar's thickness when it has no fixed one.
    static constexpr int kDefaultSize = 16;
    int GetThickness() const;
    // The thumb: as long as the visible part is of the whole, at least twice
    // the bar's thickness, placed along the bar as the position is along the
    // range.
    RECT GetThumbRect() const;
    SIZE EstimateSize(SIZE szAvailable) override;
    // Dragging the thumb scrolls the owner; a press on the track beside the
    // thumb moves a page towards the press.
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    void ScrollOwnerTo(int nPos);

    CContainerUI* m_pOwner = nullptr;
    bool m_bDragging = false;
    int m_nDragStartMouse = 0;
    int m_nDragStartPos = 0;
    bool m_bHorizontal = false;
    int m_nRange = 100;
    int m_nScrollPos = 0;
    int m_nLineSize = 8;
};

class CProgressUI : public CLabelUI {
public:
    LPCTSTR GetClass() const override { return _T("ProgressUI"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;
    bool IsHorizontal() const { return m_bHorizontal; }
    void SetHorizontal(bool bHorizontal = true) { m_bHorizontal = bHorizontal; }
    int GetMinValue() const { return m_nMin; }
    void SetMinValue(int nMin);
    int GetMaxValue() const { return m_nMax; }
    void SetMaxValue(int nMax);
    int GetValue() const { return m_nValue; }
    // Clamped to min..max.
    void SetValue(int nValue);
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    bool m_bHorizontal = true;
    int m_nMin = 0;
    int m_nMax = 100;
    int m_nValue = 0;
};

// A progress bar the user drags: the value follows the pointer while the
// button is held and "valuechanged" is sent when it is released.
class CSliderUI : public CProgressUI {
public:
    LPCTSTR GetClass() const override { return _T("SliderUI"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;
    void SetEnabled(bool bEnable = true) override;
    int GetChangeStep() const { return m_nStep; }
    void SetChangeStep(int step) { m_nStep = step; }
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    int ValueAt(POINT pt) const;

    bool m_bCaptured = false;
    int m_nStep = 1;
};

// Cycles through a list of frame images on a control timer of its manager.
class CAnimationUI : public CControlUI {
public:
    static constexpr UINT kFrameTimerId = 0x7A01;

    LPCTSTR GetClass() const override { return _T("AnimationUI"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;

    void AddFrame(LPCTSTR pstrImage);
    void RemoveAllFrames() {
        m_sharedFrames.reset();
        m_frames.clear();
    }
    // Takes `frames` as the whole frame list without copying it: animations given the same
    // list share it (the list must not change afterwards); an AddFrame copies it first.
    void ShareFrames(std::shared_ptr<const std::vector<CDuiString>> frames);
    int GetFrameCount() const { return static_cast<int>(Frames().size()); }
    LPCTSTR GetFrame(int index) const;
    int GetCurFrame() const { return m_iCurFrame; }
    // The image shown now: the current frame, or the background before the start.
    LPCTSTR GetCurrentImage() const;
    void SetInterval(int ms) { m_nInterval = ms; }
    int GetInterval() const { return m_nInterval; }
    // Starts from the first frame (needs a paint manager); false when it cannot.
    bool StartAnim();
    void StopAnim();
    bool IsAnimating() const { return m_bRunning; }

    void DoInit() override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    const std::vector<CDuiString>& Frames() const {
        return m_sharedFrames ? *m_sharedFrames : m_frames;
    }

    std::vector<CDuiString> m_frames;  // unused while a shared list is set
    std::shared_ptr<const std::vector<CDuiString>> m_sharedFrames;
    int m_iCurFrame = -1;
    int m_nInterval = 100;
    bool m_bRunning = false;
    bool m_bAutoStart = false;
};

}  // namespace DuiLib
