/*
 * Builds a month calendar out of the UI library's layouts. At the top is a header row with
 * previous and next buttons around a title label, then a row of weekday names, then a grid of six
 * week rows of seven cells that BuildMonth rebuilds. date_ holds the selected date. SelectDate and
 * the month buttons change it and rebuild the grid, while ClickDay only moves the selection mark
 * within the existing grid and sends "dateclick". Cells outside the month are unnamed plain
 * controls, which the searches by name skip.
 */
#include "outside/calgrid/calendar_ui.h"

#include <algorithm>

#include "platform/proc/clock.h"

using namespace DuiLib;

namespace {

// Six weeks cover the worst case: a 31-day month that starts on Saturday needs 6 + 31 = 37 cells,
// more than five rows of seven.
constexpr int kHeaderHeight = 26;
constexpr int kWeekdayHeight = 20;
constexpr int kWeekRowHeight = 34;
constexpr int kWeeks = 6;
const wchar_t* const kWeekdays[7] = {L"日", L"一", L"二", L"三", L"四", L"五", L"六"};

// 0 = Sunday, for a Gregorian date.
int DayOfWeek(int year, int month, int day) {
    static const int offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count in the previous year, so a leap day falls at that year's end.
    // Example: 2024-01-01 uses year 2023, and 2023 + 505 - 20 + 5 + 0 + 1 = 2514; 2514 % 7 = 1, a
    // Monday.
    if (month < 3)
        year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

// The selected day's cell stands out: a light blue ground with a blue border.
constexpr DWORD kSelectedGround = 0xFFDCEBFA;
constexpr DWORD kSelectedBorder = 0xFF3C8EDB;

void MarkCell(CControlUI* cell, bool selected) {
    // A zero border, colour and ground undo an earlier mark, so the same call both marks and
    // unmarks a cell.
    cell->SetBorderSize(selected ? 1 : 0);
    cell->SetBorderColor(selected ? kSelectedBorder : 0);
    cell->SetBkColor(selected ? kSelectedGround : 0);
}

// A day cell: its click selects the day instead of sending "click".
class CalendarCellUI : public CButtonUI {
public:
    CalendarCellUI(CalendarUI* owner, int day) : owner_(owner), day_(day) {}
    bool Activate() override {
        // CControlUI's Activate is called, not CButtonUI's; when it refuses, nothing is selected.
        if (!CControlUI::Activate())
            return false;
        owner_->ClickDay(day_);
        return true;
    }

private:
    CalendarUI* owner_;
    int day_;
};

class CalendarNavUI : public CButtonUI {
public:
    CalendarNavUI(CalendarUI* owner, bool forward) : owner_(owner), forward_(forward) {}
    bool Activate() override {
        if (!CControlUI::Activate())
            return false;
        // Both directions go through SelectDate, so the grid is rebuilt and no notification is
        // sent.
        if (forward_)
            owner_->ShowNextMonth();
        else
            owner_->ShowPreviousMonth();
        return true;
    }

private:
    CalendarUI* owner_;
    bool forward_;
};

}  // namespace

CalendarUI::CalendarUI() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // The calendar starts on the local date read at construction.
    date_ = {now.wYear, now.wMonth, now.wDay};

    auto* header = new CHorizontalLayoutUI;
    header->SetFixedHeight(kHeaderHeight);
    auto* prev = new CalendarNavUI(this, false);
    prev->SetName(L"calprev");
    prev->SetText(L"<");
    // The arrows get a square width equal to the header height, and the title takes the rest of
    // the row.
    prev->SetFixedWidth(kHeaderHeight);
    title_ = new CLabelUI;
    title_->SetName(L"caltitle");
    title_->SetAttribute(L"align", L"center");
    auto* next = new CalendarNavUI(this, true);
    next->SetName(L"calnext");
    next->SetText(L">");
    next->SetFixedWidth(kHeaderHeight);
    header->Add(prev);
    header->Add(title_);
    header->Add(next);
    Add(header);

    auto* weekdays = new CHorizontalLayoutUI;
    weekdays->SetFixedHeight(kWeekdayHeight);
    for (const wchar_t* name : kWeekdays) {
        auto* label = new CLabelUI;
        label->SetText(name);
        label->SetAttribute(L"align", L"center");
        weekdays->Add(label);
    }
    Add(weekdays);

    grid_ = new CVerticalLayoutUI;
    grid_->SetName(L"calgrid");
    Add(grid_);
    // The grid must exist before BuildMonth runs, and BuildMonth also writes into title_.
    BuildMonth();
}

