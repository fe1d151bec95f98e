// The shared vocabulary of the UI library: text types, CStdString, the pointer
// array, the event and notification records and the small interfaces that
// windows, builders and filters implement.
//
// Thread safety: these are plain values; a UI object belongs to the thread of
// the window it lives in. Ownership: TEventUI and TNotifyUI lend their control
// pointers for the duration of one call.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "platform/user/user.h"

using TCHAR = wchar_t;
using LPTSTR = wchar_t*;
using LPCTSTR = const wchar_t*;
#ifndef _T
#define _T(x) L##x
#endif

namespace DuiLib {

class CControlUI;
class CPaintManagerUI;

// The string class of the library: wide text with the helpers layouts and
// windows use. Indexes are character positions; -1 means "not found".
class CStdString {
public:
    CStdString() = default;
    CStdString(const wchar_t* text, int length = -1);
    CStdString(wchar_t ch) : str_(1, ch) {}
    CStdString(const std::wstring& text) : str_(text) {}

    int GetLength() const { return static_cast<int>(str_.size()); }
    bool IsEmpty() const { return str_.empty(); }
    void Empty() { str_.clear(); }
    LPCTSTR GetData() const { return str_.c_str(); }
    operator LPCTSTR() const { return str_.c_str(); }
    const std::wstring& str() const { return str_; }
    wchar_t GetAt(int index) const;
    void SetAt(int index, wchar_t ch);
    wchar_t operator[](int index) const { return GetAt(index); }

    void Append(LPCTSTR text);
    void Assign(LPCTSTR text, int length = -1);
    CStdString& operator=(LPCTSTR text);
    CStdString& operator=(wchar_t ch);
    CStdString& operator+=(LPCTSTR text);
    CStdString& operator+=(const CStdString& text);
    CStdString& operator+=(wchar_t ch);
    CStdString operator+(LPCTSTR text) const;
    CStdString operator+(const CStdString& text) const;

    bool operator==(LPCTSTR text) const { return Compare(text) == 0; }
    bool operator!=(LPCTSTR text) const { return Compare(text) != 0; }
    bool operator==(const CStdString& text) const { return str_ == text.str_; }
    bool operator!=(const CStdString& text) const { return str_ != text.str_; }
    bool operator<(const CStdString& text) const { return str_ < text.str_; }
    int Compare(LPCTSTR text) const;
    int CompareNoCase(LPCTSTR text) const;

    void MakeUpper();
    void MakeLower();
    CStdString Left(int length) const;
    CStdString Mid(int pos, int length = -1) const;
    CStdString Right(int length) const;
    int Find(wchar_t ch, int pos = 0) const;
    int Find(LPCTSTR text, int pos = 0) const;
    int ReverseFind(wchar_t ch) const;
    int Replace(LPCTSTR from, LPCTSTR to);

