#include "outside/programs/bootkeeper.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cwctype>
#include <thread>

#include "platform/core/debug_output.h"
#include "platform/core/ini.h"
#include "platform/core/paths.h"
#include "platform/core/registry.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/proc/sync.h"
#include "platform/user/window.h"
#include "public/process/process_helpers.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// How often the lock's mutex is looked at.
constexpr milliseconds kLook{250};
// How long a started desk has to take the lock before bootkeeper lets it be.
constexpr seconds kStartBound{60};
// A desk that ends sooner than this after its start is started again later.
constexpr seconds kQuickEnd{30};
constexpr seconds kLongestPause{60};

// What guarddesk shows of itself to other programs (its window class, the
// named mutexes of guarddesk/lock/lock_watch.h and the lock's second record of
// guarddesk/lock/lock_store.h); the tests hold both sides to the same names.
constexpr wchar_t kDeskClass[] = L"UIguarddeskDeskTop";
constexpr wchar_t kLockHeldMutex[] = L"Local\\ZoroRivo.locked";
constexpr wchar_t kBootkeeperMutex[] = L"Local\\ZoroRivo.bootkeeper";
constexpr wchar_t kLockRecordKey[] = L"Software\\vantor\\guarddesk";
constexpr wchar_t kLockRecordValue[] = L"lockrecord";

void Say(const char* text) {
    OutputDebugStringA(text);
}

// The X session bootkeeper was started in. Without DISPLAY there is no
// session to outlive, and it counts as running for as long as bootkeeper does.
class Session {
public:
    Session() {
        const char* display = std::getenv("DISPLAY");
        hasDisplay_ = display != nullptr && display[0] != '\0';
        if (!hasDisplay_)
            return;
        XSetIOErrorHandler(OnLost);
        display_ = XOpenDisplay(nullptr);
    }

    // Ends the program when the session's connection is gone.
    bool Alive() {
        if (!hasDisplay_)
            return true;
        if (display_ == nullptr)
            return false;
        XSync(display_, False);
        return true;
    }

    // Waits for `span`; the end of the session ends the program at once.
    void Pause(milliseconds span) {
        if (display_ == nullptr) {
            std::this_thread::sleep_for(span);
            return;
        }
        pollfd watch{ConnectionNumber(display_), POLLIN, 0};
        if (poll(&watch, 1, static_cast<int>(span.count())) > 0) {
            // Whatever came (an event sent to every client, or the end) is read.
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
            }
        }
    }

private:
    static int OnLost(Display*) {
        Say("bootkeeper: the session ended\n");
        _exit(0);
    }

    bool hasDisplay_ = false;
    Display* display_ = nullptr;
};

std::wstring ReadIni(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
    wchar_t buffer[260] = {};
    GetPrivateProfileStringW(section, key, L"", buffer, 260, file.c_str());
    return buffer;
}

// Whether the end time has passed for sure; a damaged one has not.
bool EndTimePassed(const std::wstring& text) {
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](wchar_t c) { return std::iswdigit(c); }))
        return false;
    return std::wcstoll(text.c_str(), nullptr, 10) <= static_cast<long long>(std::time(nullptr));
}

bool LockOnRecord(const std::string& folder) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kLockRecordKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD type = 0;
        DWORD size = 0;
        const bool recorded = RegQueryValueExW(key, kLockRecordValue, nullptr, &type, nullptr,
                                               &size) == ERROR_SUCCESS;
        RegCloseKey(key);
        if (recorded)
            return true;
    }
    const std::wstring sysdata = vt::KnownFolder(CSIDL_APPDATA) + L"\\vantor\\user\\sysdata.ini";
    if (ReadIni(sysdata, L"lock", L"islock") == L"true" &&
        !EndTimePassed(ReadIni(sysdata, L"lock", L"endtime")))
        return true;
    return ReadIni(vt::Utf8ToWideString(folder + "config.ini"), L"general", L"lockforever") == L"1";
}

void StartDesk(const std::string& folder) {
    Say("bootkeeper: starts the desk\n");
    const std::wstring dir = vt::Utf8ToWideString(folder);
    const std::wstring shiftgate = dir + L"shiftgate.exe";
    if (!vt::ResolveProgram(shiftgate, false).empty())
        Vantor::StartProcess(vt::QuoteArgument(shiftgate) + L" start");
    else
        Vantor::StartProcess(vt::QuoteArgument(dir + L"guarddesk.exe"));
}

}  // namespace

int RunBootkeeper(const std::string& folder) {
    // Out of the starter's process group and job: ending the desk's group
    // or its terminal does not end bootkeeper, and what it starts is no part
    // of the desk that started it.
    setsid();
    unsetenv("VANTOR_IN_JOB");
    // The desk runs in its installation's folder (its logging set-up is found
    // from there), whatever folder the session started bootkeeper in.
    if (chdir(folder.c_str()) != 0)
        Say("bootkeeper: its own folder cannot be entered\n");

    HANDLE self = CreateMutexW(nullptr, FALSE, kBootkeeperMutex);
    if (self == nullptr)
        return 1;
    if (WaitForSingleObject(self, 0) == WAIT_TIMEOUT) {
        Say("bootkeeper: one runs already\n");
        return 0;
    }
    Session session;
    if (!session.Alive()) {
        Say("bootkeeper: no session to keep\n");
        return 0;
    }
    HANDLE locked = CreateMutexW(nullptr, FALSE, kLockHeldMutex);
    if (locked == nullptr)
        return 1;

    bool watching = false;
    bool started = false;
    Clock::time_point startedAt{};
    int quickEnds = 0;
    for (;;) {
        const DWORD look = WaitForSingleObject(locked, 0);
        if (look == WAIT_TIMEOUT) {
            if (!watching)
                Say("bootkeeper: watches the locked desk\n");
            watching = true;
            session.Pause(kLook);
            continue;
        }
        if (look == WAIT_FAILED)
            return 1;
        ReleaseMutex(locked);
        const Clock::time_point now = Clock::now();
        if (look == WAIT_ABANDONED) {
            Say("bootkeeper: the desk ended while locked\n");
            watching = false;
            quickEnds = started && now - startedAt < kQuickEnd ? quickEnds + 1 : 0;
            if (quickEnds > 0)
                session.Pause(std::min<milliseconds>(seconds(1 << std::min(quickEnds, 6)),
                                                     kLongestPause));
            if (!session.Alive())
                return 0;
            StartDesk(folder);
            started = true;
            startedAt = Clock::now();
            continue;
        }
        // Nobody holds the lock.
        if (watching) {
            Say("bootkeeper: the lock was lifted\n");
            return 0;
        }
        if (started) {
            if (now - startedAt < kStartBound) {
                session.Pause(kLook);
                continue;
            }
            Say("bootkeeper: the desk it started did not lock\n");
            return 0;
        }
        if (LockOnRecord(folder) && FindWindowW(kDeskClass, nullptr) == nullptr) {
            Say("bootkeeper: a lock is on record\n");
            StartDesk(folder);
            started = true;
            startedAt = Clock::now();
            continue;
        }
        return 0;
    }
}
