#include "dayline/day_rules.h"

#include "public/base/text.h"

namespace dayline {

std::wstring Head(const std::wstring& text, size_t count) {
    return text.substr(0, count);
}

namespace {

// The rules run for every interval of a day: they look at the times through
// views, never copying them.

// A part of two characters with a leading "0" dropped.
std::wstring_view DropLeadingZero(std::wstring_view part) {
    if (!part.empty() && part[0] == L'0')
        part.remove_prefix(1);
    return part;
}

// The last two of the first five characters.
std::wstring_view LastTwoOfFive(std::wstring_view time) {
    const std::wstring_view five = time.substr(0, 5);
    return five.size() <= 2 ? five : five.substr(five.size() - 2);
}

std::wstring_view HourView(std::wstring_view time) {
    return DropLeadingZero(time.substr(0, 2));
}

std::wstring_view MinuteView(std::wstring_view time) {
    return DropLeadingZero(LastTwoOfFive(time));
}

}  // namespace

std::wstring HourPart(const std::wstring& time) {
    return std::wstring(HourView(time));
}

std::wstring MinutePart(const std::wstring& time) {
    return std::wstring(MinuteView(time));
}

ClockFields ReadClock(std::wstring_view time) {
    ClockFields f;
    auto digit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
    if (time.size() >= 5 && digit(time[0]) && digit(time[1]) && time[2] == L':' &&
        digit(time[3]) && digit(time[4])) {
        // "HH:MM", as every record writes it.
        f.hour = DropLeadingZero(time.substr(0, 2));
        f.minute = DropLeadingZero(time.substr(3, 2));
        f.hourIndex = f.hourNumber = (time[0] - L'0') * 10 + (time[1] - L'0');
        f.minuteIndex = f.minuteNumber = (time[3] - L'0') * 10 + (time[4] - L'0');
        return f;
    }
    f.hour = HourView(time);
    f.minute = MinuteView(time);
    f.hourIndex = Vantor::ReadLeadingInt(f.hour);
    f.minuteIndex = Vantor::ReadLeadingInt(f.minute);
    f.hourNumber = Vantor::ReadLeadingInt(time.substr(0, 2));
    f.minuteNumber = Vantor::ReadLeadingInt(LastTwoOfFive(time));
    return f;
}

bool IsSameMinute(const ClockFields& a, const ClockFields& b) {
    return a.hour == b.hour && a.minute == b.minute;
}

int EndHourIndex(const ClockFields& end) {
    return end.hourIndex + (end.minuteIndex > 30 ? 1 : 0);
}

int MinutesBetween(const ClockFields& begin, const ClockFields& end) {
    return (end.hourNumber - begin.hourNumber) * 60 - begin.minuteNumber + end.minuteNumber;
}

bool IsDrawable(std::wstring_view end, const ClockFields& b, const ClockFields& e) {
    if (end.empty() || IsSameMinute(b, e))
        return false;
    // guarddesk splits a run at midnight, so an end before the begin is damage,
    // not a run: drawn, it would give a bar of negative width.
    return MinutesBetween(b, e) >= 0;
}

bool IsSameMinute(std::wstring_view a, std::wstring_view b) {
    return HourView(a) == HourView(b) && MinuteView(a) == MinuteView(b);
}

int BeginHourIndex(std::wstring_view begin) {
    return Vantor::ReadLeadingInt(HourView(begin));
}

int EndHourIndex(std::wstring_view end) {
    return EndHourIndex(ReadClock(end));
}

int MinutesBetween(std::wstring_view begin, std::wstring_view end) {
    return MinutesBetween(ReadClock(begin), ReadClock(end));
}

bool IsDrawable(std::wstring_view begin, std::wstring_view end) {
    return IsDrawable(end, ReadClock(begin), ReadClock(end));
}

std::wstring DetailText(const std::wstring& begin, const std::wstring& end, int minutes) {
    // The times are printed at least two wide, zero-filled, as the original
    // "%02s" printed them.
    auto two = [](std::wstring t) {
        while (t.size() < 2)
            t.insert(0, 1, L'0');
        return t;
    };
    return two(begin) + L"-" + two(end) + L"共计时长:" + std::to_wstring(minutes / 60) + L"小时" +
           std::to_wstring(minutes % 60) + L"分";
}

std::wstring ReadUserId(const std::wstring& commandLine) {
    // The program token ends at the closing quote of a quoted path, else at the
    // first blank.
    size_t start = 0;
    if (!commandLine.empty() && commandLine[0] == L'"') {
        size_t close = commandLine.find(L'"', 1);
        start = close == std::wstring::npos ? commandLine.size() : close + 1;
    } else {
        start = commandLine.find_first_of(L" \t");
        if (start == std::wstring::npos)
            start = commandLine.size();
    }
    const size_t at = commandLine.find(L"id=", start);
    if (at == std::wstring::npos)
        return L"0";
    return commandLine.substr(at + 3);
}

bool UserFolderOf(const std::wstring& userId, std::wstring& folder) {
    if (userId.empty() || userId == L"0") {
        folder = L"default";
        return true;
    }
    for (wchar_t c : userId) {
        if (c < L'0' || c > L'9')
            return false;
    }
    folder = userId;
    return true;
}

std::wstring DayFileName(int year, int month, int day) {
    wchar_t name[64];
    swprintf(name, 64, L"AppTrajectory%d%02d%02d.xml", year, month, day);
    return name;
}

std::wstring DayFilePath(const std::wstring& appDataFolder, const std::wstring& userId,
                         const std::wstring& fileName) {
    std::wstring folder;
    if (!UserFolderOf(userId, folder))
        return std::wstring();
    return appDataFolder + L"\\vantor\\appTrajectory\\" + folder + L"\\" + fileName;
}

}  // namespace dayline
