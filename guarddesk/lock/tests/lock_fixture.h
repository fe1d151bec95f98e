// Shared set-up of the lock tests: a private folder per test with the user's
// sysdata.ini, the program folder with config.ini, the registry, the skin
// archives packed from the committed skin files, and a virtual clock; plus a
// small host window standing in for the app view (its "lockbtn", "unlockbtn"
// and a control carrying timer 29) and a main window that forwards the lock
// calls of the frame interface to a LockState as the real one does.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "guarddesk/frame/frame_interface.h"
#include "guarddesk/lock/lock_state.h"
#include "guarddesk/lock/lock_store.h"
#include "platform/core/registry.h"
#include "platform/duilib/UIlib.h"
#include "platform/proc/clock.h"
#include "testing/uidriver/ui_driver.h"

namespace locktest {

// 2026-01-15 08:00:00 UTC.
inline constexpr int64_t kStartSeconds = 1768464000;

std::string NewTempFolder(const char* tag);
// Writes a zip archive at `zipPath` with the given (archive name, file) pairs.
void WriteZip(const std::string& zipPath,
              const std::vector<std::pair<std::string, std::string>>& entries);
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);

// A control that hands its timer-29 ticks to a lock state.
class TimerSink : public DuiLib::CContainerUI {
public:
    LockState* lock = nullptr;
    void DoEvent(DuiLib::TEventUI& event) override;
};

// The window that carries the lock buttons and the countdown timer.
class HostWindow : public DuiLib::CWindowWnd {
public:
    LPCTSTR GetWindowClassName() const override { return _T("VtLockTestHost"); }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    HWND Open();

    DuiLib::CPaintManagerUI manager;
    TimerSink* sink = nullptr;
    DuiLib::CControlUI* lockButton = nullptr;
    DuiLib::CControlUI* unlockButton = nullptr;
};

class FakeFrame : public IDozedurodarFrameWnd {
public:
    explicit FakeFrame(LockState& state, HWND hwnd) : state_(state), hwnd_(hwnd) {}
    void RemoveApp(std::wstring) override {}
    void SaveAppOrder() override {}
    void DropPendingTile() override {}
    void StartLockCountdown() override {
        ++starts;
        if (beforeCountdown)
            beforeCountdown();
        state_.StartLockCountdown();
    }
    bool Unlock(bool value) override {
        ++unlocks;
        return state_.Unlock(value);
    }
    void SetLocked(bool value) override {
        ++setLocked;
        state_.SetLocked(value);
    }
    HWND GetHWND() override { return hwnd_; }

    int starts = 0;
    int unlocks = 0;
    int setLocked = 0;
    // Runs between the lock window's writing of the lock and the countdown's start.
    std::function<void()> beforeCountdown;

private:
    LockState& state_;
    HWND hwnd_;
};

class LockFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh lock state over this test's files, attached to the host window.
    std::unique_ptr<LockState> NewState();
    void WriteSysdata(const std::string& text) { WriteText(sysdataPath_, text); }
    void WriteConfig(const std::string& text) { WriteText(programDir_ + "config.ini", text); }
    std::wstring Sysdata(const wchar_t* key) const { return files_.ReadLockValue(key); }
    // The Run value under HKCU ("" when missing).
    static std::wstring RunValue(HKEY root);
    int64_t Now() const { return _time64(nullptr); }
    // Moves the clock (tick count and wall time) on; the host's due timers
    // then fire once each, as coalesced WM_TIMER messages do.
    void Advance(uint64_t millis) {
        (*clock_)->Advance(millis);
        vt::UiDriver::Pump();
    }
    // Sets the wall clock only, as a user changing the system time would.
    void SetWallClock(int64_t seconds) { (*clock_)->SetUnixMicros(seconds * 1'000'000); }
    bool LockButtonShown() const { return host_.lockButton->IsVisible(); }
    bool UnlockButtonShown() const { return host_.unlockButton->IsVisible(); }

    std::string folder_;
    std::string sysdataPath_;
    std::string programDir_;
    std::string skinDir_;
    LockFiles files_;
    std::unique_ptr<vt::ScopedVirtualClock> clock_;
    HostWindow host_;
    std::unique_ptr<LockState> state_;
};

}  // namespace locktest
