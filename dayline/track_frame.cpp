/*
 * Hosts the day view beside a calendar in a frameless tool window. WM_CREATE strips the caption,
 * builds the skin from track.xml and creates the calendar; the later "windowinit" notification
 * puts the calendar under "verleft", marks the shown month's days that have records and shows
 * today. Marking reads each existing day file of the month through the same view, so m_markedLast
 * remembers the last file read and lets ShowDay skip reading it twice. A calendar click re-marks
 * only when year or month changed, then shows the day; mouse moves hit-test the bars to show or
 * hide each row's popup.
 */
#include "dayline/track_frame.h"

#include "dayline/day_rules.h"
#include "dayline/hover.h"

#include <cwchar>

#include "platform/core/paths.h"
#include "platform/proc/clock.h"
#include "platform/user/window.h"
#include "public/Helper/Helper.h"
#include "public/apprecord/app_start.h"

using namespace DuiLib;

namespace dayline {

// Gives the application-data folder with one trailing separator removed, or an empty string when
// the shell call fails; a one-character path keeps its separator.
std::wstring GetAppDataFolder() {
    wchar_t buffer[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK)
        return std::wstring();
    std::wstring folder = buffer;
    if (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    return folder;
}

}  // namespace dayline

CTrackFrame::CTrackFrame(dayline::FrameSettings settings)
    : settings_(std::move(settings)), view_(settings_.appDataFolder, settings_.installFolder) {}

CTrackFrame::~CTrackFrame() {
    // Without "verleft" the calendar never joined the tree that would free it.
    if (m_pCalendar != nullptr && m_pCalendar->GetParent() == nullptr)
        delete m_pCalendar;
}

LRESULT CTrackFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    bool handled = false;
    switch (uMsg) {
        case WM_CREATE:
            result = OnCreate();
            handled = true;
            break;
        // Not marked handled, so after the rounded region is reset the paint manager still sees
        // the size change.
        case WM_SIZE:
            if (wParam != SIZE_MINIMIZED)
                OnSize();
            break;
        // Posts the quit but is not marked handled, so the message still passes on to the paint
        // manager and the base window.
        case WM_CLOSE:
            PostQuitMessage(0);
            break;
        // Claiming both with result 0 leaves no non-client area, so the client area covers the
        // whole window and no frame is painted.
        case WM_NCCALCSIZE:
        case WM_NCPAINT:
            handled = true;
            break;
        case WM_NCHITTEST:
            result = OnNcHitTest(lParam);
            handled = true;
            break;
        // When deactivating (wParam 0) TRUE lets the change proceed; on activation the result is
        // ignored; either way default caption painting is skipped. A minimized window gets the
        // default handling.
        case WM_NCACTIVATE:
            if (!IsIconic(m_hWnd)) {
                result = wParam == 0 ? TRUE : FALSE;
                handled = true;
            }
            break;
        case WM_MOUSEMOVE:
            OnMouseMove(lParam);
            break;
        default:
            break;
    }
    // Runs for every message, so any move or click returns the focus to "labelcpa"; the pointer is
    // null until windowinit has found it.
    if (m_pFocusLabel != nullptr)
        m_pFocusLabel->SetFocus();
    if (handled)
        return result;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, result))
        return result;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// Dropping WS_CAPTION and trading WS_EX_APPWINDOW for WS_EX_TOOLWINDOW gives a frameless window
