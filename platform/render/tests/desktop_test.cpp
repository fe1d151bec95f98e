// The desktop under a private Xvfb with a window manager (openbox): the screen
// and the work area a panel leaves, the pointer and the idle time, message
// boxes as windows, tray icons on a tray host, and windows with transparency
// without a compositor. Skipped when Xvfb, openbox or xdotool is missing. Each
// wait is bounded; nothing sleeps.
// clang-format off
#include <gtest/gtest.h>  // first: X's headers define None, which gtest uses as a name
// clang-format on
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/proc/clock.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"
#include "platform/render/display_host.h"
#include "platform/render/message_box_window.h"
#include "platform/render/tests/test_window.h"
#include "platform/render/tests/x_session.h"
#include "platform/render/tray_icons.h"
#include "platform/user/message_box.h"
#include "platform/user/menu.h"
#include "platform/user/screen.h"
#include "platform/user/shell_tray.h"
#include "platform/user/window.h"
#include "testing/display/x_screen.h"

using namespace DuiLib;
using namespace vt::render::testing;

namespace {

bool ToolsThere() {
    return OnPath("Xvfb") && OnPath("openbox") && OnPath("xdotool");
}

// A window that counts the display changes it hears.
class ListeningWindow : public LayoutWindow {
public:
    using LayoutWindow::LayoutWindow;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_DISPLAYCHANGE) {
            ++display_changes;
            last_size = lParam;
        }
        return LayoutWindow::HandleMessage(msg, wParam, lParam);
    }
    int display_changes = 0;
    LPARAM last_size = 0;
};

const wchar_t* const kPlainLayout =
    L"<Window size=\"200,100\"><VerticalLayout bkcolor=\"#FFF0E0C0\"/></Window>";

// A dock along the bottom of the screen reserving `height` pixels, as a
// desktop's panel does.
GtkWidget* ShowPanel(int screen_width, int screen_height, int height) {
    GtkWidget* panel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_type_hint(GTK_WINDOW(panel), GDK_WINDOW_TYPE_HINT_DOCK);
    gtk_window_set_default_size(GTK_WINDOW(panel), screen_width, height);
    gtk_window_move(GTK_WINDOW(panel), 0, screen_height - height);
    gtk_widget_realize(panel);
    GdkWindow* window = gtk_widget_get_window(panel);
    const long partial[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, screen_width - 1};
    gdk_property_change(window, gdk_atom_intern("_NET_WM_STRUT_PARTIAL", FALSE),
                        gdk_atom_intern("CARDINAL", FALSE), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(partial), 12);
    gdk_property_change(window, gdk_atom_intern("_NET_WM_STRUT", FALSE),
                        gdk_atom_intern("CARDINAL", FALSE), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(partial), 4);
    gtk_widget_show(panel);
    return panel;
}

