// Menus, message boxes, the screen and input state, regions.
#include <gtest/gtest.h>

#include <memory>

#include "platform/proc/clock.h"
#include "platform/user/tests/test_window.h"
#include "platform/user/user.h"

namespace {

using vt::MenuItemSpec;

// Registers a menu resource and loads it, then calls TrackPopupMenu three ways: with no chooser,
// with a chooser under default flags, and with TPM_RETURNCMD. Each time it checks what is posted
// or returned.
TEST(MenuTest, LoadedTrayMenuIsPickedByTheChooserAndPostsItsCommand) {
    // Resource 102 holds one popup with four children: three commands and a separator. The
    // separator counts as an item, so the popup reports 4, and index 3 is the last command, 32775.
    vt::RegisterMenuResource(102, {MenuItemSpec{0,
                                                L"tray",
                                                MF_POPUP,
                                                {MenuItemSpec{32786, L"检查更新", 0, {}},
                                                 MenuItemSpec{32784, L"进入Vantor", 0, {}},
                                                 MenuItemSpec{0, L"", MF_SEPARATOR, {}},
                                                 MenuItemSpec{32775, L"关闭", 0, {}}}}});
    HWND owner = vt::testing_support::MakeWindow(L"tray owner");
    // LoadMenuW with a null module looks up what RegisterMenuResource stored. An id that was never
    // registered, such as 999 at the end, yields null.
    HMENU loaded = LoadMenuW(nullptr, MAKEINTRESOURCEW(102));
    ASSERT_TRUE(loaded);
    HMENU popup = GetSubMenu(loaded, 0);
    ASSERT_TRUE(popup);
    EXPECT_EQ(GetMenuItemCount(popup), 4);
    EXPECT_EQ(GetMenuItemID(popup, 3), 32775u);
    // GetMenuStringW copies at most 16 wide characters, including the terminator. The expected
    // text has eight characters, so it fits.
    wchar_t text[16];
    GetMenuStringW(popup, 32784, text, 16, MF_BYCOMMAND);
    EXPECT_STREQ(text, L"进入Vantor");

    // Headless: nobody picks, nothing is posted.
    EXPECT_FALSE(TrackPopupMenu(popup, TPM_RIGHTBUTTON, 5, 6, 0, owner, nullptr));
    // The view of the last popup is recorded even when nothing was picked. It holds the four items
    // and the x, y passed to TrackPopupMenu.
    auto last = vt::LastPopupMenu();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->items.size(), 4u);
    EXPECT_EQ(last->at.x, 5);

    // The chooser receives the popup's view and returns a command id. items.back() selects 32775,
    // which TrackPopupMenu posts to owner as WM_COMMAND. The old chooser is kept so it can be
    // restored.
    auto previous =
        vt::SetPopupMenuChooser([](const vt::PopupMenuView& view) { return view.items.back().id; });
    ASSERT_TRUE(TrackPopupMenu(popup, TPM_RIGHTBUTTON, 0, 0, 0, owner, nullptr));
    MSG msg;
    // The chosen command arrives as a posted message, so it is read from the queue. The id sits in
    // the low word of wParam.
    ASSERT_TRUE(PeekMessageW(&msg, owner, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(LOWORD(msg.wParam), 32775);

    // A grayed item cannot be chosen; TPM_RETURNCMD gives the command instead of posting it.
    EnableMenuItem(popup, 32775, MF_BYCOMMAND | MF_GRAYED);
    // The chooser still answers 32775, which is now grayed, so nothing is chosen and the call
    // returns 0.
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 0);
    // An enabled id, 32786, comes back as the return value. With TPM_RETURNCMD nothing is posted,
    // as the Peek that follows confirms.
    vt::SetPopupMenuChooser([](const vt::PopupMenuView&) { return 32786u; });
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 32786);
    EXPECT_FALSE(PeekMessageW(&msg, owner, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    // Restores the earlier chooser so later tests again get the headless result, with nothing
    // picked.
    vt::SetPopupMenuChooser(previous);

    // Only the top-level handle is destroyed. The popup from GetSubMenu is not freed separately.
    EXPECT_TRUE(DestroyMenu(loaded));
    EXPECT_FALSE(IsMenu(popup));  // sub-menus go with their menu
    EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(999)), nullptr);
    DestroyWindow(owner);
}

