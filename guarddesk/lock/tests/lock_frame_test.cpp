// The lock window driven as a parent would: locking, unlocking with right and
// wrong passwords, the permanent lock's master passwords, and the boxes it shows.
#include "guarddesk/lock/lock_frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "guarddesk/lock/tests/lock_fixture.h"
#include "platform/core/text.h"

using namespace DuiLib;

namespace locktest {
namespace {

// Adds a FakeFrame over the fixture's lock state. Because boxAnswer_ is a member, every message
// box shown during a test is answered.
class LockFrameTest : public LockFixture {
protected:
    void SetUp() override {
        LockFixture::SetUp();
        // FakeFrame keeps a reference to *state_, so any test that replaces state_ rebuilds frame_
        // right after, as the restart and per-case loops do.
        frame_ = std::make_unique<FakeFrame>(*state_, host_.GetHWND());
    }

    // One showing of the lock window over the lock state (or without one, as
    // a desk without its app view shows it), answered by `steps` at "windowinit".
    int Show(int mode, int permanent, const std::function<void(vt::UiDriver&)>& steps,
             bool withState = true) {
        // The answer runs `steps` once the lock window appears and records its handle, so that
        // after ShowModal the test can check the window is gone.
        vt::ModalAnswer answer(L"vt_LockFrame", [&](vt::UiDriver& driver) {
            window_ = driver.Window();
            steps(driver);
        });
        // With withState false the lock window gets a null state and must work from the stored
        // files and sealed record alone.
        CLockFrame lock(frame_.get(), mode, permanent, withState ? state_.get() : nullptr, files_);
        const int result = lock.ShowModal(host_.GetHWND());
        EXPECT_EQ(answer.Answered(), 1);
        EXPECT_FALSE(IsWindow(window_)) << "the showing ended with its window";
        return result;
    }
    static void Enter(vt::UiDriver& driver, const wchar_t* edit, const wchar_t* text) {
        // The edit is emptied first, so the typed text becomes its whole content.
        driver.Find(edit)->SetText(L"");
        EXPECT_TRUE(driver.Type(edit, text));
    }
    // Locks through the window with the first duration of the layout.
    void LockWith(const wchar_t* password) {
        // A locking showing ends with 0 even when the lock is set. The proof of locking is in the
        // stored values and frame counters.
        EXPECT_EQ(Show(CLockFrame::kModeLock, 0,
                       [&](vt::UiDriver& driver) {
                           Enter(driver, L"password", password);
                           EXPECT_TRUE(driver.Click(L"unlockOKbtn"));
                       }),
                  0);
    }