// In a child process on `display`: what the window layer reports before and
// after a panel appears, as one line of numbers, and whether it sees a tray
// (none on this desktop).
std::string ProbeScreen(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("VT_REAL_WINDOWS", "1", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    unsetenv("VT_SCREEN_SIZE");
    if (!vt::render::StartDisplay())
        return "no display";
    RECT before{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &before, 0);
    ListeningWindow window(kPlainLayout, L"ScreenProbe");
    window.Create(nullptr, L"probe", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
    PumpUntil([&] { return vt::render::DisplayFrames(window.GetHWND()) > 0; });
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    ShowPanel(cx, cy, 30);
    PumpUntil([&] { return window.display_changes > 0; });
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(window.GetHWND(), MONITOR_DEFAULTTOPRIMARY), &info);
    char line[256];
    std::snprintf(line, sizeof line, "%d %d | %d %d %d %d | %d %d %d %d | %d %d %d | tray %d", cx,
                  cy, before.left, before.top, before.right, before.bottom, info.rcWork.left,
                  info.rcWork.top, info.rcWork.right, info.rcWork.bottom, window.display_changes > 0,
                  LOWORD(window.last_size), HIWORD(window.last_size), vt::TrayAvailable());
    return line;
}

std::string RunInChild(const std::function<std::string()>& probe) {
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string line = probe();
        ssize_t unused = write(fds[1], line.data(), line.size());
        (void)unused;
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buffer[256];
    pollfd wait{fds[0], POLLIN, 0};
    ssize_t n = 0;
    while (poll(&wait, 1, 30000) > 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    kill(pid, SIGKILL);  // bounded: a probe that hangs does not hang the test
    waitpid(pid, nullptr, 0);
    return out;
}

// Each in a process of its own (GTK opens one display per process).
TEST(DesktopScreenTest, ReportsThePrimaryMonitorAndTheWorkAreaAPanelLeaves) {
    if (!ToolsThere())
        GTEST_SKIP() << "no Xvfb, openbox or xdotool";
    struct Case {
        const char* size;
        const char* expected;
    };
    const Case cases[] = {
        {"1280x800", "1280 800 | 0 0 1280 800 | 0 0 1280 770 | 1 1280 800 | tray 0"},
        {"1920x1080", "1920 1080 | 0 0 1920 1080 | 0 0 1920 1050 | 1 1920 1080 | tray 0"},
    };
    for (const Case& c : cases) {
        vt::testing::PrivateDisplay xvfb((std::string(c.size) + "x24").c_str());
        ASSERT_TRUE(xvfb.Started()) << "Xvfb " << c.size;
        const std::string display = xvfb.Name();
        pid_t wm = StartOn(display, {"openbox", "--sm-disable"});
        EXPECT_TRUE(WaitForRoot(display, [](Display* d) {
            return RootHas(d, "_NET_SUPPORTING_WM_CHECK") && RootHas(d, "_NET_WORKAREA");
        })) << "openbox did not start";
        EXPECT_EQ(RunInChild([&] { return ProbeScreen(display); }), c.expected) << c.size;
        Stop(wm);
    }
}

// A small system tray for the tests, run in a process of its own: it owns the
// tray selection and embeds each icon that asks to dock (XEmbed, through
// GTK's socket). Never returns.
[[noreturn]] void RunTrayHost(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    if (!gtk_init_check(nullptr, nullptr))
        _exit(1);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DOCK);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 32);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show_all(window);
    Display* dpy = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(window));
    const Window owner = GDK_WINDOW_XID(gtk_widget_get_window(window));
    const Atom selection = XInternAtom(dpy, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(dpy, selection, owner, CurrentTime);
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = DefaultRootWindow(dpy);
    manager.xclient.message_type = XInternAtom(dpy, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(selection);
    manager.xclient.data.l[2] = static_cast<long>(owner);
    XSendEvent(dpy, DefaultRootWindow(dpy), False, StructureNotifyMask, &manager);
    XFlush(dpy);
    gdk_window_add_filter(
        nullptr,
        [](GdkXEvent* native, GdkEvent*, gpointer data) {
            auto* event = static_cast<XEvent*>(native);
            Display* d = event->xany.display;
            if (event->type == ClientMessage &&
                event->xclient.message_type == XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False) &&
                event->xclient.data.l[1] == 0) {  // a dock request
                GtkWidget* socket = gtk_socket_new();
                gtk_widget_set_size_request(socket, 24, 24);
                gtk_box_pack_start(GTK_BOX(data), socket, FALSE, FALSE, 0);
                gtk_widget_show(socket);
                gtk_socket_add_id(GTK_SOCKET(socket), static_cast<Window>(event->xclient.data.l[2]));
                return GDK_FILTER_REMOVE;
            }
            return GDK_FILTER_CONTINUE;
        },
        box);
    gtk_main();
    _exit(0);
}

// One display with a window manager and a tray for the rest.
class DesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!ToolsThere())
            return;
        xvfb_ = new vt::testing::PrivateDisplay("800x600x24");
        if (!xvfb_->Started())
            return;
        display_ = xvfb_->Name();
        wm_ = StartOn(display_, {"openbox", "--sm-disable"});
        if (!WaitForRoot(display_,
                         [](Display* d) { return RootHas(d, "_NET_SUPPORTING_WM_CHECK"); }))
            missing_ += "openbox did not come up; ";
        tray_ = fork();
        if (tray_ == 0)
            RunTrayHost(display_);
        if (!WaitForRoot(display_,
                         [](Display* d) { return SelectionOwned(d, "_NET_SYSTEM_TRAY_S0"); }))
            missing_ += "the tray host did not take the tray selection; ";
        setenv("VT_REAL_WINDOWS", "1", 1);
        unsetenv("VT_SCREEN_SIZE");
        unsetenv("VT_MESSAGEBOX_ANSWER");
        started_ = vt::render::StartDisplay();
    }
    static void TearDownTestSuite() {
        Stop(tray_);
        Stop(wm_);
        delete xvfb_;
        xvfb_ = nullptr;
    }
    void SetUp() override {
        if (!started_)
            GTEST_SKIP() << "no Xvfb, openbox, xdotool or display";
        ASSERT_EQ(missing_, "") << "the desktop is not complete";
    }

    // Runs a command (asynchronously: the loop must keep turning meanwhile).
    static std::future<int> Shell(const std::string& command) {
        return std::async(std::launch::async,
                          [command] { return std::system(command.c_str()); });
    }

    static inline vt::testing::PrivateDisplay* xvfb_ = nullptr;
    static inline pid_t wm_ = -1, tray_ = -1;
    static inline std::string display_;
    static inline bool started_ = false;
    static inline std::string missing_;  // what of the desktop did not come up
};