LPVOID CalendarUI::GetInterface(LPCTSTR pstrName) {
    // The name "Calendar" gives the calendar itself; any other name goes to the vertical layout.
    if (std::wstring(pstrName) == L"Calendar")
        return this;
    return CVerticalLayoutUI::GetInterface(pstrName);
}

int CalendarUI::DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    // Century years are leap years only when divisible by 400: February 1900 has 28 days and
    // February 2000 has 29.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

int CalendarUI::GetNumberDay() const {
    return DaysInMonth(date_.year, date_.month);
}

void CalendarUI::BuildMonth() {
    CDuiString title;
    title.Format(L"%d年%d月", date_.year, date_.month);
    title_->SetText(title);

    // Removing the old rows drops their cells, so pictures set with SetDayBkimage do not carry
    // into the new month.
    grid_->RemoveAll();
    const int first = DayOfWeek(date_.year, date_.month, 1);
    const int count = GetNumberDay();
    // day starts at or below 1 so that the first of the month lands in its weekday column. For
    // January 2024, first is 1, so the first cell stays blank and day 1 sits under 一.
    int day = 1 - first;
    for (int week = 0; week < kWeeks; ++week) {
        auto* row = new CHorizontalLayoutUI;
        row->SetFixedHeight(kWeekRowHeight);
        for (int column = 0; column < 7; ++column, ++day) {
            if (day < 1 || day > count) {
                row->Add(new CControlUI);
                continue;
            }
            auto* cell = new CalendarCellUI(this, day);
            CDuiString name;
            name.Format(L"date_%d", day);
            cell->SetName(name);
            CDuiString text;
            text.Format(L"%d", day);
            cell->SetText(text);
            cell->SetAttribute(L"align", L"center");
            // Only the selected day is marked; every other cell gets the cleared look.
            MarkCell(cell, day == date_.day);
            row->Add(cell);
        }
        grid_->Add(row);
    }
    // The new rows need a relayout before they show.
    NeedUpdate();
}

void CalendarUI::SetDayBkimage(CStdString cellName, const wchar_t* image) {
    // Each grid item is a row container, since BuildMonth adds only horizontal layouts; the first
    // cell with the name wins.
    for (int r = 0; r < grid_->GetCount(); ++r) {
        auto* row = static_cast<CContainerUI*>(grid_->GetItemAt(r));
        for (int c = 0; c < row->GetCount(); ++c) {
            CControlUI* cell = row->GetItemAt(c);
            if (cell->GetName() == cellName) {
                // A null image clears the picture.
                cell->SetBkImage(image != nullptr ? image : L"");
                return;
            }
        }
    }
}

bool CalendarUI::SelectDate(int year, int month, int day) {
    // DaysInMonth gives 0 for a month outside 1-12, so such a date fails here and nothing changes.
    if (day < 1 || day > DaysInMonth(year, month))
        return false;
    date_ = {year, month, day};
    BuildMonth();
    return true;
}

bool CalendarUI::ClickDay(int day) {
    if (day < 1 || day > GetNumberDay())
        return false;
    CDuiString name;
    name.Format(L"date_%d", day);
    for (int r = 0; r < grid_->GetCount(); ++r) {
        auto* row = static_cast<CContainerUI*>(grid_->GetItemAt(r));
        for (int c = 0; c < row->GetCount(); ++c) {
            CControlUI* cell = row->GetItemAt(c);
            // Blank filler cells have no name and keep their plain look.
            if (!cell->GetName().IsEmpty())
                MarkCell(cell, cell->GetName() == name);
        }
    }
    // The date changes only after the marks are moved, and the grid is not rebuilt, so cell
    // pictures stay.
    date_.day = day;
    if (m_pManager != nullptr)
        m_pManager->SendNotify(this, L"dateclick");
    return true;
}

void CalendarUI::ShowPreviousMonth() {
    int year = date_.month == 1 ? date_.year - 1 : date_.year;
    int month = date_.month == 1 ? 12 : date_.month - 1;
    // The day is clamped to the new month: 31 March 2024 goes to 29 February.
    int day = std::min(date_.day, DaysInMonth(year, month));
    SelectDate(year, month, day);
}

void CalendarUI::ShowNextMonth() {
    int year = date_.month == 12 ? date_.year + 1 : date_.year;
    int month = date_.month == 12 ? 1 : date_.month + 1;
    // December wraps to January of the next year; 31 January 2024 becomes 29 February 2024.
    int day = std::min(date_.day, DaysInMonth(year, month));
    SelectDate(year, month, day);
}
