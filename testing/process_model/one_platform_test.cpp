// One platform per process: a host loads two component libraries that each make a window and
// a timer, read the clock and set the last error. Both windows reach the X screen over the
// host's window, their timers run on the host's thread from the host's loop, the clock the
// host sets is the clock the libraries read, a last error set in a library is the one the host
// reads, and each library finds the other's window. A library that carried a platform of its
// own fails each of these. Real windows on a private Xvfb; skipped without Xvfb.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/last_error.h"
#include "platform/core/module.h"
#include "platform/core/sysinfo.h"
#include "platform/core/text.h"
#include "platform/proc/clock.h"
#include "platform/render/display_host.h"
#include "platform/user/message.h"
#include "platform/user/window.h"
#include "testing/display/private_display.h"
#include "testing/uidriver/layout_host.h"

namespace {

using vt::testing::PrivateDisplay;

constexpr unsigned kHostColour = 0x2040A0;
constexpr unsigned kColourA = 0xC03020;
constexpr unsigned kColourB = 0x20C040;

// The calls a probe library exports.
struct Probe {
    HMODULE module = nullptr;
    HWND (*createWindow)(HWND, int, int, int, int, DWORD) = nullptr;
    int (*timerTicks)() = nullptr;
    DWORD (*timerThread)() = nullptr;
    unsigned long long (*tickCount)() = nullptr;
    void (*setLastError)(DWORD) = nullptr;
    HWND (*findWindow)(const wchar_t*) = nullptr;

    bool Load(const char* path) {
        module = LoadLibraryW(vt::Utf8ToWideString(path).c_str());
        if (module == nullptr)
            return false;
        Bind(createWindow, "ProbeCreateWindow");
        Bind(timerTicks, "ProbeTimerTicks");
        Bind(timerThread, "ProbeTimerThread");
        Bind(tickCount, "ProbeTickCount");
        Bind(setLastError, "ProbeSetLastError");
        Bind(findWindow, "ProbeFindWindow");
        return createWindow && timerTicks && timerThread && tickCount && setLastError &&
               findWindow;
    }
    template <typename F>
    void Bind(F& f, const char* name) {
        f = reinterpret_cast<F>(GetProcAddress(module, name));
    }
};

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.right > inner.left && inner.left >= outer.left && inner.top >= outer.top &&
           inner.right <= outer.right && inner.bottom <= outer.bottom;
}

TEST(OnePlatform, TwoComponentLibrariesShareTheHostsWindowsLoopClockAndLastError) {
    PrivateDisplay display("800x600x24");
    if (display.Missing())
        GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(display.Started()) << "Xvfb is installed but did not come up";
    setenv("VT_REAL_WINDOWS", "1", 1);
    ASSERT_TRUE(vt::render::StartDisplay());
    vt::ScopedVirtualClock clock;

    vt::LayoutHost host(L"OnePlatformHost",
                        L"<Window size=\"400,300\"><VerticalLayout bkcolor=\"#FF2040A0\"/></Window>");
    ASSERT_NE(host.Create(nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 100, 100, 400, 300), nullptr);

    Probe a, b;
    ASSERT_TRUE(a.Load(PROBE_BLOCK_A)) << PROBE_BLOCK_A;
    ASSERT_TRUE(b.Load(PROBE_BLOCK_B)) << PROBE_BLOCK_B;
    ASSERT_NE(a.createWindow(host.GetHWND(), 120, 120, 100, 80, 0xFF000000 | kColourA), nullptr);
    ASSERT_NE(b.createWindow(host.GetHWND(), 300, 120, 100, 80, 0xFF000000 | kColourB), nullptr);

    // Both libraries' windows show on the X screen, over the host's window.
    RECT hostOnScreen{}, aOnScreen{}, bOnScreen{};
    EXPECT_TRUE(PrivateDisplay::PumpUntil([&] {
        hostOnScreen = PrivateDisplay::ScreenRectOfColour(kHostColour);
        aOnScreen = PrivateDisplay::ScreenRectOfColour(kColourA);
        bOnScreen = PrivateDisplay::ScreenRectOfColour(kColourB);
        return Inside(aOnScreen, hostOnScreen) && Inside(bOnScreen, hostOnScreen);
    })) << "host " << hostOnScreen.left << "," << hostOnScreen.top << " a " << aOnScreen.left
        << "," << aOnScreen.top << " b " << bOnScreen.left << "," << bOnScreen.top;

    // The libraries' timers run on the host's clock, from the host's loop, on its thread: each
    // step of the host's clock past their period gives each one tick more.
    for (int step = 1; step <= 3; ++step) {
        const int beforeA = a.timerTicks(), beforeB = b.timerTicks();
        clock->Advance(100);
        EXPECT_TRUE(PrivateDisplay::PumpUntil(
            [&] { return a.timerTicks() > beforeA && b.timerTicks() > beforeB; }))
            << "step " << step << ": " << a.timerTicks() << " and " << b.timerTicks() << " ticks";
    }
    EXPECT_EQ(a.timerThread(), GetCurrentThreadId());
    EXPECT_EQ(b.timerThread(), GetCurrentThreadId());

    // The clock the host moves is the one the libraries read.
    clock->Advance(12345);
    EXPECT_EQ(a.tickCount(), GetTickCount64());
    EXPECT_EQ(b.tickCount(), GetTickCount64());

    // One last error: set in a library, read by the host.
    a.setLastError(1234);
    EXPECT_EQ(GetLastError(), 1234u);
    b.setLastError(4321);
    EXPECT_EQ(GetLastError(), 4321u);

    // One window layer: each library finds the other's window, as the host does.
    EXPECT_NE(a.findWindow(L"ProbeBlockB"), nullptr);
    EXPECT_NE(b.findWindow(L"ProbeBlockA"), nullptr);
    EXPECT_EQ(FindWindowW(L"ProbeBlockA", nullptr), b.findWindow(L"ProbeBlockA"));

    DestroyWindow(a.findWindow(L"ProbeBlockA"));
    DestroyWindow(b.findWindow(L"ProbeBlockB"));
    DestroyWindow(host.GetHWND());
    PrivateDisplay::PumpUntil([] { return true; }, 1);
}

}  // namespace