TEST_F(DesktopTest, AMessageBoxIsAWindowThatReturnsTheButtonPressed) {
    ListeningWindow owner(kPlainLayout, L"BoxOwner");
    owner.Create(nullptr, L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return vt::render::DisplayFrames(owner.GetHWND()) > 0; }));
    // A helper waits for the box on the screen and presses its second button
    // ("否"), the last of the row at the bottom right.
    auto clicker = std::async(std::launch::async, [] {
        if (std::system("timeout 20 xdotool search --sync --onlyvisible --name 'Box caption' >/dev/null") != 0)
            return std::string("the box never showed");
        HWND box = FindWindowW(vt::render::kMessageBoxClass, nullptr);
        RECT rc{};
        if (!box || !GetWindowRect(box, &rc))
            return std::string("the box is no window of the layer");
        if (GetWindow(box, GW_OWNER) == nullptr)
            return std::string("the box has no owner");
        const std::string at =
            std::to_string(rc.right - 12 - 42) + " " + std::to_string(rc.bottom - 25);
        return std::system(("xdotool mousemove --sync " + at + " click 1").c_str()) == 0
                   ? std::string()
                   : std::string("xdotool failed");
    });
    // The program's skin folder, which the windows it makes after the box are laid out from.
    const DuiLib::CDuiString folder = DuiLib::CPaintManagerUI::GetResourcePath();
    DuiLib::CPaintManagerUI::SetResourcePath(L"/program/skin/");
    const int pressed = MessageBoxW(owner.GetHWND(), L"Save the changes to the timetable?",
                                    L"Box caption", MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(DuiLib::CPaintManagerUI::GetResourcePath(), L"/program/skin/");
    DuiLib::CPaintManagerUI::SetResourcePath(folder);
    EXPECT_EQ(pressed, IDNO);
    EXPECT_EQ(clicker.get(), "");
    EXPECT_TRUE(IsWindowEnabled(owner.GetHWND())) << "the owner stays disabled";
    EXPECT_EQ(FindWindowW(vt::render::kMessageBoxClass, nullptr), nullptr);
    DestroyWindow(owner.GetHWND());
}

TEST_F(DesktopTest, TheTestHookStillAnswersOnADisplay) {
    auto previous = vt::SetMessageBoxHook([](const vt::MessageBoxCall&) { return IDRETRY; });
    EXPECT_EQ(MessageBoxW(nullptr, L"x", L"y", MB_RETRYCANCEL), IDRETRY);
    vt::SetMessageBoxHook(previous);
}

TEST_F(DesktopTest, PointerWindowUnderItAndIdleTimeComeFromTheXServer) {
    LayoutWindow window(kPlainLayout, L"PointerTarget");
    window.Create(nullptr, L"pointer target", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
    SetWindowPos(window.GetHWND(), nullptr, 400, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(PumpUntil([&] { return vt::render::DisplayFrames(window.GetHWND()) > 0; }));
    const DWORD before = GetTickCount();
    ASSERT_EQ(std::system("xdotool mousemove --sync 123 234"), 0);
    POINT at{};
    ASSERT_TRUE(GetCursorPos(&at));
    EXPECT_EQ(at.x, 123);
    EXPECT_EQ(at.y, 234);
    LASTINPUTINFO input{};
    input.cbSize = sizeof(input);
    ASSERT_TRUE(GetLastInputInfo(&input));
    EXPECT_GE(static_cast<int>(input.dwTime - before), -50) << "the move was input";
    // The window where X shows it; nothing of ours on the bare desktop.
    EXPECT_TRUE(PumpUntil([&] { return WindowFromPoint(POINT{450, 350}) == window.GetHWND(); }));
    EXPECT_EQ(WindowFromPoint(POINT{700, 500}), nullptr);
    // SetCursorPos moves the real pointer.
    SetCursorPos(410, 310);
    ASSERT_TRUE(GetCursorPos(&at));
    EXPECT_EQ(at.x, 410);
    EXPECT_EQ(at.y, 310);
    DestroyWindow(window.GetHWND());
}

// A window that notes its tray callbacks and menu commands.
class TrayOwner : public LayoutWindow {
public:
    static constexpr UINT kCallback = WM_USER + 900;
    using LayoutWindow::LayoutWindow;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == kCallback) {
            callbacks.push_back(static_cast<UINT>(lParam));
            if (lParam == WM_RBUTTONUP) {
                HMENU menu = CreatePopupMenu();
                AppendMenuW(menu, MF_STRING, 41, L"Open");
                AppendMenuW(menu, MF_STRING, 42, L"Quit");
                POINT at{};
                GetCursorPos(&at);
                TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, GetHWND(), nullptr);
                DestroyMenu(menu);
            }
            return 0;
        }
        if (msg == WM_COMMAND)
            commands.push_back(LOWORD(wParam));
        return LayoutWindow::HandleMessage(msg, wParam, lParam);
    }
    bool Heard(UINT message) const {
        return std::find(callbacks.begin(), callbacks.end(), message) != callbacks.end();
    }
    std::vector<UINT> callbacks;
    std::vector<UINT> commands;
};

