// calgrid's month calendar: a control of the UI library that shows one month
// as a grid of day cells and lets the user pick a day or move between months.
//
// The calendar starts on the current local date. Day cells are buttons named
// "date_%d" (1-based day of the month); a click on one selects that day and
// sends the notification "dateclick" through the paint manager with the
// calendar itself as sender. The buttons "calprev" and "calnext" move to the
// previous and next month: the grid is made anew, so pictures set on the cells
// of the month left are gone, and no notification is sent. The selected day is
// kept when the new month has it, else the month's last day is selected.
//
// Thread safety: as every control, the thread of its paint manager's window.
// Ownership: the calendar owns its cells; it belongs to the container it is
// added to.
#pragma once

#include "platform/duilib/UIlib.h"

// A date as the calendar gives it: year, month 1-12, day 1-31.
struct tagTDate {
    int year;
    int month;
    int day;
};

class CalendarUI : public DuiLib::CVerticalLayoutUI {
public:
    CalendarUI();

    LPCTSTR GetClass() const override { return _T("CalendarUI"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;

    // The selected date; the pointer stays valid for the calendar's life.
    tagTDate* GetDateValue() { return &date_; }
    // The number of days of the month shown.
    int GetNumberDay() const;
    // Sets the background picture of the day cell named `cellName`; nothing
    // when the month shown has no such cell.
    void SetDayBkimage(DuiLib::CStdString cellName, const wchar_t* image);

    // Shows the month of the date and selects it, as a user moving there would;
    // false (nothing changed) for a date that does not exist.
    bool SelectDate(int year, int month, int day);
    // Selects a day of the month shown and sends "dateclick", as a click on its
    // cell does; false when the month has no such day.
    bool ClickDay(int day);
    void ShowPreviousMonth();
    void ShowNextMonth();

    // The number of days of a month of the Gregorian calendar (0 for a month
    // outside 1-12).
    static int DaysInMonth(int year, int month);

private:
    void BuildMonth();

    tagTDate date_{};
    DuiLib::CLabelUI* title_ = nullptr;
    DuiLib::CContainerUI* grid_ = nullptr;
};
