/*
 * Builds the private world each lock test runs in. SetUp makes a temporary folder and points
 * sysdata.ini, the program folder, the sealed record key, the registry and the XDG autostart
 * location into it. It then packs both skin archives from the committed skin files, installs a
 * virtual clock, opens the host window and attaches a fresh LockState. HostWindow builds its
 * layout at WM_CREATE and adds a TimerSink, whose DoEvent hands countdown ticks to whichever
 * LockState NewState last attached. TearDown undoes this in reverse order: state, window, pending
 * messages, clock, resource settings, registry, environment and then the folder.
 */
#include "guarddesk/lock/tests/lock_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/registry.h"
#include "platform/core/text.h"
#include "testing/zip_archive/zip_archive.h"

using namespace DuiLib;

namespace locktest {

namespace {

// The lock button starts visible and the unlock button hidden, the unlocked look that
// LockButtonShown and UnlockButtonShown are checked against.
constexpr wchar_t kHostLayout[] =
    L"<Window size=\"800,600\"><VerticalLayout name=\"hostroot\">"
    L"<Button name=\"lockbtn\" height=\"30\"/>"
    L"<Button name=\"unlockbtn\" height=\"30\" visible=\"false\"/>"
    L"</VerticalLayout></Window>";

std::wstring Wide(const std::string& text) {
    return vt::Utf8ToWideString(text);
}

}  // namespace

// mkdtemp rewrites the trailing XXXXXX in place, so the path is copied into a writable,
// null-terminated buffer. On failure an empty string is returned, which SetUp asserts against.
std::string NewTempFolder(const char* tag) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string("gd_lock_") + tag + "_XXXXXX"))
            .string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = mkdtemp(buffer.data());
    return made ? std::string(made) : std::string();
}

void WriteZip(const std::string& zipPath,
              const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<std::pair<std::string, std::string>> files;
    // A missing or empty source file reads as an empty string, so the test fails here rather than
    // packing an empty entry into the archive.
    for (const auto& [name, file] : entries) {
        files.emplace_back(name, ReadText(file));
        ASSERT_FALSE(files.back().second.empty()) << file;
    }
    ASSERT_TRUE(vt::testing::WriteZipArchive(zipPath, files)) << zipPath;
}

// A file that cannot be opened yields an empty string, not an error.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteText(const std::string& path, const std::string& text) {
    // Parent folders are made first and the file is truncated, so WriteConfig or WriteSysdata
    // replaces the file's whole text each time.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void TimerSink::DoEvent(TEventUI& event) {
    // Only the countdown timer id is taken, and only once a lock state is set. Every other event
    // keeps the container's default handling.
    if (event.Type == UIEVENT_TIMER && event.wParam == LockState::kCountdownTimerId && lock) {
        lock->OnCountdownTimer();
        return;
    }
    CContainerUI::DoEvent(event);
}

LRESULT HostWindow::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_CREATE) {
        // The paint manager must own the window before the layout is built into it. The sink is
        // added after AttachDialog, so it joins the live control tree.
        manager.Init(m_hWnd);
        CDialogBuilder builder;
        CControlUI* root = builder.Create(kHostLayout, nullptr, nullptr, &manager);
        manager.AttachDialog(root);
        sink = new TimerSink;
        sink->SetName(L"AppView");
        static_cast<CContainerUI*>(root)->Add(sink);
        lockButton = manager.FindControl(L"lockbtn");
        unlockButton = manager.FindControl(L"unlockbtn");
        return 0;
    }
    LRESULT result = 0;
    // Messages other than WM_CREATE go to the paint manager first and reach default window
    // handling only when it leaves them.
    if (manager.MessageHandler(uMsg, wParam, lParam, result))
        return result;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

HWND HostWindow::Open() {
    HWND hwnd = Create(nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 0, 800, 600);
    // Pumping lets WM_CREATE and the first layout run, so the buttons and sink exist before Open
    // returns.
    vt::UiDriver::Pump();
    return hwnd;
}

void LockFixture::SetUp() {
    // With the zone fixed to UTC, the end times the lock window formats come out the same on every
    // machine.
    setenv("TZ", "UTC", 1);
    tzset();
    folder_ = NewTempFolder("case");
    ASSERT_FALSE(folder_.empty());
    sysdataPath_ = folder_ + "/appdata/vantor/user/sysdata.ini";
    programDir_ = folder_ + "/program/";
    skinDir_ = folder_ + "/skin/";
    std::filesystem::create_directories(programDir_);
    std::filesystem::create_directories(skinDir_);
    files_.sysdataIni = Wide(sysdataPath_);
    files_.programDir = Wide(programDir_);
    files_.recordKeyFile = folder_ + "/local/vantor/guarddesk/lock.key";
    vt::SetRegistryDirectory(folder_ + "/registry");
    // The session's autostart entries go to this test's folder, never the user's.
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);

    const std::string source = GUARDDESK_SKIN_DIR;
    WriteZip(skinDir_ + "guarddesk.zip", {{"lock/lock.xml", source + "/lock/lock.xml"}});
    WriteZip(skinDir_ + "messagebox.zip",
             {{"messagebox.xml", source + "/messagebox/messagebox.xml"}});
    CPaintManagerUI::SetResourcePath(Wide(skinDir_).c_str());
    CPaintManagerUI::SetResourceZip(L"");

    // The virtual clock counts microseconds, so the start seconds are scaled by one million.
    clock_ = std::make_unique<vt::ScopedVirtualClock>(kStartSeconds * 1'000'000);
    vt::UiDriver::ResetQuit();
    ASSERT_NE(host_.Open(), nullptr);
    state_ = NewState();
}

void LockFixture::TearDown() {
    state_.reset();
    if (IsWindow(host_.GetHWND()))
        DestroyWindow(host_.GetHWND());
    vt::UiDriver::Pump();
    clock_.reset();
    CPaintManagerUI::SetResourceZip(L"");
    CPaintManagerUI::SetResourcePath(L"");
    vt::SetRegistryDirectory("");
    unsetenv("XDG_CONFIG_HOME");
    // TearDown uses the error_code form so that a folder which cannot be removed does not throw.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::unique_ptr<LockState> LockFixture::NewState() {
    auto state = std::make_unique<LockState>(files_);
    state->Attach(&host_.manager, host_.sink, host_.lockButton, host_.unlockButton);
    // The sink is pointed at the newest state, so a test that calls NewState again moves the
    // countdown ticks to the replacement.
    host_.sink->lock = state.get();
    return state;
}

std::wstring LockFixture::RunValue(HKEY root) {
    HKEY key = nullptr;
    // Returns "" when the Run key is missing, when the value is missing or when the value is not
    // REG_SZ. The size is passed in bytes, so at most 1024 wide characters are read.
    if (RegOpenKeyExW(root, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return L"";
    wchar_t data[1024] = {};
    DWORD size = sizeof(data);
    DWORD type = 0;
    LSTATUS status =
        RegQueryValueExW(key, L"ZoroRivo", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_SZ ? std::wstring(data) : L"";
}

}  // namespace locktest