    std::unique_ptr<FakeFrame> frame_;
    HWND window_ = nullptr;
    // Every box the lock window shows is answered with its one button; the
    // texts and the archive selected afterwards are kept.
    std::vector<std::wstring> boxes_;
    // Clicks Btn_Second, the one button these boxes show, and keeps the box's text for later
    // checks.
    vt::ModalAnswer boxAnswer_{L"MessageBoxUI", [this](vt::UiDriver& driver) {
                                   boxes_.push_back(driver.Find(L"TextContent")->GetText().str());
                                   EXPECT_TRUE(driver.Click(L"Btn_Second"));
                               }};
};

TEST_F(LockFrameTest, LockingStoresTheStateAndTheRightPasswordUnlocks) {
    ASSERT_FALSE(files_.SysdataExists()) << "the first lock makes sysdata.ini";
    LockWith(L"12 34 56");
    // "item" is the minutes of the layout's first duration. 30 minutes times 60 gives the 1800
    // seconds added to the start for endtime.
    EXPECT_EQ(Sysdata(L"item"), L"30");
    EXPECT_TRUE(LockPasswordMatches(Sysdata(L"lockvalue"), L"123456"))
        << "blanks are removed when locking";
    EXPECT_EQ(Sysdata(L"lockvalue").rfind(L"$argon2id$", 0), 0u) << "a salted, slow hash";
    EXPECT_EQ(Sysdata(L"islock"), L"true");
    EXPECT_EQ(Sysdata(L"endtime"), std::to_wstring(kStartSeconds + 1800));
    EXPECT_EQ(frame_->starts, 1);
    EXPECT_EQ(frame_->setLocked, 1);
    EXPECT_TRUE(state_->NeedsPassword());
    EXPECT_TRUE(UnlockButtonShown());
    // Setting a lock also writes the start-up entry under HKCU.
    EXPECT_FALSE(RunValue(HKEY_CURRENT_USER).empty());

    const int result = Show(CLockFrame::kModeUnlock, 0, [&](vt::UiDriver& driver) {
        // The end time is shown in UTC because the fixture fixes TZ.
        EXPECT_EQ(driver.Find(L"time")->GetText(), L"2026-01-15 08:30");
        EXPECT_TRUE(driver.Find(L"lockpassword")->IsVisible());
        Enter(driver, L"lockpassword", L"12 34 56");  // not stripped when unlocking
        EXPECT_TRUE(driver.Click(L"lockOKbtn"));
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], L"密码错误！");
        // The box selects its own archive while shown and a different one when destroyed, so this
        // checks that the lock window selects guarddesk.zip again after the box.
        EXPECT_EQ(CPaintManagerUI::GetResourceZip(), L"guarddesk.zip");
        EXPECT_TRUE(IsWindow(driver.Window())) << "a wrong password may be tried again";
        EXPECT_EQ(driver.Find(L"lockpassword")->GetText(), L"") << "the wrong password is not kept";
        EXPECT_TRUE(driver.Type(L"lockpassword", L"123456"));  // typed as a user would, no clearing
        driver.Key(VK_RETURN);
    });
    EXPECT_EQ(result, 1);
    // The wrong attempt never reached the frame. Only the accepted password calls Unlock, so the
    // count is 1.
    EXPECT_EQ(frame_->unlocks, 1);
    EXPECT_FALSE(state_->NeedsPassword());
    EXPECT_TRUE(LockButtonShown());
    EXPECT_EQ(Sysdata(L"islock"), L"false");
}

TEST_F(LockFrameTest, AfterARestartTheLockStillNeedsItsPassword) {
    LockWith(L"123456");
    // Five minutes pass before the restart. The new state is built over the same files, the
    // buttons are reset to the unlocked look, and then the lock is restored and resumed in the
    // order a start runs them.
    Advance(5 * 60 * 1000);
    // The program starts again over the same files.
    state_ = NewState();
    frame_ = std::make_unique<FakeFrame>(*state_, host_.GetHWND());
    host_.lockButton->SetVisible(true);
    host_.unlockButton->SetVisible(false);
    state_->RestoreLockState();
    state_->ResumeLockAtStart();
    EXPECT_TRUE(UnlockButtonShown());

    EXPECT_EQ(Show(CLockFrame::kModeUnlock, 0,
                   [&](vt::UiDriver& driver) {
                       // The shown end lies five minutes later than the end shown before the
                       // restart, matching the five minutes that passed.
                       EXPECT_EQ(driver.Find(L"time")->GetText(), L"2026-01-15 08:35");
                       Enter(driver, L"lockpassword", L"654321");
                       EXPECT_TRUE(driver.Click(L"lockOKbtn"));
                       // After the refused password, closing through close_back ends the showing
                       // with 0 and leaves the lock in force.
                       EXPECT_TRUE(driver.Click(L"close_back"));
                   }),
              0);
    EXPECT_EQ(boxes_, std::vector<std::wstring>{L"密码错误！"});
    EXPECT_TRUE(state_->NeedsPassword());
    EXPECT_EQ(Show(CLockFrame::kModeUnlock, 0,
                   [&](vt::UiDriver& driver) {
                       Enter(driver, L"lockpassword", L"123456");
                       driver.Key(VK_RETURN);
                   }),
              1);
    EXPECT_FALSE(state_->NeedsPassword());
}

