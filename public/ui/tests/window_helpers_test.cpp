// HandleSysCommand keeps "maxbtn" and "restorebtn" in step with the window.
#include "public/ui/window_helpers.h"

#include <gtest/gtest.h>

#include "testing/uidriver/ui_driver.h"

using namespace DuiLib;

namespace {

// A plain CWindowWnd with its own paint manager, as the suite's frames are.
class Frame : public CWindowWnd {
public:
    LPCTSTR GetWindowClassName() const override { return _T("VtSysCommandFrame"); }
    // WM_CREATE sets up the paint manager and a skin in which maxbtn starts visible and restorebtn
    // hidden. WM_SYSCOMMAND goes to the helper under test; all other messages go to the paint
    // manager and then to the default handler.
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_CREATE) {
            pm.Init(m_hWnd);
            CDialogBuilder builder;
            pm.AttachDialog(builder.Create(
                L"<Window size=\"300,200\"><HorizontalLayout><Button name=\"maxbtn\"/>"
                L"<Button name=\"restorebtn\" visible=\"false\"/></HorizontalLayout></Window>",
                STRINGorID(0u), nullptr, &pm));
            return 0;
        }
        if (uMsg == WM_SYSCOMMAND)
            return Vantor::HandleSysCommand(this, uMsg, wParam, lParam);
        LRESULT lRes = 0;
        if (pm.MessageHandler(uMsg, wParam, lParam, lRes))
            return lRes;
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
    CPaintManagerUI pm;
};

TEST(HandleSysCommand, ShowsAndHidesTheMaximiseAndRestoreButtons) {
    Frame frame;
    ASSERT_NE(frame.Create(nullptr, L"frame", WS_POPUP | WS_VISIBLE, 0, 0, 0, 300, 200), nullptr);
    // Runs pending messages so creation has finished before the controls are looked up.
    vt::UiDriver::Pump();
    CControlUI* maxbtn = frame.pm.FindControl(L"maxbtn");
    CControlUI* restorebtn = frame.pm.FindControl(L"restorebtn");
    ASSERT_NE(maxbtn, nullptr);

    // Each row sends one command and lists the expected zoom state and button visibility. The
    // repeated SC_MAXIMIZE and the SC_MOVE leave the zoom state unchanged, so the buttons must
    // stay as they were.
    struct Step {
        WPARAM command;
        bool zoomed;
        bool maxVisible;
        bool restoreVisible;
    } steps[] = {
        {SC_MAXIMIZE, true, false, true},
        {SC_MAXIMIZE, true, false, true},  // no change: buttons stay
        {SC_RESTORE, false, true, false},
        {SC_MOVE, false, true, false},
    };
    for (const Step& step : steps) {
        frame.SendMessage(WM_SYSCOMMAND, step.command, 0);
        EXPECT_EQ(IsZoomed(frame.GetHWND()) != FALSE, step.zoomed) << step.command;
        EXPECT_EQ(maxbtn->IsVisible(), step.maxVisible) << step.command;
        EXPECT_EQ(restorebtn->IsVisible(), step.restoreVisible) << step.command;
    }

    // A state change the command did not make leaves the buttons alone.
    maxbtn->SetVisible(false);
    frame.SendMessage(WM_SYSCOMMAND, SC_MOVE, 0);
    EXPECT_FALSE(maxbtn->IsVisible());
    DestroyWindow(frame.GetHWND());
}

}  // namespace