// Without a hook, MessageBoxW answers with its type's default button. A hook replaces that answer
// and is handed the call's arguments.
TEST(MessageBoxTest, HookAnswersElseTheDefaultButton) {
    // The default is the first button, unless MB_DEFBUTTONn selects the nth. So
    // MB_YESNOCANCEL|MB_DEFBUTTON3 gives IDCANCEL, and MB_YESNO|MB_DEFBUTTON2 gives IDNO.
    struct Case {
        UINT type;
        int answer;
    } cases[] = {{MB_OK, IDOK},
                 {MB_YESNO | MB_ICONQUESTION, IDYES},
                 {MB_YESNO | MB_DEFBUTTON2, IDNO},
                 {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                 {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                 {MB_RETRYCANCEL, IDRETRY}};
    // Streaming c.type after the check names the failing case in gtest's output.
    for (auto& c : cases)
        EXPECT_EQ(MessageBoxW(nullptr, L"text", L"caption", c.type), c.answer) << c.type;

    vt::MessageBoxCall seen;
    // Whatever the hook returns becomes MessageBoxW's result, here IDNO for any type. seen is
    // captured by reference so the test can inspect the call afterwards.
    auto previous = vt::SetMessageBoxHook([&](const vt::MessageBoxCall& call) {
        seen = call;
        return IDNO;
    });
    // The type goes in as a raw number and is expected back unchanged in seen.type.
    EXPECT_EQ(MessageBoxW(nullptr, L"关闭应用商店才能进行登陆，是否关闭应用商店？", L"Bookling提示",
                          0x44),
              IDNO);
    EXPECT_EQ(seen.caption, L"Bookling提示");
    EXPECT_EQ(seen.type, 0x44u);
    vt::SetMessageBoxHook(previous);

    std::wstring fatal;
    // With a hook installed, FatalAppExitW hands the hook the text and returns, so the test goes
    // on.
    auto old_fatal = vt::SetFatalAppExitHook([&](const std::wstring& text) { fatal = text; });
    FatalAppExitW(0, L"wow! crash address = 0x00401000");
    EXPECT_EQ(fatal, L"wow! crash address = 0x00401000");
    vt::SetFatalAppExitHook(old_fatal);
    // With the previous handler restored, FatalAppExitW ends the process with kFatalAppExitStatus.
    // EXPECT_EXIT runs the statement in a separate death-test process, so this test survives.
    EXPECT_EXIT(FatalAppExitW(0, L"bye"), ::testing::ExitedWithCode(vt::kFatalAppExitStatus), "");
}

TEST(ScreenTest, MetricsMonitorCursorKeysAndIdleTime) {
    // Under the scoped virtual clock, ticks move only through Advance, so the last-input time can
    // be compared exactly with GetTickCount.
    vt::ScopedVirtualClock clock;
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1366);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), 1366);
    // 768 less 40 and 23 gives 705. The work-area bottom checked below is 728, which is 768 minus
    // 40.
    EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 768 - 40 - 23);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), &info));
    EXPECT_EQ(info.rcWork.bottom, 728);
    // x = 5000 lies past the 1366-pixel screen, so MONITOR_DEFAULTTONULL gives no monitor.
    EXPECT_EQ(MonitorFromPoint(POINT{5000, 5}, MONITOR_DEFAULTTONULL), nullptr);

    // SetCursorPosition moves the cursor without touching key state, and the left button starts
    // released.
    vt::SetCursorPosition(POINT{30, 40});
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 30);
    EXPECT_FALSE(GetKeyState(VK_LBUTTON) & 0x8000);
    LASTINPUTINFO input{};
    input.cbSize = sizeof input;
    // This read happens before the clock moves 5000 ticks. SetKeyDown then counts as input, so the
    // next read equals the current tick count.
    GetLastInputInfo(&input);
    clock->Advance(5000);
    vt::SetKeyDown(VK_LBUTTON, true);
    // GetKeyState and GetAsyncKeyState both report the pressed bit 0x8000 from the same state.
    EXPECT_TRUE(GetKeyState(VK_LBUTTON) & 0x8000);
    EXPECT_TRUE(GetAsyncKeyState(VK_LBUTTON) & 0x8000);
    LASTINPUTINFO after{};
    after.cbSize = sizeof after;
    GetLastInputInfo(&after);
    EXPECT_EQ(after.dwTime, GetTickCount());
    vt::SetKeyDown(VK_LBUTTON, false);
    EXPECT_FALSE(GetAsyncKeyState(VK_LBUTTON) & 0x8000);
}

