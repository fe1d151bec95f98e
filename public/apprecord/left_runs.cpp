/*
 * Closes the runs a previous desk left open and keeps a heartbeat for that purpose. The heartbeat
 * is the local time as text in one file under the records root. At start the keeper reads it and
 * closes each open run in the recent day files of every user folder, at the latest moment the beat
 * proves. It then renews the beat on a timer-queue thread until it is destroyed.
 */
#include "public/apprecord/left_runs.h"

#include <cstdio>
#include <cwchar>
#include <vector>

#include "platform/core/file.h"
#include "platform/core/last_error.h"
#include "platform/core/text.h"
#include "platform/user/window.h"
#include "public/Helper/Helper.h"
#include "public/apprecord/app_start.h"
#include "public/apprecord/app_trajectory.h"
#include "public/base/logger.h"
#include "public/base/text.h"

namespace guarddesk {
namespace {

bool SameDay(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

// True when a's calendar date is earlier than b's; the time of day is ignored.
bool DayBefore(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    if (a.wYear != b.wYear)
        return a.wYear < b.wYear;
    if (a.wMonth != b.wMonth)
        return a.wMonth < b.wMonth;
    return a.wDay < b.wDay;
}

// The user folders under the records folder.
std::vector<std::wstring> UserFolders(const std::wstring& root) {
    std::vector<std::wstring> folders;
    WIN32_FIND_DATAW data{};
    // The heartbeat is a file in this same folder, and the directory test below keeps it out of
    // the list.
    HANDLE find = FindFirstFileW((root + L"\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return folders;
    do {
        // cFileName is a fixed MAX_PATH array, and wcsnlen keeps the read inside it.
        const std::wstring name(data.cFileName, wcsnlen(data.cFileName, MAX_PATH));
        if (name != L"." && name != L".." && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            folders.push_back(root + L"\\" + name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return folders;
}

}  // namespace

std::wstring HeartbeatFile(const std::wstring& appData) {
    const std::wstring root = TrajectoryRoot(appData);
    return root.empty() ? root : root + L"\\heartbeat";
}

bool WriteHeartbeat(const std::wstring& appData) {
    const std::wstring root = TrajectoryRoot(appData);
    if (root.empty() || !RecordsFolderExists(root))
        return false;
    SYSTEMTIME now;
    GetLocalTime(&now);
    // This zero-padded form is exactly what ReadHeartbeat's sscanf pattern parses back.
    const std::wstring text = Vantor::FormatWide(L"%04d-%02d-%02d %s", now.wYear, now.wMonth,
                                                 now.wDay, TrajectoryTime(now).c_str());
    const std::wstring path = HeartbeatFile(appData);
    if (vt::WriteFileAtomically(std::wstring_view(path), vt::WideToUtf8String(text)))
        return true;
    Vantor::LogError(L"app-use record: writing %s failed", path.c_str());
    return false;
}

bool ReadHeartbeat(SYSTEMTIME& beat, const std::wstring& appData) {
    const std::wstring path = HeartbeatFile(appData);
    std::string bytes;
    if (path.empty() || !vt::ReadWholeFile(std::wstring_view(path), bytes))
        return false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The widths limit each field, so a longer number is not swallowed whole; fewer than six
    // matches means no heartbeat.
    if (std::sscanf(bytes.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute,
                    &second) != 6)
        return false;
    // Values out of range count as no heartbeat rather than producing a SYSTEMTIME that later date
    // steps cannot use.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    beat = SYSTEMTIME{};
    beat.wYear = static_cast<WORD>(year);
    beat.wMonth = static_cast<WORD>(month);
    beat.wDay = static_cast<WORD>(day);
    beat.wHour = static_cast<WORD>(hour);
    beat.wMinute = static_cast<WORD>(minute);
    beat.wSecond = static_cast<WORD>(second);
    return true;
}

std::wstring LeftRunEnd(const SYSTEMTIME& day, const std::wstring& begin, const SYSTEMTIME* beat) {
    if (beat == nullptr || DayBefore(*beat, day))
        return begin;
    if (!SameDay(*beat, day))
        return L"23:59:59";
    const std::wstring at = TrajectoryTime(*beat);
    // Both strings are zero-padded "hh:mm:ss", so string order is time order. A beat at "14:05:00"
    // ends a run begun at "09:00:00" there, while a run begun after the beat ends at its own
    // begin.
    return at > begin ? at : begin;
}

void CloseLeftRuns(const std::wstring& appData) {
    const std::wstring root = TrajectoryRoot(appData);
    if (root.empty() || !RecordsFolderExists(root))
        return;
    SYSTEMTIME today;
    GetLocalTime(&today);
    // Today and yesterday are always checked; the beat's day and the day before it are added only
    // when new. For example, a beat three days back gives four days, and a beat from yesterday
    // adds none.
    std::vector<SYSTEMTIME> days{today, PreviousDay(today)};
    SYSTEMTIME beat{};
    const bool beaten = ReadHeartbeat(beat, appData);
    if (beaten) {
        for (const SYSTEMTIME& day : {beat, PreviousDay(beat)}) {
            if (!SameDay(day, days[0]) && !SameDay(day, days[1]))
                days.push_back(day);
        }
    }
    for (const std::wstring& folder : UserFolders(root)) {
        for (const SYSTEMTIME& day : days) {
            const std::wstring path = TrajectoryDayFile(folder, day);
            // Missing day files are skipped, so nothing is created for days without records.
            if (!Vantor::IsExistFile(path))
                continue;
            CloseOpenRuns(path, [&](const std::wstring& begin) {
                return LeftRunEnd(day, begin, beaten ? &beat : nullptr);
            });
        }
    }
}

DeskRunsKeeper::DeskRunsKeeper(std::wstring appData) : appData_(std::move(appData)) {
    // Another desk that is still alive holds its runs: they are not left.
    if (FindWindowW(kMainWindowClass, nullptr) == nullptr)
        CloseLeftRuns(appData_);
    WriteHeartbeat(appData_);
    queue_ = CreateTimerQueue();
    // The first timer beat comes one interval after the immediate write above. When no timer
    // exists the desk runs on without renewing, and that one beat stays the last.
    if (queue_ == nullptr || !CreateTimerQueueTimer(&timer_, queue_, Beat, this, kHeartbeatMillis,
                                                    kHeartbeatMillis, WT_EXECUTEDEFAULT))
        Vantor::LogError(L"app-use record: no heartbeat timer (%d)", GetLastError());
}

DeskRunsKeeper::~DeskRunsKeeper() {
    // A beat under way returns before the keeper goes.
    if (queue_ != nullptr)
        DeleteTimerQueueEx(queue_, INVALID_HANDLE_VALUE);
}

void DeskRunsKeeper::Beat(void* keeper, BOOLEAN) {
    // Runs on the timer-queue thread and reads only the const appData_, so it needs no lock
    // against the owning thread.
    WriteHeartbeat(static_cast<DeskRunsKeeper*>(keeper)->appData_);
}

}  // namespace guarddesk
