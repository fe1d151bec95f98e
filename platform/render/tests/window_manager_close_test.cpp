// The window manager's close (its key binding, window menu or close button: WM_DELETE_WINDOW)
// reaching a window under a private Xvfb with openbox, asked of the window manager as a pager
// asks it (_NET_CLOSE_WINDOW). Skipped when Xvfb or openbox is missing. Each wait is bounded;
// nothing sleeps.
// clang-format off
#include <gtest/gtest.h>  // first: X's headers define None, which gtest uses as a name
// clang-format on
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/render/display_host.h"
#include "platform/render/tests/test_window.h"
#include "platform/render/tests/x_session.h"
#include "platform/render/x_property.h"
#include "testing/display/private_display.h"
#include "testing/display/x_screen.h"

using namespace vt::render::testing;

namespace {

// A window that notes F4 and the closing messages it gets. It swallows F4, as a full-screen
// shell swallows the system keys, and WM_CLOSE, so that it stays for the test to read.
class ClosingWindow : public LayoutWindow {
public:
    using LayoutWindow::LayoutWindow;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if ((msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) && wParam == VK_F4) {
            const bool alt = (lParam & (1 << 29)) != 0;
            heard.push_back(std::string(alt ? "Alt+" : "") + "F4" +
                            (msg == WM_SYSKEYDOWN ? " down" : " up"));
            return 0;
        }
        if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE)
            heard.push_back("SC_CLOSE");
        if (msg == WM_CLOSE) {
            heard.push_back("WM_CLOSE");
            return 0;
        }
        return LayoutWindow::HandleMessage(msg, wParam, lParam);
    }
    bool Ended() const {
        return std::any_of(heard.begin(), heard.end(), [](const std::string& h) {
            return h.ends_with("F4 up") || h == "WM_CLOSE";
        });
    }
    std::vector<std::string> heard;
};

// The X window of the top-level GTK window titled `title`; 0 when there is none.
Window XWindowTitled(const char* title) {
    Window found = 0;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next) {
        GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(it->data));
        if (w && g_strcmp0(gtk_window_get_title(GTK_WINDOW(it->data)), title) == 0)
            found = GDK_WINDOW_XID(w);
    }
    g_list_free(windows);
    return found;
}

// Whether the window manager lists `window` among its clients.
bool Managed(Display* dpy, Window window) {
    std::vector<long> clients;
    return vt::render::ReadLongs(dpy, DefaultRootWindow(dpy), "_NET_CLIENT_LIST", clients,
                                 XA_WINDOW) &&
           std::find(clients.begin(), clients.end(), static_cast<long>(window)) != clients.end();
}

class WindowManagerCloseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!OnPath("Xvfb") || !OnPath("openbox"))
            return;
        xvfb_ = new vt::testing::PrivateDisplay("800x600x24");
        if (!xvfb_->Started())
            return;
        wm_ = new vt::testing::WindowManager("openbox");
        setenv("VT_REAL_WINDOWS", "1", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        unsetenv("VT_SCREEN_SIZE");
        started_ = wm_->Started() && vt::render::StartDisplay();
    }
    static void TearDownTestSuite() {
        delete wm_;
        wm_ = nullptr;
        delete xvfb_;
        xvfb_ = nullptr;
    }
    void SetUp() override {
        if (!started_)
            GTEST_SKIP() << "no Xvfb, openbox or display";
    }

    static inline vt::testing::PrivateDisplay* xvfb_ = nullptr;
    static inline vt::testing::WindowManager* wm_ = nullptr;
    static inline bool started_ = false;
};

// A window with a caption and a system menu is closed as by its close box (the window manager
// draws it); any other window gets Alt+F4, which a window that swallows it (the desk, full
// screen without a caption) never turns into a close.
TEST_F(WindowManagerCloseTest, ReachesTheWindowAsItsOwnWayToClose) {
    struct Case {
        const char* title;
        DWORD style;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"no caption", WS_POPUP | WS_VISIBLE, {"Alt+F4 down", "Alt+F4 up"}},
        {"caption", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {"SC_CLOSE", "WM_CLOSE"}},
    };
    Display* dpy = XOpenDisplay(xvfb_->Name().c_str());
    ASSERT_NE(dpy, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ClosingWindow window(
            L"<Window size=\"200,100\"><VerticalLayout bkcolor=\"#FFF0E0C0\"/></Window>",
            L"ClosingWindow");
        window.Create(nullptr, vt::Utf8ToWideString(c.title).c_str(), c.style, 0, 40, 40, 200, 100);
        // The UI library takes the caption off the windows it lays out; put back what is asked.
        SetWindowLongPtrW(window.GetHWND(), GWL_STYLE, static_cast<LONG_PTR>(c.style));
        ASSERT_TRUE(PumpUntil([&] { return vt::render::DisplayFrames(window.GetHWND()) > 0; }));
        Window x = 0;
        ASSERT_TRUE(PumpUntil([&] { return (x = XWindowTitled(c.title)) && Managed(dpy, x); }))
            << "the window manager never took the window";
        vt::testing::AskWindowManagerToClose(x, xvfb_->Name());
        EXPECT_TRUE(PumpUntil([&] { return window.Ended(); })) << "nothing reached the window";
        EXPECT_EQ(window.heard, c.heard);
        EXPECT_TRUE(IsWindow(window.GetHWND()));
        DestroyWindow(window.GetHWND());
    }
    XCloseDisplay(dpy);
}

}  // namespace