TEST(RegionTest, WindowKeepsTheLastRegionItWasGiven) {
    HWND hwnd = vt::testing_support::MakeWindow(L"rounded");
    // The region spans 0..101 by 0..81 with 4 by 4 corners. WindowRegion reports its bounds and
    // corner size.
    SetWindowRgn(hwnd, CreateRoundRectRgn(0, 0, 101, 81, 4, 4), TRUE);
    auto region = vt::WindowRegion(hwnd);
    EXPECT_EQ(region.bounds.right, 101);
    EXPECT_EQ(region.ellipse_width, 4);
    // A null region clears the window's shape, so its bounds come back zeroed.
    SetWindowRgn(hwnd, nullptr, TRUE);
    EXPECT_EQ(vt::WindowRegion(hwnd).bounds.right, 0);
    DestroyWindow(hwnd);
}

// Regions are heap objects: in the sanitizer build a region freed twice, read after its
// free or never freed fails this test.
TEST(RegionTest, AWindowOwnsItsRegionAndFreesItOnce) {
    HWND hwnd = vt::testing_support::MakeWindow(L"rounded");
    HWND other = vt::testing_support::MakeWindow(L"other");
    // Until SetWindowRgn succeeds, the region is the test's to free.
    HRGN first = CreateRoundRectRgn(0, 0, 101, 81, 4, 4);
    ASSERT_EQ(SetWindowRgn(hwnd, first, TRUE), 1);
    // The window's now: its maker cannot free it, another window cannot take it.
    EXPECT_FALSE(DeleteObject(first));
    // A region another window already holds is refused with 0. Giving hwnd its own region again
    // returns 1 and keeps it.
    EXPECT_EQ(SetWindowRgn(other, first, TRUE), 0);
    EXPECT_EQ(SetWindowRgn(hwnd, first, TRUE), 1);
    EXPECT_EQ(vt::WindowRegion(hwnd).ellipse_width, 4);
    // other has never been given a region, so its view reports a zero corner.
    EXPECT_EQ(vt::WindowRegion(other).ellipse_width, 0);

    // A new region frees the one the window had; a zero corner leaves it as it is.
    vt::SetRoundRegion(hwnd, RECT{0, 0, 50, 40}, SIZE{6, 6});
    vt::RoundWindowCorners(hwnd, SIZE{0, 0});
    auto region = vt::WindowRegion(hwnd);
    // SetRoundRegion's rectangle of 50 by 40 becomes bounds of 51 and 41, one past the right and
    // bottom edges.
    EXPECT_EQ(region.bounds.right, 51);
    EXPECT_EQ(region.bounds.bottom, 41);
    EXPECT_EQ(region.ellipse_width, 6);
    // A nonzero corner size builds the region from the window rectangle, with right at width + 1.
    vt::RoundWindowCorners(other, SIZE{8, 8});
    RECT rect{};
    GetWindowRect(other, &rect);
    EXPECT_EQ(vt::WindowRegion(other).bounds.right, rect.right - rect.left + 1);
    DestroyWindow(hwnd);  // each frees its last region
    DestroyWindow(other);

    // A region no window took is its maker's to free, once.
    HRGN loose = CreateRectRgn(0, 0, 1, 1);
    // The first DeleteObject frees the loose region. A second call on the same handle fails.
    EXPECT_TRUE(DeleteObject(loose));
    EXPECT_FALSE(DeleteObject(loose));
}

}  // namespace