// What a program of the pupil's own writes while the desk is locked: the
// password "9" (in the old digest form and in the new), the lock over, no
// minutes left; also in the instant between the lock window's writing and the
// countdown's start. The lock opens only for its own password and runs its time.
TEST_F(LockFrameTest, EditingTheLockFilesWhileLockedNeitherOpensNorShortensIt) {
    // The hook fires after the lock window has stored the lock but before the countdown starts. It
    // tries to swap in the password "9" and zero minutes.
    frame_->beforeCountdown = [&] {
        files_.WriteLockValue(L"lockvalue", LockDigest(L"9"));
        files_.WriteLockValue(L"item", L"0");
    };
    LockWith(L"4321");
    const int64_t end = state_->EndTime();
    EXPECT_EQ(end, kStartSeconds + 1800);
    // Both stored forms of "9" are tried. Each is written with an end a minute in the past, zero
    // minutes and islock false, so every stored sign says unlocked.
    for (const std::wstring& forged : {LockDigest(L"9"), LockVerifier(L"9")}) {
        files_.WriteLockValue(L"lockvalue", forged);
        files_.WriteLockValue(L"endtime", std::to_wstring(Now() - 60));
        files_.WriteLockValue(L"item", L"0");
        files_.WriteLockValue(L"islock", L"false");
        // Over the lock state, and over the sealed record where a desk has no state.
        for (bool withState : {true, false}) {
            SCOPED_TRACE(withState ? "with the lock state" : "from the sealed record");
            boxes_.clear();
            EXPECT_EQ(Show(CLockFrame::kModeUnlock, 0,
                           [&](vt::UiDriver& driver) {
                               if (withState) {
                                   EXPECT_EQ(driver.Find(L"time")->GetText(), L"2026-01-15 08:30");
                               }
                               Enter(driver, L"lockpassword", L"9");
                               EXPECT_TRUE(driver.Click(L"lockOKbtn"));
                               EXPECT_TRUE(driver.Click(L"close_back"));
                           },
                           withState),
                      0);
            EXPECT_EQ(boxes_, std::vector<std::wstring>{L"密码错误！"});
        }
        // Two seconds of ticks let the countdown read the files. The lock still needs its password
        // and keeps the end it was set with.
        Advance(2000);
        EXPECT_TRUE(state_->NeedsPassword());
        EXPECT_EQ(state_->EndTime(), end);
    }
    EXPECT_EQ(Show(
                  CLockFrame::kModeUnlock, 0,
                  [&](vt::UiDriver& driver) {
                      Enter(driver, L"lockpassword", L"4321");
                      driver.Key(VK_RETURN);
                      if (IsWindow(driver.Window()))  // refused: the showing ends here
                          driver.Click(L"close_back");
                  },
                  false),
              1);
    // The accepted password still reaches the state through the frame's Unlock, even though the
    // window itself had no state.
    EXPECT_FALSE(state_->NeedsPassword());
}

TEST_F(LockFrameTest, APermanentLockOpensForTheMasterPasswordsItStartedWith) {
    // SetPermanent runs while superpw is parent1. The config is then rewritten with "9" as both
    // the plain and the digest master password. "9" is refused and parent1 opens, so the passwords
    // in force are those read when the permanent lock started.
    WriteConfig("[general]\r\nlockforever=1\r\nsuperpw=parent1\r\n");
    state_->SetPermanent(true);
    WriteConfig("[general]\r\nlockforever=1\r\nsuperpw=9\r\nmasterpw_md5=" +
                vt::WideToUtf8String(LockDigest(L"9")) + "\r\n");
    auto unlockWith = [&](const wchar_t* typed) {
        return Show(CLockFrame::kModeUnlock, 1, [&](vt::UiDriver& driver) {
            Enter(driver, L"lockpassword", typed);
            EXPECT_TRUE(driver.Click(L"lockOKbtn"));
        });
    };
    EXPECT_EQ(unlockWith(L"9"), 0);
    EXPECT_EQ(boxes_, std::vector<std::wstring>{L"安全桌面无法退出！"});
    EXPECT_TRUE(state_->NeedsPassword());
    EXPECT_EQ(unlockWith(L"parent1"), 1);
    EXPECT_FALSE(state_->NeedsPassword());
}

TEST_F(LockFrameTest, AnEmptyPasswordLocksNothing) {
    // Blanks are stripped when locking, so a password of only blanks counts as empty. A box is
    // shown and the window stays open for another try.
    const int result = Show(CLockFrame::kModeLock, 0, [&](vt::UiDriver& driver) {
        Enter(driver, L"password", L"   ");
        driver.Key(VK_RETURN);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], L"密码不能为空！");
        EXPECT_TRUE(IsWindow(driver.Window()));
        EXPECT_TRUE(driver.Click(L"close_cancel"));
    });
    EXPECT_EQ(result, 0);
    // Nothing is stored and no countdown starts, so a cancelled lock leaves no sysdata.ini behind.
    EXPECT_FALSE(files_.SysdataExists());
    EXPECT_EQ(frame_->starts, 0);
    EXPECT_FALSE(state_->NeedsPassword());
}

