// A window class written the way a DuiLib-style library writes one: the object
// pointer travels in CREATESTRUCTW, lives in GWLP_USERDATA, the final message
// deletes the object, and a modal loop disables the owner while it runs.
#include <gtest/gtest.h>

#include <vector>

#include "platform/user/user.h"

namespace {

// Ordered log of lifecycle events from the object windows, cleared at the start of each test.
std::vector<std::wstring> g_events;

// Ties a C++ object to its window. this travels through lpCreateParams and is stored in
// GWLP_USERDATA at WM_NCCREATE, and OnFinalMessage runs after WM_NCDESTROY. The base version
// deletes the object there.
class WindowObject {
public:
    virtual ~WindowObject() { g_events.push_back(L"deleted"); }

    HWND Create(HWND parent, const wchar_t* title, DWORD style) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = &WindowObject::StaticProc;
        wc.lpszClassName = L"UIStyleWindow";
        RegisterClassExW(&wc);  // fails harmlessly once registered
        return CreateWindowExW(0, L"UIStyleWindow", title, style, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, nullptr, this);
    }

    // Runs a nested loop until the window is gone or WM_QUIT arrives. The owner stays disabled
    // meanwhile. Returns the wParam of the WM_CLOSE posted to this window, or 0.
    UINT ShowModal() {
        HWND owner = GetWindow(hwnd_, GW_OWNER);
        ShowWindow(hwnd_, SW_SHOWNORMAL);
        EnableWindow(owner, FALSE);
        UINT result = 0;
        MSG msg{};
        while (IsWindow(hwnd_) && GetMessageW(&msg, nullptr, 0, 0)) {
            // The owner is re-enabled before WM_CLOSE is dispatched and destroys the window, so
            // focus can go back to the owner.
            if (msg.message == WM_CLOSE && msg.hwnd == hwnd_) {
                result = static_cast<UINT>(msg.wParam);
                EnableWindow(owner, TRUE);
                SetFocus(owner);
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            // WM_QUIT is reposted after the loop so that an outer loop also stops.
            if (msg.message == WM_QUIT)
                break;
        }
        // These also cover loop exits that never passed through WM_CLOSE.
        EnableWindow(owner, TRUE);
        SetFocus(owner);
        if (msg.message == WM_QUIT)
            PostQuitMessage(static_cast<int>(msg.wParam));
        return result;
    }

    HWND hwnd_ = nullptr;

protected:
    virtual void OnFinalMessage() { delete this; }
    virtual LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
        return DefWindowProcW(hwnd_, msg, wparam, lparam);
    }

private:
    static LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        WindowObject* self = nullptr;
        // Messages before WM_NCCREATE find no object and go to DefWindowProcW.
        if (msg == WM_NCCREATE) {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
            self = static_cast<WindowObject*>(cs->lpCreateParams);
            self->hwnd_ = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        } else {
            self = reinterpret_cast<WindowObject*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            // Default processing runs first. User data and hwnd_ are then cleared, so once
            // OnFinalMessage deletes the object, the window holds no pointer to it.
            if (msg == WM_NCDESTROY && self) {
                LRESULT r = DefWindowProcW(hwnd, msg, wparam, lparam);
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
                self->hwnd_ = nullptr;
                self->OnFinalMessage();
                return r;
            }
        }
        return self ? self->HandleMessage(msg, wparam, lparam)
                    : DefWindowProcW(hwnd, msg, wparam, lparam);
    }
};

