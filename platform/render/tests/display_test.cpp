// Real windows under a private Xvfb: a window of the UI library appears, a
// click and typed keys sent through X (xdotool) reach its controls, and what
// the screen shows matches the offscreen render. Skipped when Xvfb or xdotool
// is missing. Each wait is bounded by a deadline; nothing sleeps.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/render/display_host.h"
#include "platform/render/offscreen.h"
#include "platform/render/tests/test_window.h"
#include "platform/render/tests/x_session.h"
#include "testing/uidriver/ui_driver.h"

using namespace DuiLib;
using namespace vt::render::testing;

namespace {

// Each test gets a real 240x120 popup, holding a button above an edit, placed at screen 40,30 and
// already shown; one private X server is started once and shared by the whole suite.
class DisplayTest : public ::testing::Test {
protected:
    // A missing tool or a failed start returns with started_ still false, which turns every test
    // into a skip in SetUp instead of a failure. The setting is put in the environment before
    // StartDisplay is called.
    static void SetUpTestSuite() {
        if (!OnPath("Xvfb") || !OnPath("xdotool"))
            return;
        xvfb_ = new vt::testing::PrivateDisplay("640x480x24");
        if (!xvfb_->Started())
            return;
        setenv("VT_REAL_WINDOWS", "1", 1);
        started_ = vt::render::StartDisplay();
    }
    // Also runs when the tools were missing; xvfb_ is then still null and the delete does nothing.
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }

    // The two 8x8 pictures are written before the layout that names them is parsed. The archive
    // name is emptied so an archive left set by another test does not apply.
    void SetUp() override {
        if (!started_)
            GTEST_SKIP() << "no Xvfb, xdotool or display";
        CPaintManagerUI::SetResourceZip(L"");
        WritePng(SkinDir() / "d_normal.png", 8, 8, 0xFF2060C0);
        WritePng(SkinDir() / "d_hot.png", 8, 8, 0xFF20C060);
        window_ = std::make_unique<LayoutWindow>(
            L"<Window size=\"240,120\"><VerticalLayout bkcolor=\"#FFF0E0C0\" inset=\"10,10,10,10\" "
            L"childpadding=\"10\"><Button name=\"go\" height=\"40\" normalimage=\"d_normal.png\" "
            L"hotimage=\"d_hot.png\" text=\"Go\"/><Edit name=\"entry\" height=\"30\" "
            L"bkcolor=\"#FFFFFFFF\"/></VerticalLayout></Window>",
            L"DisplayTestWindow");
        window_->Create(nullptr, L"display test", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
        // Only moves the window and keeps its size, so the screen places the tests compute are
        // fixed.
        SetWindowPos(window_->GetHWND(), nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        // Every test assumes the window is already on the screen, so SetUp fails here if no frame
        // was shown before the deadline.
        ASSERT_TRUE(PumpUntil([&] { return vt::render::DisplayFrames(window_->GetHWND()) > 0; }))
            << "the window never reached the screen";
    }
    // The real window is destroyed first. The pump, whose predicate holds at once, then lets the
    // loop handle what destruction queued while the window object still exists, and only after
    // that is the object freed.
    void TearDown() override {
        if (window_ && IsWindow(window_->GetHWND()))
            DestroyWindow(window_->GetHWND());
        if (started_)
            PumpUntil([] { return true; });
        window_.reset();
    }

    // Runs xdotool (asynchronously: the loop must keep turning meanwhile).
    static std::future<int> Xdotool(const std::string& args) {
        return std::async(std::launch::async,
                          [args] { return std::system(("xdotool " + args).c_str()); });
    }
    // Takes the centre of the control's client rectangle and turns it into screen coordinates. For
    // a button laid out at 10,10,230,50 the centre is 120,30, before the window's client origin is
    // added.
    POINT ScreenPoint(const wchar_t* control) {
        const RECT rc = vt::UiDriver(window_->Manager()).Find(control)->GetPos();
        POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        ClientToScreen(window_->GetHWND(), &pt);
        return pt;
    }

    // Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite, and null when Xvfb
    // or xdotool is missing.
    static inline vt::testing::PrivateDisplay* xvfb_ = nullptr;
    // True only when both tools were found, Xvfb started and StartDisplay reported success.
    static inline bool started_ = false;
    std::unique_ptr<LayoutWindow> window_;
};

// The click note is awaited first, while xdotool may still be running. The assertion on the future
// then makes sure get is only called once the future is ready, so get cannot block, and a nonzero
// exit from xdotool shows as a failure.
TEST_F(DisplayTest, ClickThroughXReachesTheButton) {
    const POINT pt = ScreenPoint(L"go");
    auto done = Xdotool("mousemove --sync " + std::to_string(pt.x) + " " + std::to_string(pt.y) +
                        " click 1");
    const auto clicked = [&] {
        return std::find(window_->notes.begin(), window_->notes.end(), L"click:go") !=
               window_->notes.end();
    };
    EXPECT_TRUE(PumpUntil(clicked));
    ASSERT_TRUE(PumpUntil(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(done.get(), 0);
}

TEST_F(DisplayTest, TypedKeysReachTheEdit) {
    const POINT pt = ScreenPoint(L"entry");
    // The single quotes keep the shell from acting on the exclamation mark.
    auto done = Xdotool("mousemove --sync " + std::to_string(pt.x) + " " + std::to_string(pt.y) +
                        " click 1 type --delay 1 'Ab1!'");
    CControlUI* edit = vt::UiDriver(window_->Manager()).Find(L"entry");
    EXPECT_TRUE(PumpUntil([&] { return edit->GetText() == L"Ab1!"; }))
        << vt::WideToUtf8String(edit->GetText().str());
    // The result is ignored. The wait only lets xdotool finish while the loop still turns, because
    // otherwise the future's destructor would wait for it with the loop stopped.
    PumpUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
}

TEST_F(DisplayTest, AMoveFromAnotherThreadReachesTheRealWindow) {
    HWND hwnd = window_->GetHWND();
    // The mover blocks until this thread's loop answers its sent messages.
    std::thread mover(
        [hwnd] { SetWindowPos(hwnd, nullptr, 150, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER); });
    // Finds the GTK toplevel with the title given in SetUp and checks that it now sits at 150,90.
    // If several carry that title, the last one listed decides. g_list_free frees only the list,
    // not the windows.
    auto placed = [] {
        bool found = false;
        GList* windows = gtk_window_list_toplevels();
        for (GList* it = windows; it; it = it->next) {
            GtkWindow* w = GTK_WINDOW(it->data);
            if (g_strcmp0(gtk_window_get_title(w), "display test") != 0)
                continue;
            int x = 0, y = 0;
            gtk_window_get_position(w, &x, &y);
            found = x == 150 && y == 90;
        }
        g_list_free(windows);
        return found;
    };
    EXPECT_TRUE(PumpUntil(placed));
    // The join comes after the pump. Joining first would wait for a mover that is itself waiting
    // on this thread's loop.
    mover.join();
}

TEST_F(DisplayTest, ScreenMatchesTheOffscreenRender) {
    HWND hwnd = window_->GetHWND();
    // Paint whatever is pending, then read the screen.
    PumpUntil([] {
        MSG msg;
        return !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    });
    // A round trip to the X server makes sure every drawing request has been handled. GLib's own
    // pending events are then drained before the pixels are read back.
    gdk_display_sync(gdk_display_get_default());
    PumpUntil([] { return !g_main_context_pending(nullptr); });
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    // The client rectangle starts at 0,0, so its right and bottom edges are its width and height.
    // The area is read from the root window at the client origin, which is what the server shows
    // there.
    GdkPixbuf* screen = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), origin.x,
                                                   origin.y, client.right, client.bottom);
    ASSERT_NE(screen, nullptr);
    cairo_surface_t* offscreen = vt::RenderWindowToSurface(hwnd);
    ASSERT_NE(offscreen, nullptr);
    // A row may be longer than width times channels, so pixels are found through the row stride.
    // The channel count is 3 or 4, and only the first three bytes are read.
    const int channels = gdk_pixbuf_get_n_channels(screen);
    const int stride = gdk_pixbuf_get_rowstride(screen);
    const guchar* pixels = gdk_pixbuf_read_pixels(screen);
    // Background, button image and edit, away from the text.
    const POINT probes[] = {{3, 3}, {120, 5}, {15, 15}, {220, 45}, {15, 90}, {200, 95}};
    for (POINT p : probes) {
        const guchar* px = pixels + p.y * stride + p.x * channels;
        // Both sides are compared as opaque RGB. Screen bytes 20,60,C0 become 0xFF2060C0, and the
        // offscreen value has its alpha forced to FF as well.
        const uint32_t seen = 0xFF000000u | (px[0] << 16) | (px[1] << 8) | px[2];
        EXPECT_EQ(seen, PixelAt(offscreen, p.x, p.y) | 0xFF000000u) << p.x << "," << p.y;
    }
    cairo_surface_destroy(offscreen);
    g_object_unref(screen);
}

}  // namespace