namespace {

TEST(RectTest, WindowsRectangleRules) {
    // empty has left equal to right, so it has no area even though its height is 5.
    RECT a{0, 0, 10, 10}, b{5, 5, 20, 20}, empty{3, 3, 3, 8}, out{};
    EXPECT_TRUE(IntersectRect(&out, &a, &b));
    // EqualRect needs a pointer, and the heap copy only supplies one.
    EXPECT_TRUE(EqualRect(&out, std::make_unique<RECT>(RECT{5, 5, 10, 10}).get()));
    // Intersecting with an empty rectangle returns FALSE and leaves out empty.
    EXPECT_FALSE(IntersectRect(&out, &a, &empty));
    EXPECT_TRUE(IsRectEmpty(&out));
    // An empty operand adds nothing to a union, so the result is a itself, with right 10.
    EXPECT_TRUE(UnionRect(&out, &a, &empty));
    EXPECT_EQ(out.right, 10);
    UnionRect(&out, &a, &b);
    EXPECT_EQ(out.bottom, 20);
    EXPECT_TRUE(PtInRect(&a, POINT{0, 9}));
    EXPECT_FALSE(PtInRect(&a, POINT{10, 5}));  // right edge is outside
    // Offsetting by (2,3) gives {2,3,12,13}, and inflating by 1 gives {1,2,13,14}: left 1, bottom
    // 14.
    OffsetRect(&a, 2, 3);
    InflateRect(&a, 1, 1);
    EXPECT_EQ(a.left, 1);
    EXPECT_EQ(a.bottom, 14);
}

TEST(RectTest, WindowFromPointFindsTheDeepestVisibleChild) {
    HWND top = CreateWindowExW(0, vt::testing_support::TestClass(), L"top", WS_POPUP | WS_VISIBLE,
                               100, 100, 200, 200, nullptr, nullptr, nullptr, nullptr);
    HWND child =
        CreateWindowExW(0, vt::testing_support::TestClass(), L"child", WS_CHILD | WS_VISIBLE, 10,
                        10, 50, 50, top, reinterpret_cast<HMENU>(7), nullptr, nullptr);
    // top covers screen 100..300. The child sits at 110..160, so (115,115) hits both and the
    // deeper child wins, while (180,180) misses the child.
    EXPECT_EQ(WindowFromPoint(POINT{115, 115}), child);
    EXPECT_EQ(WindowFromPoint(POINT{180, 180}), top);
    EXPECT_EQ(GetDlgCtrlID(child), 7);
    RECT r;
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 110);
    // A hidden child is skipped, so the same point now falls to top.
    ShowWindow(child, SW_HIDE);
    EXPECT_EQ(WindowFromPoint(POINT{115, 115}), top);
    // Destroying top also destroys its child.
    DestroyWindow(top);
}

}  // namespace

namespace {

TEST(UserMiscTest, CharacterWalkAndCaseMapping) {
    wchar_t text[] = L"aÄz";
    EXPECT_EQ(CharNextW(text), text + 1);
    // The string has three characters, so text + 3 is the terminator.
    EXPECT_EQ(CharNextW(text + 3), text + 3);  // stays on the terminator
    // Stepping back from the start of the string returns the start itself.
    EXPECT_EQ(CharPrevW(text, text), text);
    CharUpperW(text);
    EXPECT_STREQ(text, L"AÄZ");
    // A "pointer" whose high bits are zero is treated as one character. The lowered character
    // comes back in the pointer's place.
    auto lowered = CharLowerW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(L'Q')));
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(lowered), static_cast<ULONG_PTR>(L'q'));
}

}  // namespace