// Like the lock window and the message box: the caller owns the object.
class Dialog : public WindowObject {
protected:
    // Logs instead of deleting: the creator deletes a Dialog after it is destroyed.
    void OnFinalMessage() override { g_events.push_back(L"final"); }
    LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) override {
        if (msg == WM_CREATE) {
            // Caption off, tool window, as the main and lock windows do while created.
            LONG style = GetWindowLongW(hwnd_, GWL_STYLE);
            SetWindowLongW(
                hwnd_, GWL_STYLE,
                (style & ~static_cast<LONG>(WS_CAPTION)) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
            g_events.push_back(L"create");
            return 0;
        }
        // Answering 0 makes the client area the whole window rectangle.
        if (msg == WM_NCCALCSIZE)
            return 0;
        if (msg == WM_USER + 1) {
            // The "close" button: the modal result rides on WM_CLOSE's wParam.
            g_events.push_back(IsWindowEnabled(GetWindow(hwnd_, GW_OWNER)) ? L"owner enabled"
                                                                           : L"owner disabled");
            // ShowModal returns this wParam, 6.
            PostMessageW(hwnd_, WM_CLOSE, 6, 0);
            return 0;
        }
        return WindowObject::HandleMessage(msg, wparam, lparam);
    }
};

TEST(WindowClassTest, ObjectWindowWithModalDialogOverIt) {
    g_events.clear();
    auto* main = new WindowObject();
    HWND main_hwnd = main->Create(nullptr, L"DeskTop", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_TRUE(main_hwnd);
    EXPECT_EQ(main->hwnd_, main_hwnd);
    RECT r;
    GetWindowRect(main_hwnd, &r);
    EXPECT_GT(r.right - r.left, 0);  // a default size for an overlapped window

    auto* dialog = new Dialog();
    HWND dialog_hwnd = dialog->Create(main_hwnd, L"锁定", 0x96C80000);
    ASSERT_TRUE(dialog_hwnd);
    EXPECT_EQ(GetWindow(dialog_hwnd, GW_OWNER), main_hwnd);
    EXPECT_EQ(GetParent(dialog_hwnd), main_hwnd);  // a popup's parent is its owner
    EXPECT_FALSE(GetWindowLongW(dialog_hwnd, GWL_STYLE) & WS_CAPTION);
    GetClientRect(dialog_hwnd, &r);
    RECT w;
    GetWindowRect(dialog_hwnd, &w);
    EXPECT_EQ(r.right, w.right - w.left);  // no frame: WM_NCCALCSIZE answered 0

    PostMessageW(dialog_hwnd, WM_USER + 1, 0, 0);
    // The message was posted before the loop started, so it is handled while the owner is
    // disabled. ShowModal returns after the close has destroyed the dialog and logged "final".
    EXPECT_EQ(dialog->ShowModal(), 6u);
    delete dialog;
    EXPECT_FALSE(IsWindow(dialog_hwnd));
    EXPECT_TRUE(IsWindowEnabled(main_hwnd));
    EXPECT_EQ(GetFocus(), main_hwnd);
    std::vector<std::wstring> expected{L"create", L"owner disabled", L"final", L"deleted"};
    EXPECT_EQ(g_events, expected);

    // Main's OnFinalMessage deletes main, which adds a fifth "deleted".
    DestroyWindow(main_hwnd);
    EXPECT_EQ(g_events.size(), 5u);
    EXPECT_EQ(g_events.back(), L"deleted");
}

TEST(WindowClassTest, DestroyingTheOwnerDestroysOwnedWindowsFirst) {
    g_events.clear();
    auto* main = new WindowObject();
    HWND main_hwnd = main->Create(nullptr, L"owner", WS_POPUP);
    auto* owned = new Dialog();
    HWND owned_hwnd = owned->Create(main_hwnd, L"owned", WS_POPUP);
    ASSERT_TRUE(owned_hwnd);
    // The owned dialog is destroyed first, so its "final" precedes main's "deleted". The Dialog
    // object itself survives and is deleted by hand.
    DestroyWindow(main_hwnd);
    EXPECT_FALSE(IsWindow(owned_hwnd));
    std::vector<std::wstring> expected{L"create", L"final", L"deleted"};
    EXPECT_EQ(g_events, expected);
    delete owned;
}

}  // namespace
