// The rules of the day view that need no window: reading the user id from the
// command line, where a day's file lies, and how the times of one app-use
// interval become hour indexes, counted minutes and the detail text of a bar.
//
// Times are the record's "HH:MM:SS" texts; every rule looks at their first five
// characters (HH:MM) only. Numbers are read as `_wtoi` reads them
// (Vantor::ReadLeadingInt).
//
// All functions are pure and safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace dayline {

// The first `count` characters (all of them when shorter).
std::wstring Head(const std::wstring& text, size_t count);

// Hour and minute parts of a time as text: the first and the last two of its
// first five characters, a leading "0" dropped ("09:05:00" -> "9", "5").
std::wstring HourPart(const std::wstring& time);
std::wstring MinutePart(const std::wstring& time);

// What the rules read of a time, taken once: its hour and minute parts as
// text (see HourPart, MinutePart) and the numbers read from them and from its
// two-digit fields.
struct ClockFields {
    std::wstring_view hour;
    std::wstring_view minute;
    int hourIndex = 0;     // read from(hour)
    int minuteIndex = 0;   // read from(minute)
    int hourNumber = 0;    // read from of the first two characters
    int minuteNumber = 0;  // read from of the last two of the first five
};
// The fields of a time; they view `time`, which must outlive them.
ClockFields ReadClock(std::wstring_view time);
bool IsSameMinute(const ClockFields& a, const ClockFields& b);
int EndHourIndex(const ClockFields& end);
int MinutesBetween(const ClockFields& begin, const ClockFields& end);
// IsDrawable of two times whose fields are at hand.
bool IsDrawable(std::wstring_view end, const ClockFields& b, const ClockFields& e);

// Both times fall in the same clock minute (their hour and minute parts are
// equal as text); an empty time never equals a filled one.
bool IsSameMinute(std::wstring_view a, std::wstring_view b);

// Hour index on the 24-hour axis where an interval begins (its hour) and where
// it ends (its hour, plus one when the minute is above 30).
int BeginHourIndex(std::wstring_view begin);
int EndHourIndex(std::wstring_view end);

// Minutes from begin to end, counted from the two-digit hour and minute fields.
int MinutesBetween(std::wstring_view begin, std::wstring_view end);

// An interval that can be drawn: it has an end, spans a minute boundary and
// does not end before it begins.
bool IsDrawable(std::wstring_view begin, std::wstring_view end);

// "HH:MM-HH:MM共计时长:<h>小时<m>分" of a bar's begin, end and counted minutes.
std::wstring DetailText(const std::wstring& begin, const std::wstring& end, int minutes);

// The user id of a command line: every character after the first "id=" that
// follows the program token (the program's own path is never searched); "0"
// when there is none.
std::wstring ReadUserId(const std::wstring& commandLine);

// The sub-folder of the records folder for a user id, as guarddesk writes it:
// "default" for "0" or an empty id, the id itself when it is decimal digits,
// and nothing (no records can be read) for any other text.
bool UserFolderOf(const std::wstring& userId, std::wstring& folder);

// "AppTrajectory%d%02d%02d.xml".
std::wstring DayFileName(int year, int month, int day);

// <appData>\vantor\appTrajectory\<user folder>\<file name>, or empty when the
// user id is refused.
std::wstring DayFilePath(const std::wstring& appDataFolder, const std::wstring& userId,
                         const std::wstring& fileName);

}  // namespace dayline