TEST_F(LockFrameTest, ALockThatCannotBeStoredIsNotReportedAsSet) {
    // A file where the user folder should be: sysdata.ini cannot be made.
    WriteText(folder_ + "/appdata/vantor/user", "not a folder");
    const int result = Show(CLockFrame::kModeLock, 0, [&](vt::UiDriver& driver) {
        Enter(driver, L"password", L"123456");
        EXPECT_TRUE(driver.Click(L"unlockOKbtn"));
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], L"锁定失败，无法保存锁定状态！");
        EXPECT_TRUE(driver.Click(L"close_x"));
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(frame_->starts, 0);
    EXPECT_FALSE(state_->NeedsPassword());
}

TEST_F(LockFrameTest, ADurationOfNoMinutesEndsWithinASecond) {
    Show(CLockFrame::kModeLock, 0, [&](vt::UiDriver& driver) {
        // A zero-second item is added at the end of the combo and picked, so the lock is stored
        // with "item" 0.
        auto* combo = static_cast<CComboUI*>(driver.Find(L"lockcombo"));
        auto* zero = new CListLabelElementUI;
        zero->SetText(L"0秒");
        combo->Add(zero);
        EXPECT_TRUE(driver.PickComboItem(L"lockcombo", combo->GetCount() - 1));
        Enter(driver, L"password", L"123456");
        driver.Key(VK_RETURN);
    });
    EXPECT_EQ(Sysdata(L"item"), L"0");
    EXPECT_TRUE(state_->NeedsPassword());
    // Two one-second steps are given. After them the lock has ended on its own and the lock button
    // is shown again.
    Advance(1000);
    Advance(1000);
    EXPECT_FALSE(state_->NeedsPassword());
    EXPECT_TRUE(LockButtonShown());
}