    // Windows printf dialect ("%s" is wide); the format must be the program's own.
    int Format(LPCTSTR format, ...);
    int SmallFormat(LPCTSTR format, ...);

private:
    std::wstring str_;
};

using CDuiString = CStdString;

inline CStdString operator+(LPCTSTR left, const CStdString& right) {
    return CStdString(left) + right;
}

// An array of untyped pointers, as some callers hold control lists.
class CStdPtrArray {
public:
    explicit CStdPtrArray(int preallocate = 0) { items_.reserve(preallocate); }
    void Empty() { items_.clear(); }
    bool IsEmpty() const { return items_.empty(); }
    int GetSize() const { return static_cast<int>(items_.size()); }
    bool Add(void* item) {
        items_.push_back(item);
        return true;
    }
    bool InsertAt(int index, void* item);
    bool Remove(int index);
    int Find(void* item) const;
    void* GetAt(int index) const;
    void* operator[](int index) const { return GetAt(index); }
    void** GetData() { return items_.data(); }

private:
    std::vector<void*> items_;
};

// Events a control receives (TEventUI::Type). The numbering keeps DuiLib's
// order: keyboard events, then mouse events, then the rest.
enum EVENTTYPE_UI {
    UIEVENT__FIRST = 1,
    UIEVENT__KEYBEGIN,
    UIEVENT_KEYDOWN,
    UIEVENT_KEYUP,
    UIEVENT_CHAR,
    UIEVENT_SYSKEY,
    UIEVENT__KEYEND,
    UIEVENT__MOUSEBEGIN,
    UIEVENT_MOUSEMOVE,
    UIEVENT_MOUSELEAVE,
    UIEVENT_MOUSEENTER,
    UIEVENT_MOUSEHOVER,
    UIEVENT_BUTTONDOWN,
    UIEVENT_BUTTONUP,
    UIEVENT_RBUTTONDOWN,
    UIEVENT_DBLCLICK,
    UIEVENT_CONTEXTMENU,
    UIEVENT_SCROLLWHEEL,
    UIEVENT__MOUSEEND,
    UIEVENT_KILLFOCUS,
    UIEVENT_SETFOCUS,
    UIEVENT_WINDOWSIZE,
    UIEVENT_SETCURSOR,
    UIEVENT_TIMER,
    UIEVENT_NOTIFY,
    UIEVENT_COMMAND,
    UIEVENT__LAST,
};

// Scroll-wheel directions carried in the low word of a UIEVENT_SCROLLWHEEL's wParam.
constexpr int SB_LINEUP = 0;
constexpr int SB_LINEDOWN = 1;

struct TEventUI {
    int Type = 0;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse{};
    TCHAR chKey = 0;
    WORD wKeyState = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

struct TNotifyUI {
    CDuiString sType;
    CDuiString sVirtualWnd;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse{};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Receives the notifications a paint manager sends.
class INotifyUI {
public:
    virtual void Notify(TNotifyUI& msg) = 0;

protected:
    ~INotifyUI() = default;
};

// Sees window messages before the controls do (pre-message filters) or
// alongside them (message filters). Setting `bHandled` stops the message.
class IMessageFilterUI {
public:
    virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;

protected:
    ~IMessageFilterUI() = default;
};

// Makes the controls of classes the builder does not know; null skips the element.
class IDialogBuilderCallback {
public:
    virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;

protected:
    ~IDialogBuilderCallback() = default;
};

// Either a layout file name / XML text or a numeric resource id.
class STRINGorID {
public:
    STRINGorID(LPCTSTR text) : m_lpstr(text) {}
    STRINGorID(UINT id) : m_lpstr(nullptr), m_id(id) {}
    LPCTSTR m_lpstr;
    UINT m_id = 0;
};

// Notification types the library itself sends.
#define DUI_MSGTYPE_WINDOWINIT (_T("windowinit"))
#define DUI_MSGTYPE_CLICK (_T("click"))
#define DUI_MSGTYPE_SELECTCHANGED (_T("selectchanged"))
#define DUI_MSGTYPE_ITEMSELECT (_T("itemselect"))
#define DUI_MSGTYPE_RETURN (_T("return"))
#define DUI_MSGTYPE_VALUECHANGED (_T("valuechanged"))
#define DUI_MSGTYPE_TIMER (_T("timer"))
#define DUI_MSGTYPE_TEXTCHANGED (_T("textchanged"))
#define DUI_MSGTYPE_SETFOCUS (_T("setfocus"))
#define DUI_MSGTYPE_KILLFOCUS (_T("killfocus"))
#define DUI_MSGTYPE_TABSELECT (_T("tabselect"))
#define DUI_MSGTYPE_SCROLL (_T("scroll"))

// Reads "l,t,r,b" (missing numbers are 0) and "cx,cy" attribute values.
RECT ParseRect(LPCTSTR value);
SIZE ParseSize(LPCTSTR value);
// Reads "#AARRGGBB", "#RRGGBB", "0x..." or decimal colour values.
DWORD ParseColor(LPCTSTR value);
bool ParseBool(LPCTSTR value);
int ParseInt(LPCTSTR value);

}  // namespace DuiLib