TEST_F(DesktopTest, ATrayIconTakesClicksAndItsMenuAnswersTheOwner) {
    ASSERT_TRUE(vt::TrayAvailable());
    TrayOwner owner(kPlainLayout, L"TrayOwner");
    owner.Create(nullptr, L"tray owner", WS_POPUP, 0, 0, 0, 0, 0);  // hidden, as at a "/start"
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = owner.GetHWND();
    data.uID = 7;
    data.uFlags = NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = TrayOwner::kCallback;
    wcscpy(data.szTip, L"Bookling");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    RECT area{};
    ASSERT_TRUE(PumpUntil([&] { return vt::render::TrayIconArea(owner.GetHWND(), 7, area); }))
        << "the tray never embedded the icon";
    const std::string at = std::to_string((area.left + area.right) / 2) + " " +
                           std::to_string((area.top + area.bottom) / 2);
    auto left = Shell("xdotool mousemove --sync " + at + " click 1");
    EXPECT_TRUE(PumpUntil([&] { return owner.Heard(WM_LBUTTONDOWN) && owner.Heard(WM_LBUTTONUP); }))
        << "no left click reached the owner";
    left.wait();
    // A right click makes the owner show its menu; the second item is chosen
    // with the keyboard.
    auto right = std::async(std::launch::async, [] {
        if (std::system("xdotool click 3") != 0)
            return false;
        // The menu is up once it holds the keyboard.
        return WaitForRoot(display_, [](Display* d) {
                   const int grab = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync,
                                                  GrabModeAsync, CurrentTime);
                   if (grab == GrabSuccess)
                       XUngrabKeyboard(d, CurrentTime);
                   XSync(d, False);
                   return grab == AlreadyGrabbed;
               }) &&
               std::system("xdotool key Down Down Return") == 0;
    });
    EXPECT_TRUE(PumpUntil([&] { return !owner.commands.empty(); })) << "no menu choice arrived";
    right.wait();
    EXPECT_TRUE(owner.Heard(WM_RBUTTONUP));
    EXPECT_EQ(owner.commands, std::vector<UINT>{42});
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    DestroyWindow(owner.GetHWND());
}

// What a program does right after showing its window (adding its tray icon) waits for the
// window's first frame, in the order asked; with nothing shown it runs at once.
TEST_F(DesktopTest, WorkAfterTheFirstFramesWaitsForTheWindowJustShown) {
    LayoutWindow hidden(kPlainLayout, L"HiddenOwner");
    hidden.Create(nullptr, L"hidden", WS_POPUP, 0, 0, 0, 0, 0);
    bool ran = false;
    vt::render::AfterFirstFrames([&] { ran = true; });
    EXPECT_TRUE(ran) << "no window waits for a frame: the work runs at once";

    LayoutWindow shown(kPlainLayout, L"ShownOwner");
    shown.Create(nullptr, L"shown", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
    std::vector<int> seen;  // the window's frames when each piece of work ran
    for (int i = 0; i < 2; ++i)
        vt::render::AfterFirstFrames([&, i] {
            seen.push_back(i == 0 ? vt::render::DisplayFrames(shown.GetHWND()) : -1);
        });
    EXPECT_TRUE(seen.empty()) << "the work ran before the window's first frame";
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 2; }));
    EXPECT_GE(seen[0], 1);
    EXPECT_EQ(seen[1], -1) << "the second piece ran first";
    DestroyWindow(shown.GetHWND());
    DestroyWindow(hidden.GetHWND());
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2)
            return false;
    }
    return true;
}

// The title of the window the window manager calls active ("" when none).
std::string ActiveTitle(const std::string& display) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy)
        return "";
    std::vector<long> active;
    std::string title;
    char* name = nullptr;
    if (vt::render::ReadLongs(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", active,
                              XA_WINDOW) &&
        active[0] != 0 && XFetchName(dpy, static_cast<Window>(active[0]), &name) && name) {
        title = name;
        XFree(name);
    }
    XCloseDisplay(dpy);
    return title;
}

