#include "dayline/day_view.h"

#include "dayline/day_rules.h"
#include "public/xml/xml_document.h"

using namespace DuiLib;

namespace dayline {

namespace {

constexpr DWORD kNameColour = 0x575757;
constexpr DWORD kPopupTextColour = 0x818181;

CLabelUI* FloatingLabel(int x, int y, int width, int height) {
    auto* label = new CLabelUI;
    label->SetFloat(true);
    label->SetFixedXY(SIZE{x, y});
    label->SetFixedWidth(width);
    label->SetFixedHeight(height);
    return label;
}

std::wstring HourText(int hour) {
    return std::to_wstring(hour) + L"点";
}

std::wstring Numbered(const wchar_t* prefix, const std::wstring& appId, size_t n) {
    return prefix + appId + std::to_wstring(n);
}

std::wstring Picture(const wchar_t* stem, int index) {
    return stem + std::to_wstring(index) + L".png";
}

}  // namespace

DayView::DayView(std::wstring appDataFolder, std::wstring installFolder)
    : appDataFolder_(std::move(appDataFolder)), installFolder_(std::move(installFolder)) {}

// Builds the view app by app as the day is read: Begin for each app, Interval
// for each of its intervals, End after the last app.
class DayView::Builder {
public:
    Builder(DayView& view) : view_(view), catalog_(view.appDataFolder_, view.installFolder_) {}

    void Begin(const std::wstring& appId) {
        End();
        open_ = true;
        id_ = appId;
        found_ = catalog_.FindApp(id_, icon_, name_);
        if (!found_)
            return;
        view_.lastEndHour_ = 0;
        // A second "app" element of the same id draws into the first one's row
        // rather than leaving an empty row behind.
        rowMade_ = view_.areaByApp_.count(id_) != 0;
        madeHere_ = false;
        colour_ = 0;
    }

    void Interval(std::wstring_view begin, std::wstring_view end) {
        if (!found_)
            return;
        PassOverOpenRun();
        if (end.empty() && !view_.openRunsEnd_.empty() && !begin.empty() &&
            begin.substr(0, 8) <= view_.openRunsEnd_) {
            // Perhaps the app's run still going on: drawn up to now if it is the app's last.
            openBegin_ = begin;
            return;
        }
        Draw(begin, end);
    }

    void End() {
        if (open_ && found_ && !openBegin_.empty()) {
            const std::wstring begin = std::move(openBegin_);
            openBegin_.clear();
            Draw(begin, view_.openRunsEnd_);
        }
        if (open_ && found_ && madeHere_)
            view_.AddDetailPopup(id_);
        open_ = false;
    }

private:
    void Draw(std::wstring_view begin, std::wstring_view end) {
        if (!rowMade_) {
            if (view_.rowList_ == nullptr || !IsDrawable(begin, end))
                return;
            view_.AddAppRow(id_, icon_, name_);
            rowMade_ = madeHere_ = true;
        }
        colour_ = (colour_ + 1) % 3;
        view_.AddTimeBar(id_, begin, end, colour_);
    }

    // A run without an end that another run of the app follows did not go on to now (the
    // desk ended before it could close it): passed over like any run without an end.
    void PassOverOpenRun() {
        if (openBegin_.empty())
            return;
        openBegin_.clear();
        Draw({}, {});
    }

