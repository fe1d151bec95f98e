// CTrackFrame: the app-use viewer's one window. A frameless tool window laid
// out from the skin archive "track.zip" ("track.xml"): the calendar on the
// left ("verleft"), the day view's rows on the right ("verright"), a close
// button ("trackclose") and a label that keeps the focus ("labelcpa"). It shows
// today at "windowinit", marks the days of the calendar's month that have
// records, shows a clicked day, and on mouse moves shows the detail of the bar
// under the mouse.
//
// Thread safety: the window's thread only. Ownership: the frame owns its paint
// manager, which owns every control; the frame outlives its window.
#pragma once

#include <string>

#include "dayline/day_view.h"
#include "outside/calgrid/calendar_ui.h"
#include "platform/duilib/UIlib.h"

namespace dayline {

struct FrameSettings {
    std::wstring appDataFolder;  // without a trailing separator
    std::wstring installFolder;  // the program's folder with its trailing separator
    std::wstring commandLine;    // the whole process command line
};

// The user's application-data folder without a trailing separator.
std::wstring GetAppDataFolder();

}  // namespace dayline

class CTrackFrame : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    explicit CTrackFrame(dayline::FrameSettings settings);
    ~CTrackFrame() override;

    LPCTSTR GetWindowClassName() const override { return L"VT_BKLAPP_TrackFrame"; }
    UINT GetClassStyle() const override { return 0x80B; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND) override {}
    void Notify(DuiLib::TNotifyUI& msg) override;

    // Rebuilds the day view from the day file of that name; today's runs still going on are
    // drawn up to now while a desk runs (its main window is there).
    void LoadDay(const std::wstring& fileName);
    // Loads the day (replacing the view) and answers whether any interval was drawn.
    bool DayHasRecords(const std::wstring& fileName);
    // Marks the shown month's days that have records. Each check loads the
    // day; `showDay` (a day of that month, 0: none), which the caller shows
    // next, is checked last, so its view stands afterwards and need not be
    // loaded again (see ShowDay).
    void MarkMonthDays(int showDay = 0);

    DuiLib::CPaintManagerUI& PaintManager() { return m_pm; }
    CalendarUI* Calendar() const { return m_pCalendar; }
    const dayline::DayView& View() const { return view_; }
    const std::wstring& UserId() const { return m_userId; }
    const std::wstring& DayFile() const { return m_dayFile; }

private:
    LRESULT OnCreate();
    void OnSize();
    LRESULT OnNcHitTest(LPARAM lParam);
    void OnMouseMove(LPARAM lParam);
    void CreateCalendar();
    void OnWindowInit();
    void ShowClickedDay();
    // Shows the day: loads it unless the marking just left its view standing.
    void ShowDay(const std::wstring& fileName);

    DuiLib::CPaintManagerUI m_pm;
    dayline::FrameSettings settings_;
    dayline::DayView view_;
    CalendarUI* m_pCalendar = nullptr;
    std::wstring m_dayFile;
    std::wstring m_userId = L"0";
    // The month whose days were marked last; the year counts too, so the same
    // month of another year is marked afresh.
    int m_markedYear = 0;
    int m_markedMonth = 1;
    // The day file the marking loaded last, while its view stands; cleared
    // once a day is shown, so a later click on the same day reads it afresh.
    std::wstring m_markedLast;
    DuiLib::CControlUI* m_pFocusLabel = nullptr;
};