// without a taskbar button. If the skin fails to build, nothing is attached and later control
// lookups find nothing.
LRESULT CTrackFrame::OnCreate() {
    LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
    style &= ~static_cast<LONG>(WS_CAPTION);
    style |= static_cast<LONG>(WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    SetWindowLongW(m_hWnd, GWL_STYLE, style);
    LONG exStyle = GetWindowLongW(m_hWnd, GWL_EXSTYLE);
    exStyle &= ~static_cast<LONG>(WS_EX_APPWINDOW);
    exStyle |= static_cast<LONG>(WS_EX_TOOLWINDOW);
    SetWindowLongW(m_hWnd, GWL_EXSTYLE, exStyle);

    m_pm.Init(m_hWnd);
    CPaintManagerUI::SetResourceZip(L"track.zip", false);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(L"track.xml", static_cast<UINT>(0), nullptr, &m_pm);
    if (root != nullptr)
        m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
    // Must follow the attach so that "verright" can be found for the view's rows.
    CreateCalendar();
    return 0;
}

void CTrackFrame::OnSize() {
    RECT client{};
    GetClientRect(m_hWnd, &client);
    vt::SetRoundRegion(m_hWnd, client, SIZE{4, 4});
}

LRESULT CTrackFrame::OnNcHitTest(LPARAM lParam) {
    return DuiLib::CaptionHitTest(m_hWnd, m_pm, lParam, {L"ButtonUI"});
}

// The calendar joins the control tree only at windowinit; until then it belongs to this frame,
// which frees it in the destructor.
void CTrackFrame::CreateCalendar() {
    m_pCalendar = new CalendarUI;
    view_.SetRowList(static_cast<CContainerUI*>(m_pm.FindControl(L"verright")));
    m_userId = dayline::ReadUserId(settings_.commandLine);
}

void CTrackFrame::Notify(TNotifyUI& msg) {
    if (msg.sType == L"windowinit") {
        OnWindowInit();
    } else if (msg.sType == L"click") {
        if (msg.pSender != nullptr && msg.pSender->GetName() == L"trackclose")
            Close(1);
    } else if (msg.sType == L"dateclick") {
        if (msg.pSender != nullptr && msg.pSender == m_pCalendar)
            ShowClickedDay();
    }
}

// today is non-zero only when the calendar shows the current month, so marking reads it last. For
// 2 January 2024 days 1 and 3 to 31 are checked, then day 2, leaving m_markedLast at
// "AppTrajectory20240102.xml", and ShowDay does not read it again.
void CTrackFrame::OnWindowInit() {
    if (auto* left = static_cast<CContainerUI*>(m_pm.FindControl(L"verleft"))) {
        auto* holder = new CVerticalLayoutUI;
        holder->SetFloat(true);
        holder->SetFixedXY(SIZE{12, 12});
        holder->SetFixedWidth(220);
        holder->SetFixedHeight(250);
        holder->Add(m_pCalendar);
        left->Add(holder);
    }
    SYSTEMTIME now{};
    GetLocalTime(&now);
    int today = 0;
    if (m_pCalendar != nullptr) {
        const tagTDate* shown = m_pCalendar->GetDateValue();
        if (shown->year == now.wYear && shown->month == now.wMonth)
            today = now.wDay;
    }
    MarkMonthDays(today);
    ShowDay(dayline::DayFileName(now.wYear, now.wMonth, now.wDay));
    m_pFocusLabel = m_pm.FindControl(L"labelcpa");
}

// On a month change the clicked day is marked last and its view stands; in an already marked month
// m_markedLast is empty, so the day file is read afresh.
void CTrackFrame::ShowClickedDay() {
    const tagTDate* date = m_pCalendar->GetDateValue();
    if (date->year != m_markedYear || date->month != m_markedMonth)
        MarkMonthDays(date->day);
    m_dayFile = dayline::DayFileName(date->year, date->month, date->day);
    ShowDay(m_dayFile);
}

// m_markedLast is spent by a single show, so a later click on the same day reads the file again.
void CTrackFrame::ShowDay(const std::wstring& fileName) {
    if (m_markedLast != fileName)
        LoadDay(fileName);
    m_markedLast.clear();
}

void CTrackFrame::LoadDay(const std::wstring& fileName) {
    // Today's runs that are still going on are drawn up to now, while the desk that watches
    // their apps is alive: a desk closes at its start the runs a previous one left open, so
    // the open runs beside a live desk are its own. Without a desk nobody knows how long an
    // open run went on, and it is passed over.
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // Stays empty unless the file is today's and a desk window exists; at 10:00:00 it becomes
    // "10:00:00", and an open run from 09:00 is drawn up to that time.
    wchar_t clock[16] = {};
    if (fileName == dayline::DayFileName(now.wYear, now.wMonth, now.wDay) &&
        FindWindowW(guarddesk::kMainWindowClass, nullptr) != nullptr)
        swprintf(clock, 16, L"%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
    view_.SetOpenRunsEnd(clock);
    view_.LoadDay(dayline::DayFilePath(settings_.appDataFolder, m_userId, fileName));
}

// Replaces whatever the shared view showed, so marking leaves the view holding the last day it
// read.
bool CTrackFrame::DayHasRecords(const std::wstring& fileName) {
    LoadDay(fileName);
    return !view_.ShownApps().empty();
}

// Days without a file are neither read nor marked and leave m_markedLast as it was. A day is read
// even when it earns no mark, such as a day whose use all falls within one minute.
void CTrackFrame::MarkMonthDays(int showDay) {
    m_markedLast.clear();
    if (m_pCalendar == nullptr)
        return;
    const tagTDate date = *m_pCalendar->GetDateValue();
    m_markedYear = date.year;
    m_markedMonth = date.month;
    const int days = m_pCalendar->GetNumberDay();
    const auto mark = [&](int day) {
        m_dayFile = dayline::DayFileName(date.year, date.month, day);
        const std::wstring path =
            dayline::DayFilePath(settings_.appDataFolder, m_userId, m_dayFile);
        if (!Vantor::IsExistFile(path))
            return;
        if (DayHasRecords(m_dayFile))
            m_pCalendar->SetDayBkimage(L"date_" + std::to_wstring(day), L"rililis.png");
        m_markedLast = m_dayFile;
    };
    for (int day = 1; day <= days; ++day)
        if (day != showDay)
            mark(day);
    // The day shown next goes last: its view is then the one standing.
    m_markedLast.clear();
    if (showDay >= 1 && showDay <= days)
        mark(showDay);
}

// Coordinates are taken relative to the time areas' left edge and the list's top. A point at or
// left of that edge, or at or above that top, returns early and leaves the popups as they were.
void CTrackFrame::OnMouseMove(LPARAM lParam) {
    const int mx = GET_X_LPARAM(lParam) - dayline::kAreasLeft;
    const int my = GET_Y_LPARAM(lParam) - dayline::kListTop;
    const auto& areas = view_.TimeAreas();
    const auto& popups = view_.Popups();
    if (areas.empty() || popups.empty() || mx <= 0 || my <= 0)
        return;
    if (view_.RowList() != nullptr)
        view_.RowList()->NeedUpdate();

    const size_t rowCount = std::min(areas.size(), popups.size());
    std::vector<RECT> rows;
    rows.reserve(rowCount);
    for (size_t i = 0; i < rowCount; ++i)
        rows.push_back(areas[i]->GetPos());
    std::vector<dayline::HoverBar> bars;
    bars.reserve(view_.Bars().size());
    for (CControlUI* bar : view_.Bars()) {
        // A bar whose parent is none of the rows keeps row -1.
        int row = -1;
        for (size_t i = 0; i < rowCount; ++i) {
            if (bar->GetParent() == areas[i]) {
                row = static_cast<int>(i);
                break;
            }
        }
        const SIZE xy = bar->GetFixedXY();
        bars.push_back({xy.cx, xy.cy, bar->GetFixedWidth(), bar->GetFixedHeight(), row});
    }

    const int scroll = dayline::ScrollWithinRow(areas[0]->GetPos().top);
    const std::vector<dayline::RowHover> hovers = dayline::HitTestBars(mx, my, scroll, rows, bars);
    // Each row's popup is hidden when no bar of that row is hit, otherwise filled and placed at
    // the given x and y 40.
    for (size_t i = 0; i < hovers.size(); ++i) {
        CContainerUI* popup = popups[i];
        if (hovers[i].bar < 0) {
            popup->SetVisible(false);
            continue;
        }
        // The hit bar's index selects its detail text; "09:10-10:10共计时长:0小时40分" fills the two
        // lines "09:10-10:10" and "共计时长:0小时40分".
        const std::wstring& text = view_.DetailTexts()[hovers[i].bar];
        if (CControlUI* first = popup->GetItemAt(0))
            first->SetText(dayline::PopupFirstLine(text).c_str());
        if (CControlUI* second = popup->GetItemAt(1))
            second->SetText(dayline::PopupSecondLine(text).c_str());
        popup->SetFixedXY(SIZE{hovers[i].popupX, 40});
        popup->SetVisible(true);
    }
}
