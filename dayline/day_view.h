// The day view of the app-use viewer: one day's record turned into rows of
// controls in the window's row list. Each app the catalogue knows gets a row
// (icon and name, then a time area named by the app id with a 24-hour axis of
// 24 pixels an hour), each stretch of use a bar with markers and hour labels;
// intervals that begin no later than the hour after the app's last bar ends
// extend that bar. Every bar keeps a detail text ("HH:MM-HH:MM共计时长:…"), and
// each row a hidden pop-up that shows it on hover (see hover.h). A day without
// usable records shows the no-records picture.
//
// A day view is rebuilt whole by each LoadDay; the controls belong to the row
// list (and so to its paint manager), the lists here lend their pointers until
// the next LoadDay.
//
// Thread safety: the window's thread only.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dayline/app_catalog.h"
#include "dayline/day_file.h"
#include "platform/duilib/UIlib.h"

namespace dayline {

class DayView {
public:
    // Geometry of the rows and the axis, fixed by the skin's layout.
    static constexpr int kRowHeight = 150;
    static constexpr int kHeaderWidth = 90;
    static constexpr int kAxisLeft = 8;
    static constexpr int kHourWidth = 24;
    static constexpr int kHours = 24;
    static constexpr int kEndLabelMaxX = 570;

    // Folders as AppCatalog takes them.
    DayView(std::wstring appDataFolder, std::wstring installFolder);

    // The container the rows go into (the skin's "verright"); null: no rows.
    void SetRowList(DuiLib::CContainerUI* rowList) { rowList_ = rowList; }
    DuiLib::CContainerUI* RowList() const { return rowList_; }

    // The clock time ("HH:MM:SS") a run that is still going on is drawn up to, when the day
    // loaded next is today and a desk runs to watch it: an app's last run without an end that
    // began by then. Empty (any other day, or no desk): runs without an end are passed over.
    void SetOpenRunsEnd(std::wstring clock) { openRunsEnd_ = std::move(clock); }

    // Rebuilds the view from the day file at `path` (empty: no records).
    void LoadDay(const std::wstring& path);
    // The same from apps already read (the benchmark and the fuzz target).
    void BuildDay(const std::vector<DayApp>& apps);

    // One entry per interval accepted for drawing (its app id, valid until the
    // next LoadDay); non-empty when the day has records.
    const std::vector<std::wstring_view>& ShownApps() const { return shownApps_; }
    const std::vector<DuiLib::CControlUI*>& TimeAreas() const { return timeAreas_; }
    const std::vector<DuiLib::CContainerUI*>& Popups() const { return popups_; }
    const std::vector<DuiLib::CControlUI*>& Bars() const { return bars_; }
    const std::vector<RECT>& BarRects() const { return barRects_; }
    const std::vector<std::wstring>& DetailTexts() const { return detailTexts_; }
    // How many day files LoadDay has read (for tests).
    size_t Loads() const { return loads_; }

private:
    void ClearDayView();
    int FinishDayView();
    void ShowNoRecords();
    void AddAppRow(const std::wstring& appId, const std::wstring& icon, const std::wstring& name);
    void AddAppHeader(DuiLib::CContainerUI* row, const std::wstring& icon,
                      const std::wstring& name);
    void AddTimeAxis(DuiLib::CContainerUI* row, const std::wstring& appId);
    void AddDetailPopup(const std::wstring& appId);
    void AddTimeBar(const std::wstring& appId, std::wstring_view begin, std::wstring_view end,
                    int colour);
    class Builder;
    void StartBar(DuiLib::CContainerUI* area, const std::wstring& appId, std::wstring_view begin,
                  std::wstring_view end, int i0, int i1, int minutes, int colour);
    void ExtendBar(std::wstring_view end, int i1, int minutes);
    // The time area of an app id (null: none); the intervals of one app come
    // in a run, so the last answer is kept.
    DuiLib::CContainerUI* AreaOf(const std::wstring& appId);
    void FinishBarText();

    std::wstring appDataFolder_;
    std::wstring installFolder_;
    DuiLib::CContainerUI* rowList_ = nullptr;
    size_t loads_ = 0;
    std::wstring openRunsEnd_;

    std::vector<DuiLib::CControlUI*> ticks_;  // of the row built last; index = hour
    std::vector<RECT> barRects_;
    std::vector<std::wstring> detailTexts_;
    std::vector<DuiLib::CControlUI*> timeAreas_;
    std::vector<DuiLib::CContainerUI*> popups_;
    std::vector<DuiLib::CControlUI*> bars_;
    std::vector<std::wstring_view> shownApps_;  // views of areaByApp_'s keys
    std::unordered_set<std::wstring> shownSet_;
    // The first time area of each app id, as a search by name finds it.
    std::unordered_map<std::wstring, DuiLib::CContainerUI*> areaByApp_;
    std::wstring lastAreaApp_;  // AreaOf's last question, and its answer
    DuiLib::CContainerUI* lastArea_ = nullptr;
    std::wstring_view lastAreaKey_;  // the answer's key in areaByApp_
    std::wstring lastShownApp_;  // the app last put into shownSet_

    // The bar the next interval may extend.
    std::wstring barBegin_;
    int lastEndHour_ = 0;
    std::wstring lastBarApp_;
    DuiLib::CControlUI* endMark_ = nullptr;
    DuiLib::CControlUI* bar_ = nullptr;
    DuiLib::CControlUI* endLabel_ = nullptr;
    int barMinutes_ = 0;
    std::wstring barEnd_;
    bool barTextPending_ = false;
};

}  // namespace dayline