// What the X server holds for the test's windows, read on a connection of the test's own.
class XProbe {
public:
    explicit XProbe(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
    ~XProbe() {
        if (dpy_)
            XCloseDisplay(dpy_);
    }
    bool Open() const { return dpy_ != nullptr; }
    Display* dpy() const { return dpy_; }
    // The mapped window titled `title`; 0 when none is.
    static Window Titled(const std::string& title) {
        for (const auto& w : vt::testing::MappedWindows()) {
            if (w.title == title)
                return w.id;
        }
        return 0;
    }
    // The workspace the window manager has the window on (0xFFFFFFFF: every one), -1 unknown.
    long Desktop(Window w) const { return Long(w, "_NET_WM_DESKTOP"); }
    long CurrentDesktop() const { return Long(DefaultRootWindow(dpy_), "_NET_CURRENT_DESKTOP"); }
    bool Viewable(Window w) const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(dpy_, w, &attributes) && attributes.map_state == IsViewable;
    }
    bool Allows(Window w, const char* action) const {
        std::vector<long> actions;
        if (!vt::render::ReadLongs(dpy_, w, "_NET_WM_ALLOWED_ACTIONS", actions, XA_ATOM))
            return false;
        const long atom = static_cast<long>(XInternAtom(dpy_, action, False));
        return std::find(actions.begin(), actions.end(), atom) != actions.end();
    }

private:
    long Long(Window w, const char* name) const {
        std::vector<long> values;
        if (!vt::render::ReadLongs(dpy_, w, name, values))
            return -1;
        return static_cast<long>(static_cast<unsigned long>(values[0]) & 0xFFFFFFFFul);
    }
    Display* dpy_;
};

constexpr long kEveryWorkspace = 0xFFFFFFFFl;

TEST_F(DesktopTest, AnotherProgramsWindowIsBroughtForwardByItsProcessId) {
    if (!OnPath("xmessage"))
        GTEST_SKIP() << "no xmessage";
    // xmessage does not name its process on its window: the X server's record of it serves.
    pid_t first = StartOn(display_, {"xmessage", "-title", "first", "one"});
    pid_t second = StartOn(display_, {"xmessage", "-title", "second", "two"});
    EXPECT_TRUE(PumpUntil([&] { return vt::ActivateProcessWindow(static_cast<DWORD>(first)); }))
        << "the first program's window never showed";
    EXPECT_TRUE(PumpUntil([&] { return vt::ActivateProcessWindow(static_cast<DWORD>(second)); }));
    EXPECT_TRUE(PumpUntil([&] { return ActiveTitle(display_) == "second"; }));
    EXPECT_TRUE(vt::ActivateProcessWindow(static_cast<DWORD>(first)));
    EXPECT_TRUE(PumpUntil([&] { return ActiveTitle(display_) == "first"; }))
        << "active: " << ActiveTitle(display_);
    // On another workspace, it is brought to the current one.
    XProbe x(display_);
    ASSERT_TRUE(x.Open());
    const Window id = XProbe::Titled("first");
    Shell("xdotool set_desktop_for_window " + std::to_string(id) + " 1").get();
    ASSERT_TRUE(PumpUntil([&] { return x.Desktop(id) == 1; }));
    EXPECT_TRUE(vt::ActivateProcessWindow(static_cast<DWORD>(first)));
    EXPECT_TRUE(PumpUntil([&] {
        return x.CurrentDesktop() == 0 && x.Desktop(id) == 0 && x.Viewable(id) &&
               ActiveTitle(display_) == "first";
    })) << "on the workspace " << x.Desktop(id) << ", active: " << ActiveTitle(display_);
    EXPECT_FALSE(vt::ActivateProcessWindow(1)) << "a process without a window";
    Stop(first);
    Stop(second);
}

// A layout that covers the test's screen.
const wchar_t* const kDeskLayout =
    L"<Window size=\"800,600\"><VerticalLayout bkcolor=\"#FF204060\"/></Window>";

// A full-screen window that keeps its place in the z-order, as the desk does.
class KeepingWindow : public LayoutWindow {
public:
    using LayoutWindow::LayoutWindow;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_WINDOWPOSCHANGING) {
            reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOZORDER;
            return DefWindowProcW(m_hWnd, msg, wParam, lParam);
        }
        return LayoutWindow::HandleMessage(msg, wParam, lParam);
    }
};

