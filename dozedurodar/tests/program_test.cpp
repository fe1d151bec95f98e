// The staged program as a user starts it: in the tray with "/start", a second
// start that ends at once, and "关闭" from the tray menu.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "dozedurodar/frame_wnd.h"
#include "dozedurodar/tests/hub_test_support.h"
#include "platform/core/handle.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"
#include "platform/user/shell_tray.h"

namespace Vantor::Hub {
namespace {

HANDLE Start(const std::wstring& line) {
    std::wstring writable = line;
    STARTUPINFOW si{};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

DWORD ExitCode(HANDLE process) {
    EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

// Waits, woken by changes of the tray's record folder, until `done` holds.
bool WaitForTray(const std::function<bool()>& done) {
    const std::string folder = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/vantor/user/tray";
    std::filesystem::create_directories(folder);
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE);
    bool ok = done();
    for (int round = 0; !ok && round < 200; ++round) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0)
            break;
        char buffer[4096];
        while (::read(fd, buffer, sizeof(buffer)) > 0) {
        }
        ok = done();
    }
    ::close(fd);
    return ok;
}

TEST(HubProgram, LivesInTheTrayStartsOnceAndQuitsFromItsMenu) {
    testing::HubFolder folder;
    const std::string program =
        std::string(std::getenv("VT_STAGE_DIR")) + "/bin/bookling/dozedurodar";
    setenv("APPDATA", folder.AppData().c_str(), 1);
    setenv("VT_MENU_CHOICE", std::to_string(kCmdQuit).c_str(), 1);
    const std::wstring line = L"\"" + vt::Utf8ToWideString(program) + L"\"";
    HANDLE first = Start(line + L" /START");
    ASSERT_NE(first, nullptr);

    std::optional<vt::TrayIcon> icon;
    ASSERT_TRUE(WaitForTray([&] {
        for (const auto& candidate : vt::TrayIcons()) {
            if (candidate.id == kTrayIconId && candidate.callback_message == kTrayMessage)
                icon = candidate;
        }
        return icon.has_value();
    }));
    EXPECT_EQ(icon->tip, L"美式发音“Bookling”每天帮您报听写！");
    EXPECT_EQ(icon->balloons, 1u);

    // A second start ends with 0 and adds no icon.
    EXPECT_EQ(ExitCode(Start(line)), 0u);
    EXPECT_EQ(vt::TrayIcons().size(), 1u);

    // "关闭" from the tray menu ends the program and removes its icon.
    ASSERT_TRUE(vt::DeliverTrayCallback(*icon, WM_RBUTTONDOWN));
    EXPECT_EQ(ExitCode(first), 0u);
    EXPECT_FALSE(vt::FindTrayIcon(icon->hwnd, kTrayIconId).has_value());
    unsetenv("VT_MENU_CHOICE");
    unsetenv("APPDATA");
}

}  // namespace
}  // namespace Vantor::Hub
