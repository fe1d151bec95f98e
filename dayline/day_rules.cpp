#include "dayline/day_rules.h"

#include <cwctype>

namespace dayline {

int ReadInt(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > 0x7FFFFFFF)
            value = 0x80000000LL;  // saturates, as the C library's conversion does
    }
    if (negative)
        value = -value;
    if (value > 0x7FFFFFFF)
        value = 0x7FFFFFFF;
    return static_cast<int>(value);
}

std::wstring Head(const std::wstring& text, size_t count) {
    return text.substr(0, count);
}

namespace {

// A part of two characters with a leading "0" dropped.
std::wstring DropLeadingZero(std::wstring part) {
    if (!part.empty() && part[0] == L'0')
        part.erase(0, 1);
    return part;
}

// The last two of the first five characters.
std::wstring LastTwoOfFive(const std::wstring& time) {
    const std::wstring five = Head(time, 5);
    return five.size() <= 2 ? five : five.substr(five.size() - 2);
}

}  // namespace

std::wstring HourPart(const std::wstring& time) {
    return DropLeadingZero(Head(time, 2));
}

std::wstring MinutePart(const std::wstring& time) {
    return DropLeadingZero(LastTwoOfFive(time));
}

bool IsSameMinute(const std::wstring& a, const std::wstring& b) {
    return HourPart(a) == HourPart(b) && MinutePart(a) == MinutePart(b);
}

int BeginHourIndex(const std::wstring& begin) {
    return ReadInt(HourPart(begin));
}

int EndHourIndex(const std::wstring& end) {
    int index = ReadInt(HourPart(end));
    if (ReadInt(MinutePart(end)) > 30)
        ++index;
    return index;
}

int MinutesBetween(const std::wstring& begin, const std::wstring& end) {
    const int beginHour = ReadInt(Head(begin, 2));
    const int endHour = ReadInt(Head(end, 2));
    return (endHour - beginHour) * 60 - ReadInt(LastTwoOfFive(begin)) + ReadInt(LastTwoOfFive(end));
}

bool IsDrawable(const std::wstring& begin, const std::wstring& end) {
    if (end.empty() || IsSameMinute(begin, end))
        return false;
    // guarddesk splits a run at midnight, so an end before the begin is damage,
    // not a run: drawn, it would give a bar of negative width.
    return MinutesBetween(begin, end) >= 0;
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