// The titles of the test's windows among the window manager's clients, bottom to top (the
// tray host's dock is there too).
std::vector<std::string> Stacking() {
    std::vector<std::string> titles;
    for (const auto& w : vt::testing::MappedWindows()) {
        if (w.title == "desk" || w.title == "a" || w.title == "b")
            titles.push_back(w.title);
    }
    return titles;
}

std::string Describe(const std::vector<std::string>& titles) {
    std::string text;
    for (const auto& t : titles)
        text += " \"" + t + "\"";
    return text;
}

TEST_F(DesktopTest, TheWindowManagerStacksAsTheProgramAsksAndAWindowThatKeepsItsPlaceStaysBelow) {
    KeepingWindow desk(kDeskLayout, L"KeepingDesk");
    desk.Create(nullptr, L"desk", WS_POPUP | WS_VISIBLE, 0, 0, 0, 800, 600);
    ASSERT_TRUE(PumpUntil([&] { return vt::render::DisplayFrames(desk.GetHWND()) > 0; }));
    LayoutWindow a(kPlainLayout, L"StackA"), b(kPlainLayout, L"StackB");
    a.Create(nullptr, L"a", WS_POPUP | WS_VISIBLE, 0, 20, 20, 200, 100);
    b.Create(nullptr, L"b", WS_POPUP | WS_VISIBLE, 0, 300, 20, 200, 100);
    using Titles = std::vector<std::string>;
    ASSERT_TRUE(PumpUntil([&] { return Stacking() == Titles{"desk", "a", "b"}; }))
        << Describe(Stacking());
    // A click on the window that keeps its place gives it the keys and leaves it below.
    auto click = Shell("xdotool mousemove --sync 600 400 click 1");
    EXPECT_TRUE(PumpUntil([&] { return ActiveTitle(display_) == "desk"; }))
        << "active: " << ActiveTitle(display_);
    click.wait();
    EXPECT_EQ(Stacking(), (Titles{"desk", "a", "b"}));
    // The program's moves: to the top, to the bottom (of the windows above the desk), and the
    // foreground window with the keys.
    SetWindowPos(a.GetHWND(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(PumpUntil([&] { return Stacking() == Titles{"desk", "b", "a"}; }))
        << Describe(Stacking());
    SetWindowPos(a.GetHWND(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(PumpUntil([&] { return Stacking() == Titles{"desk", "a", "b"}; }))
        << Describe(Stacking());
    SetForegroundWindow(a.GetHWND());
    EXPECT_TRUE(PumpUntil([&] {
        return Stacking() == Titles{"desk", "b", "a"} && ActiveTitle(display_) == "a";
    })) << Describe(Stacking())
        << ", active: " << ActiveTitle(display_);
    SetForegroundWindow(desk.GetHWND());
    EXPECT_TRUE(PumpUntil([&] { return ActiveTitle(display_) == "desk"; }));
    EXPECT_EQ(Stacking(), (Titles{"desk", "b", "a"})) << "the desk rose";
    for (HWND w : {a.GetHWND(), b.GetHWND(), desk.GetHWND()})
        DestroyWindow(w);
}


TEST_F(DesktopTest, ADesksWindowsAndThoseOfItsProgramsStayOnEveryWorkspace) {
    if (!OnPath("xmessage"))
        GTEST_SKIP() << "no xmessage";
    XProbe x(display_);
    ASSERT_TRUE(x.Open());
    KeepingWindow desk(kDeskLayout, L"KeepingDesk");
    desk.Create(nullptr, L"desk", WS_POPUP | WS_VISIBLE, 0, 0, 0, 800, 600);
    LayoutWindow dialog(kPlainLayout, L"DeskDialog");
    dialog.Create(desk.GetHWND(), L"dialog", WS_POPUP | WS_VISIBLE, 0, 100, 100, 200, 100);
    // A program the desk starts: its window is kept with the desk's own.
    wchar_t line[] = L"/usr/bin/xmessage -geometry +400+300 -title program program";
    STARTUPINFOW si{};
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                               &pi));
    Window ids[3] = {};
    const char* const titles[3] = {"desk", "dialog", "program"};
    auto everywhere = [&] {
        for (int i = 0; i < 3; ++i) {
            if (ids[i] == 0)
                ids[i] = XProbe::Titled(titles[i]);
            if (ids[i] == 0 || x.Desktop(ids[i]) != kEveryWorkspace || !x.Viewable(ids[i]))
                return false;
        }
        return true;
    };
    auto describe = [&] {
        std::string text = "on the workspace " + std::to_string(x.CurrentDesktop()) + ":";
        for (int i = 0; i < 3; ++i)
            text += std::string(" ") + titles[i] + " " +
                    std::to_string(ids[i] ? x.Desktop(ids[i]) : -2) +
                    (ids[i] && x.Viewable(ids[i]) ? " shown" : " hidden");
        return text;
    };
    EXPECT_TRUE(PumpUntil(everywhere)) << describe();
    // The desk's dialog is a dialog that offers the window manager no minimise (it would hide
    // what the desk waits for): its Motif functions are move and close only.
    std::vector<long> type, motif;
    EXPECT_TRUE(vt::render::ReadLongs(x.dpy(), ids[1], "_NET_WM_WINDOW_TYPE", type, XA_ATOM) &&
                type[0] == static_cast<long>(
                               XInternAtom(x.dpy(), "_NET_WM_WINDOW_TYPE_DIALOG", False)));
    ASSERT_TRUE(vt::render::ReadLongs(x.dpy(), ids[1], "_MOTIF_WM_HINTS", motif, AnyPropertyType) &&
                motif.size() >= 2);
    constexpr long kFunctionsGiven = 1, kMove = 4, kClose = 32;
    EXPECT_TRUE((motif[0] & kFunctionsGiven) && motif[1] == (kMove | kClose)) << motif[1];
    EXPECT_TRUE(x.Allows(ids[1], "_NET_WM_ACTION_CLOSE"));
    // Another workspace: every window comes along.
    Shell("xdotool set_desktop 1").get();
    EXPECT_TRUE(PumpUntil([&] { return x.CurrentDesktop() == 1 && everywhere(); })) << describe();
    // Put on one workspace only (as a window menu's "only on this workspace" does), each is kept
    // on every one again by the next change of workspace.
    for (int i : {1, 2})
        Shell("xdotool set_desktop_for_window " + std::to_string(ids[i]) + " 1").get();
    Shell("xdotool set_desktop 2").get();
    EXPECT_TRUE(PumpUntil([&] { return x.CurrentDesktop() == 2 && everywhere(); })) << describe();
    Shell("xdotool set_desktop 0").get();
    // The window manager's show-desktop is withdrawn: the desk is the desktop, with its windows.
    XEvent show{};
    show.xclient.type = ClientMessage;
    show.xclient.window = DefaultRootWindow(x.dpy());
    show.xclient.message_type = XInternAtom(x.dpy(), "_NET_SHOWING_DESKTOP", False);
    show.xclient.format = 32;
    show.xclient.data.l[0] = 1;
    XSendEvent(x.dpy(), DefaultRootWindow(x.dpy()), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &show);
    XFlush(x.dpy());
    std::vector<long> showing;
    EXPECT_TRUE(PumpUntil([&] {
        return vt::render::ReadLongs(x.dpy(), DefaultRootWindow(x.dpy()), "_NET_SHOWING_DESKTOP",
                                     showing) &&
               showing[0] == 0 && x.CurrentDesktop() == 0 && everywhere();
    })) << describe();
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    for (HWND w : {dialog.GetHWND(), desk.GetHWND()})
        DestroyWindow(w);
}

TEST_F(DesktopTest, ADeskThatTheWindowManagerTakesAwayShowsItselfAgain) {
    XProbe x(display_);
    ASSERT_TRUE(x.Open());
    KeepingWindow desk(kDeskLayout, L"KeepingDesk");
    desk.Create(nullptr, L"desk", WS_POPUP | WS_VISIBLE, 0, 0, 0, 800, 600);
    Window id = 0;
    ASSERT_TRUE(PumpUntil([&] { return (id = XProbe::Titled("desk")) != 0; }));
    struct Case {
        const char* how;
        std::function<void()> takeAway;
    };
    const Case cases[] = {
        {"moved to another workspace",
         [&] { Shell("xdotool set_desktop_for_window " + std::to_string(id) + " 2").get(); }},
        {"unmapped",
         [&] {
             XUnmapWindow(x.dpy(), id);
             XFlush(x.dpy());
         }},
    };
    for (const Case& c : cases) {
        c.takeAway();
        EXPECT_TRUE(PumpUntil([&] {
            return x.Viewable(id) && (x.Desktop(id) == kEveryWorkspace || x.Desktop(id) == 0);
        })) << c.how << ": the desk stays away; on the workspace " << x.Desktop(id);
        EXPECT_TRUE(IsWindowVisible(desk.GetHWND()) && !IsIconic(desk.GetHWND())) << c.how;
    }
    DestroyWindow(desk.GetHWND());
}

TEST_F(DesktopTest, AClickOrTheKeysOnADisabledWindowShowTheWindowItWaitsForAgain) {
    XProbe x(display_);
    ASSERT_TRUE(x.Open());
    LayoutWindow owner(L"<Window size=\"400,300\"><VerticalLayout bkcolor=\"#FF406020\"/></Window>",
                       L"WaitingOwner");
    owner.Create(nullptr, L"owner", WS_POPUP | WS_VISIBLE, 0, 20, 20, 400, 300);
    LayoutWindow awaited(kPlainLayout, L"AwaitedWindow");
    awaited.Create(owner.GetHWND(), L"awaited", WS_POPUP | WS_VISIBLE, 0, 500, 400, 200, 100);
    EnableWindow(owner.GetHWND(), FALSE);
    Window ownerId = 0, awaitedId = 0;
    ASSERT_TRUE(PumpUntil([&] {
        ownerId = XProbe::Titled("owner");
        awaitedId = XProbe::Titled("awaited");
        return ownerId != 0 && awaitedId != 0;
    }));
    struct Case {
        const char* how;
        std::string command;
    };
    const Case cases[] = {
        {"a click on the owner", "xdotool mousemove --sync 100 100 click 1"},
        {"the keys given to the owner", "xdotool windowactivate " + std::to_string(ownerId)},
    };
    for (const Case& c : cases) {
        // A window manager hid the awaited window (here: it was taken off the screen).
        XUnmapWindow(x.dpy(), awaitedId);
        XFlush(x.dpy());
        ASSERT_TRUE(PumpUntil([&] { return !x.Viewable(awaitedId); })) << c.how;
        auto reach = Shell(c.command);
        EXPECT_TRUE(PumpUntil([&] {
            return x.Viewable(awaitedId) && ActiveTitle(display_) == "awaited";
        })) << c.how << ": the awaited window stays away; active: " << ActiveTitle(display_);
        reach.wait();
    }
    EnableWindow(owner.GetHWND(), TRUE);
    for (HWND w : {awaited.GetHWND(), owner.GetHWND()})
        DestroyWindow(w);
}

TEST_F(DesktopTest, SeeThroughWindowsAreOpaqueWithoutACompositor) {
    // Round corners ask for an alpha window; the layout leaves the lower part
    // transparent, or half transparent in its own colour.
    struct Case {
        const wchar_t* root;
        bool any_light;      // the theme's background: anything but black
        uint32_t expected;  // else this colour, opaque
    };
    const Case cases[] = {
        {L"<VerticalLayout>", true, 0},
        {L"<VerticalLayout bkcolor=\"#802080C0\">", false, 0x2080C0},
    };
    for (const Case& c : cases) {
        LayoutWindow window(std::wstring(L"<Window size=\"200,100\" roundcorner=\"6,6\">") +
                                c.root + L"<Label height=\"30\" bkcolor=\"#FFC02020\"/>"
                                L"</VerticalLayout></Window>",
                            L"SeeThrough");
        window.Create(nullptr, L"see through", WS_POPUP, 0, 0, 0, 0, 0);
        SetWindowPos(window.GetHWND(), nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ShowWindow(window.GetHWND(), SW_SHOWNORMAL);
        ASSERT_TRUE(PumpUntil([&] { return vt::render::DisplayFrames(window.GetHWND()) > 0; }));
        // Where the window manager put it on the screen.
        ASSERT_TRUE(PumpUntil([] {
            bool placed = false;
            GList* windows = gtk_window_list_toplevels();
            for (GList* it = windows; it; it = it->next) {
                GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(it->data));
                int x = 0, y = 0;
                if (w && gdk_window_is_visible(w) &&
                    g_strcmp0(gtk_window_get_title(GTK_WINDOW(it->data)), "see through") == 0) {
                    gdk_window_get_origin(w, &x, &y);
                    placed = x == 300 && y == 200;
                }
            }
            g_list_free(windows);
            return placed;
        })) << "the window is not where it was put";
        gdk_display_sync(gdk_display_get_default());
        PumpUntil([] { return !g_main_context_pending(nullptr); });
        GdkPixbuf* shot =
            gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 300, 200, 200, 100);
        ASSERT_NE(shot, nullptr);
        auto at = [&](int x, int y) {
            const guchar* px = gdk_pixbuf_read_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                               x * gdk_pixbuf_get_n_channels(shot);
            return static_cast<uint32_t>((px[0] << 16) | (px[1] << 8) | px[2]);
        };
        EXPECT_EQ(at(100, 10), 0xC02020u) << "the label";
        if (c.any_light)
            EXPECT_GT(at(100, 70) & 0xFF, 0x80u) << std::hex << at(100, 70);
        else
            EXPECT_TRUE(Near(at(100, 70), c.expected)) << std::hex << at(100, 70);
        g_object_unref(shot);
        DestroyWindow(window.GetHWND());
    }
}

}  // namespace