namespace {

TEST(InputTest, MouseAndKeyMessagesCarryTheStateTheyLeave) {
    // Only the log is cleared, so handlers set by earlier tests survive. The filter below keeps
    // this window's input messages.
    vt::testing_support::Recorder::Get().ClearSeen();
    HWND hwnd =
        CreateWindowExW(0, vt::testing_support::TestClass(), L"input", WS_POPUP | WS_VISIBLE, 50,
                        60, 300, 200, nullptr, nullptr, nullptr, nullptr);
    // SendMouse takes client coordinates: 10,20 inside a popup at 50,60 puts the cursor at 60,80.
    // The button state it leaves is visible at once.
    vt::SendMouse(hwnd, WM_LBUTTONDOWN, POINT{10, 20});
    EXPECT_TRUE(GetAsyncKeyState(VK_LBUTTON) & 0x8000);
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 60);
    EXPECT_EQ(cursor.y, 80);
    vt::SendMouse(hwnd, WM_MOUSEMOVE, POINT{15, 25});
    vt::SendMouse(hwnd, WM_LBUTTONUP, POINT{15, 25});
    vt::SendMouse(hwnd, WM_MOUSEWHEEL, POINT{1, 1}, -120);
    vt::SendKey(hwnd, WM_SYSKEYDOWN, VK_F4);
    vt::SendKey(hwnd, WM_SYSKEYUP, VK_F4);

    std::vector<vt::testing_support::Seen> input;
    for (auto& s : vt::testing_support::Recorder::Get().Seen_()) {
        if (s.hwnd == hwnd &&
            (s.msg == WM_LBUTTONDOWN || s.msg == WM_MOUSEMOVE || s.msg == WM_LBUTTONUP ||
             s.msg == WM_MOUSEWHEEL || s.msg == WM_SYSKEYDOWN || s.msg == WM_SYSKEYUP))
            input.push_back(s);
    }
    ASSERT_EQ(input.size(), 6u);
    // The down state is set before delivery, so WM_LBUTTONDOWN and the move after it carry
    // MK_LBUTTON. After WM_LBUTTONUP the flag is gone.
    EXPECT_EQ(input[0].wparam, MK_LBUTTON);
    EXPECT_EQ(input[0].lparam, MAKELPARAM(10, 20));
    EXPECT_EQ(input[1].wparam, MK_LBUTTON);  // dragging
    EXPECT_EQ(input[2].wparam, 0u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(input[3].wparam), -120);
    // The wheel point 1,1 on a window at x = 50 becomes screen x = 51.
    EXPECT_EQ(GET_X_LPARAM(input[3].lparam), 51);  // the wheel reports screen coordinates
    // Bit 29 is the context code, set on system keys when Alt is held. Bit 31 is the transition
    // state, set on key release.
    EXPECT_TRUE(input[4].lparam & (1 << 29));
    EXPECT_TRUE(input[5].lparam & (LPARAM{1} << 31));
    DestroyWindow(hwnd);  // the Alt+F4 close was posted, not yet run
}

TEST(InputTest, TranslateMessageMakesCharactersOfKeys) {
    HWND hwnd = vt::testing_support::MakeWindow(L"typing");
    MSG msg;
    // Drains anything already queued so that only the posted keys are translated.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    std::wstring typed;
    // Without Shift, the letter keys give lower-case characters. VK_RETURN gives '\r', and VK_LEFT
    // gives no character.
    for (int vk : {int{'H'}, int{'I'}, int{'7'}, VK_RETURN, VK_LEFT}) {
        vt::PostKey(hwnd, WM_KEYDOWN, vk);
        vt::PostKey(hwnd, WM_KEYUP, vk);
    }
    while (PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE)) {
        // TranslateMessage posts a WM_CHAR behind each key-down. The loop runs until the queue is
        // empty, so it collects those too.
        TranslateMessage(&msg);
        if (msg.message == WM_CHAR)
            typed.push_back(static_cast<wchar_t>(msg.wParam));
    }
    EXPECT_EQ(typed, L"hi7\r");
    DestroyWindow(hwnd);
}

}  // namespace