TEST_F(LockFrameTest, APermanentLockOpensOnlyForAMasterPassword) {
    // Each case pairs a config with a typed password and the expected result. A refusal (0) also
    // shows exactly one box, with the permanent lock's refusal text, while an accepted password
    // shows none.
    struct Case {
        const char* config;
        const wchar_t* typed;
        int result;
    } cases[] = {
        {"[general]\r\nlockforever=1\r\n", L"", 0},
        {"[general]\r\nlockforever=1\r\nsuperpw=\r\n", L"", 0},
        {"[general]\r\nlockforever=1\r\n", L"marblefoxes", 1},
        {"[general]\r\nlockforever=1\r\nsuperpw=parent1\r\n", L"parent1", 1},
        {"[general]\r\nlockforever=1\r\nsuperpw=parent1\r\n", L"Parent1", 0},
        {"[general]\r\nlockforever=1\r\nsuperpw=parent1\r\n", L"marblefoxes", 1},
        {"[general]\r\nmasterpw_md5=e10adc3949ba59abbe56e057f20f883e\r\n", L"marblefoxes", 0},
        {"[general]\r\nmasterpw_md5=e10adc3949ba59abbe56e057f20f883e\r\n", L"123456", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config) + " typed " + vt::WideToUtf8String(c.typed));
        WriteConfig(c.config);
        // The config is written before a fresh state is made permanent, because master passwords
        // are taken when the permanent lock starts. frame_ is rebuilt because it holds the old
        // state by reference.
        state_ = NewState();
        state_->SetPermanent(true);
        frame_ = std::make_unique<FakeFrame>(*state_, host_.GetHWND());
        boxes_.clear();
        const int result = Show(CLockFrame::kModeUnlock, 1, [&](vt::UiDriver& driver) {
            // A permanent lock has no end, so the time label shows dashes.
            EXPECT_EQ(driver.Find(L"time")->GetText(), L"-------");
            Enter(driver, L"lockpassword", c.typed);
            EXPECT_TRUE(driver.Click(L"lockOKbtn"));
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(state_->NeedsPassword(), c.result != 1);
        EXPECT_EQ(boxes_.size(), c.result == 1 ? 0u : 1u);
        if (c.result != 1 && !boxes_.empty()) {
            EXPECT_EQ(boxes_[0], L"安全桌面无法退出！");
        }
    }
}

TEST_F(LockFrameTest, ALaterShowingClosedWithoutUnlockingGivesZero) {
    LockWith(L"123456");
    // Unlocking with the right password gives 1. A later showing over the already unlocked state,
    // closed with close_back, gives 0.
    EXPECT_EQ(Show(CLockFrame::kModeUnlock, 0,
                   [&](vt::UiDriver& driver) {
                       Enter(driver, L"lockpassword", L"123456");
                       EXPECT_TRUE(driver.Click(L"lockOKbtn"));
                   }),
              1);
    EXPECT_EQ(Show(CLockFrame::kModeUnlock, 0,
                   [&](vt::UiDriver& driver) { EXPECT_TRUE(driver.Click(L"close_back")); }),
              0);

    // An object serves one showing: a second one opens nothing and unlocks nothing.
    LockWith(L"123456");
    CLockFrame lock(frame_.get(), CLockFrame::kModeUnlock, 0, state_.get(), files_);
    vt::ModalAnswer answer(L"vt_LockFrame", [&](vt::UiDriver& driver) {
        Enter(driver, L"lockpassword", L"123456");
        EXPECT_TRUE(driver.Click(L"lockOKbtn"));
    });
    // A CLockFrame object serves only one showing. The second ShowModal returns 0 without opening
    // a window, so the answer count stays at 1.
    EXPECT_EQ(lock.ShowModal(host_.GetHWND()), 1);
    EXPECT_EQ(lock.ShowModal(host_.GetHWND()), 0);
    EXPECT_EQ(answer.Answered(), 1);
}

TEST_F(LockFrameTest, TheCaptionDragsExceptOverButtonsAndTheCornersAreRound) {
    Show(CLockFrame::kModeLock, 0, [&](vt::UiDriver& driver) {
        HWND hwnd = driver.Window();
        auto hit = [&](int x, int y) {
            POINT pt{x, y};
            ClientToScreen(hwnd, &pt);
            return SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
        };
        // The title strip at y 10 drags the window as a caption, while the close button and the
        // area below the caption stay client hits.
        EXPECT_EQ(hit(40, 10), HTCAPTION) << "the title label";
        RECT close = driver.Find(L"close_x")->GetPos();
        EXPECT_EQ(hit(close.left + 2, close.top + 2), HTCLIENT);
        EXPECT_EQ(hit(40, 100), HTCLIENT) << "below the caption";
        RECT client{};
        GetClientRect(hwnd, &client);
        vt::RegionInfo region = vt::WindowRegion(hwnd);
        // The window region extends one pixel past the client's right edge and has an ellipse
        // width of 4, which gives the rounded corners. The window style carries no WS_CAPTION.
        EXPECT_EQ(region.bounds.right, client.right + 1);
        EXPECT_EQ(region.ellipse_width, 4);
        EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & static_cast<LONG>(WS_CAPTION), 0);
        EXPECT_TRUE(driver.Click(L"close_x"));
    });
}

TEST_F(LockFrameTest, WithoutALockStateAPermanentLockTakesTheMasterPasswordInTheSlowForm) {
    // The master password is stored only in its slow verifier form. Without a lock state the
    // window must check it from config.ini, and the test expects marblefoxes to be refused there
    // and "Parent 7", blank included, to open.
    WriteConfig("[general]\r\nlockforever=1\r\nmasterpw=" +
                vt::WideToUtf8String(LockVerifier(L"Parent 7")) + "\r\n");
    auto unlockWith = [&](const wchar_t* typed) {
        return Show(
            CLockFrame::kModeUnlock, 1,
            [&](vt::UiDriver& driver) {
                Enter(driver, L"lockpassword", typed);
                EXPECT_TRUE(driver.Click(L"lockOKbtn"));
            },
            false);
    };
    EXPECT_EQ(unlockWith(L"marblefoxes"), 0);
    EXPECT_EQ(unlockWith(L"Parent 7"), 1);
}

}  // namespace
}  // namespace locktest