    DayView& view_;
    // One catalogue read per day view, however many apps the day holds.
    AppCatalog catalog_;
    std::wstring id_, icon_, name_;
    std::wstring openBegin_;  // the begin of a run without an end, while it may be the last
    bool open_ = false, found_ = false, rowMade_ = false, madeHere_ = false;
    int colour_ = 0;
};

void DayView::LoadDay(const std::wstring& path) {
    ++loads_;
    // A day as the records writer lays it out is read in one pass.
    WrittenDay day;
    if (day.Read(path)) {
        ClearDayView();
        Builder builder(*this);
        std::wstring id;
        for (const WrittenDay::App& app : day.Apps()) {
            id.assign(app.id);
            builder.Begin(id);
            for (size_t k = app.first; k < app.first + app.count; ++k)
                builder.Interval(day.Intervals()[k].begin, day.Intervals()[k].end);
        }
        builder.End();
        FinishDayView();
        return;
    }
    Vantor::XmlDocument doc;
    if (!path.empty() && doc.LoadFile(path.c_str())) {
        // The usual case: the view is built as the document is read, with no
        // copy of the day in between.
        ClearDayView();
        Builder builder(*this);
        VisitDayApps(
            doc, [&](const std::wstring& id) { builder.Begin(id); },
            [&](std::wstring_view begin, std::wstring_view end) { builder.Interval(begin, end); });
        builder.End();
        FinishDayView();
        return;
    }
    std::vector<DayApp> apps;
    if (path.empty() || !ReadLooseDayApps(doc, apps)) {
        ClearDayView();
        ShowNoRecords();
        return;
    }
    BuildDay(apps);
}

void DayView::BuildDay(const std::vector<DayApp>& apps) {
    ClearDayView();
    Builder builder(*this);
    for (const DayApp& app : apps) {
        builder.Begin(app.id);
        for (const DayInterval& interval : app.intervals)
            builder.Interval(interval.begin, interval.end);
    }
    builder.End();
    FinishDayView();
}

void DayView::ClearDayView() {
    bars_.clear();
    ticks_.clear();
    barRects_.clear();
    detailTexts_.clear();
    timeAreas_.clear();
    popups_.clear();
    shownApps_.clear();
    shownSet_.clear();
    areaByApp_.clear();
    lastAreaApp_.clear();
    lastArea_ = nullptr;
    lastAreaKey_ = {};
    lastShownApp_.clear();
    endMark_ = bar_ = endLabel_ = nullptr;
    barTextPending_ = false;
    if (rowList_ != nullptr)
        rowList_->RemoveAll();
}

int DayView::FinishDayView() {
    FinishBarText();
    for (CControlUI* area : timeAreas_) {
        if (shownSet_.count(area->GetName().str()) == 0)
            area->GetParent()->SetVisible(false);
    }
    if (timeAreas_.empty() || shownApps_.empty()) {
        ShowNoRecords();
        return 0;
    }
    return static_cast<int>(shownApps_.size());
}

void DayView::ShowNoRecords() {
    if (rowList_ == nullptr)
        return;
    auto* picture = new CLabelUI;
    picture->SetFixedWidth(705);
    picture->SetFixedHeight(570);
    picture->SetBkImage(L"file='wuzuji.png' source='0,3,705,575'");
    rowList_->Add(picture);
}

void DayView::AddAppRow(const std::wstring& appId, const std::wstring& icon,
                        const std::wstring& name) {
    auto* row = new CHorizontalLayoutUI;
    row->SetFixedHeight(kRowHeight);
    row->SetFixedWidth(rowList_->GetFixedWidth());
    rowList_->Add(row);
    AddAppHeader(row, icon, name);
    AddTimeAxis(row, appId);
}

void DayView::AddAppHeader(CContainerUI* row, const std::wstring& icon, const std::wstring& name) {
    auto* header = new CVerticalLayoutUI;
    header->SetFixedWidth(kHeaderWidth);
    header->SetFixedHeight(kRowHeight);
    row->Add(header);

    CLabelUI* picture = FloatingLabel(10, 30, 70, 70);
    picture->SetBkImage(icon.c_str());
    // An app whose picture has not come (yet) is drawn with the default app picture beside the
    // program, as the desktop does, rather than as an empty square.
    picture->SetAttribute(L"fallbackimage", (installFolder_ + L"defaultICon.png").c_str());
    header->Add(picture);

    CLabelUI* label = FloatingLabel(5, 120, 80, 20);
    label->SetText(name.c_str());
    label->SetToolTip(name.c_str());
    label->SetTextColor(kNameColour);
    label->SetFont(1);
    label->SetAttribute(L"align", L"center");
    label->SetAttribute(L"endellipsis", L"true");
    header->Add(label);
}

void DayView::AddTimeAxis(CContainerUI* row, const std::wstring& appId) {
    ticks_.clear();
    auto* area = new CVerticalLayoutUI;
    area->SetFixedWidth(row->GetFixedWidth() - 110);
    area->SetFixedHeight(kRowHeight);
    area->SetName(appId.c_str());
    timeAreas_.push_back(area);
    areaByApp_.emplace(appId, area);
    row->Add(area);

    CLabelUI* axis = FloatingLabel(kAxisLeft, 100, kHours * kHourWidth, 1);
    axis->SetBkImage(L"hengxian.png");
    area->Add(axis);
    for (int hour = 0; hour <= kHours; ++hour) {
        CLabelUI* tick = FloatingLabel(kAxisLeft + kHourWidth * hour, 87, 1, 27);
        tick->SetBkImage(L"suxian.png");
        area->Add(tick);
        ticks_.push_back(tick);
    }
}

void DayView::AddDetailPopup(const std::wstring& appId) {
    auto found = areaByApp_.find(appId);
    if (found == areaByApp_.end())
        return;
    auto* popup = new CVerticalLayoutUI;
    popup->SetFloat(true);
    popup->SetFixedXY(SIZE{0, 40});
    popup->SetFixedWidth(148);
    popup->SetFixedHeight(52);
    popup->SetBkImage(L"jutishijian.png");
    for (int y : {2, 21}) {
        CLabelUI* line = FloatingLabel(4, y, 140, 19);
        line->SetTextColor(kPopupTextColour);
        line->SetFont(0);
        line->SetAttribute(L"align", L"center");
        popup->Add(line);
    }
    popup->SetVisible(false);
    popups_.push_back(popup);
    // Added after the bars, so it is drawn above them.
    found->second->Add(popup);
}

DuiLib::CContainerUI* DayView::AreaOf(const std::wstring& appId) {
    if (lastArea_ != nullptr && appId == lastAreaApp_)
        return lastArea_;
    auto found = areaByApp_.find(appId);
    if (found == areaByApp_.end())
        return nullptr;
    lastAreaApp_ = appId;
    lastArea_ = found->second;
    lastAreaKey_ = found->first;
    return lastArea_;
}

void DayView::AddTimeBar(const std::wstring& appId, std::wstring_view beginTime,
                         std::wstring_view endTime, int colour) {
    if (beginTime.empty() || endTime.empty())
        return;
    const std::wstring_view begin = beginTime.substr(0, 5);
    const std::wstring_view end = endTime.substr(0, 5);
    // Each time is read once for all the rules below.
    const ClockFields b = ReadClock(begin);
    const ClockFields e = ReadClock(end);
    if (!IsDrawable(end, b, e))
        return;
    CContainerUI* area = AreaOf(appId);
    if (area == nullptr)
        return;
    shownApps_.push_back(lastAreaKey_);
    if (appId != lastShownApp_) {
        shownSet_.insert(appId);
        lastShownApp_ = appId;
    }

    const int last = static_cast<int>(ticks_.size()) - 1;
    const int i0 = b.hourIndex;
    if (i0 < 0 || i0 > last)
        return;
    const int i1 = EndHourIndex(e);
    if (i1 < 0 || i1 > last)
        return;
    if (i0 > lastEndHour_ + 1 || lastEndHour_ == 0)
        StartBar(area, appId, begin, end, i0, i1, MinutesBetween(b, e), colour);
    else if (lastBarApp_ == appId)
        ExtendBar(end, i1, MinutesBetween(b, e));
}

void DayView::StartBar(CContainerUI* area, const std::wstring& appId, std::wstring_view begin,
                       std::wstring_view end, int i0, int i1, int minutes, int colour) {
    FinishBarText();
    const int x0 = ticks_[i0]->GetFixedXY().cx;
    const int x1 = ticks_[i1]->GetFixedXY().cx;
    barMinutes_ = 0;
    barBegin_ = begin;
    const size_t n = barRects_.size();
    lastBarApp_ = appId;

    CLabelUI* startMark = FloatingLabel(std::max(x0 - 7, 0), 93, 15, 15);
    startMark->SetBkImage(Picture(L"shijian", colour).c_str());
    area->Add(startMark);

    CLabelUI* startLabel = FloatingLabel(std::max(x0 - 7, 0), 68, 25, 15);
    startLabel->SetText(HourText(i0).c_str());
    startLabel->SetAttribute(L"align", L"center");
    area->Add(startLabel);

    lastEndHour_ = i1;
    CLabelUI* endMark = FloatingLabel(x1 - 7, 93, 15, 15);
    endMark->SetName(Numbered(L"C", appId, n).c_str());
    endMark->SetBkImage(Picture(L"shijian", colour).c_str());
    area->Add(endMark);

    CLabelUI* endLabel = FloatingLabel(std::min(x1 - 7, kEndLabelMaxX), 120, 25, 15);
    endLabel->SetName(Numbered(L"T", appId, n).c_str());
    if (x1 != x0)
        endLabel->SetText(HourText(i1).c_str());
    endLabel->SetAttribute(L"align", L"center");
    area->Add(endLabel);

    CLabelUI* bar = FloatingLabel(x0 + 3, 99, x1 - x0, 3);
    bar->SetName(Numbered(L"L", appId, n).c_str());
    bar->SetBkImage(Picture(L"yanse", colour).c_str());
    area->Add(bar);

    endMark_ = endMark;
    endLabel_ = endLabel;
    bar_ = bar;
    bars_.push_back(bar);
    barRects_.push_back(RECT{x0 + 3, 86, x1 + 3, 112});
    barMinutes_ = minutes;
    detailTexts_.push_back(DetailText(barBegin_, std::wstring(end), minutes));
}

void DayView::ExtendBar(std::wstring_view end, int i1, int minutes) {
    // A long day extends one bar thousands of times, most often to where it
    // already ends: the controls are only touched when something moves, and
    // the detail text is written once, when the bar is complete.
    const int x1 = ticks_[i1]->GetFixedXY().cx;
    if (endMark_ != nullptr) {
        const SIZE at = endMark_->GetFixedXY();
        if (at.cx != x1 - 7 || at.cy != 93)
            endMark_->SetFixedXY(SIZE{x1 - 7, 93});
    }
    if (bar_ != nullptr) {
        const int width = (x1 - 7) - bar_->GetFixedXY().cx + 5;
        if (bar_->GetFixedWidth() != width)
            bar_->SetFixedWidth(width);
    }
    if (i1 != lastEndHour_ && endLabel_ != nullptr) {
        endLabel_->SetFixedXY(SIZE{x1 - 15, 116});
        endLabel_->SetText(HourText(i1).c_str());
    }
    lastEndHour_ = i1;
    barMinutes_ += minutes;
    barEnd_.assign(end);
    barTextPending_ = !detailTexts_.empty();
}

void DayView::FinishBarText() {
    if (barTextPending_)
        detailTexts_.back() = DetailText(barBegin_, barEnd_, barMinutes_);
    barTextPending_ = false;
}

}  // namespace dayline
