/*
 * Keeps per-user, per-day XML records of app runs. Each file holds an applist of app elements, and
 * each app holds apptrac entries with begintime and endtime. WriteTrajectory is the single writer:
 * with an entry id it sets a field on that entry, creating the app and entry as needed; without
 * one it closes the app's first open entry. When today has no open entry, SplitAtMidnight closes
 * yesterday's entry at 23:59:59 and records today's part from 00:00:00. The loops step through
 * children with FindChildElement, going down with EnterElement and back with LeaveElement.
 */
#include "public/apprecord/app_trajectory.h"

#include "public/Helper/Helper.h"
#include "public/base/exception.h"
#include "public/base/logger.h"
#include "public/base/system_paths.h"
#include "public/base/text.h"
#include "public/xml/xml_document.h"

namespace guarddesk {
namespace {

constexpr wchar_t kDeclaration[] = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

SYSTEMTIME Now() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return now;
}

// On failure the path and the document's error are logged, so callers can simply stop.
bool Save(Vantor::XmlDocument& doc, const std::wstring& path) {
    if (doc.SaveFile(path.c_str()))
        return true;
    Vantor::LogError(L"app-use record: writing %s failed: %s", path.c_str(),
                     doc.GetError().c_str());
    return false;
}

bool IsOpen(const Vantor::XmlDocument& doc) {
    // An entry counts as open when it has a begintime but no endtime.
    return !doc.GetChildAttribute(L"begintime").empty() &&
           doc.GetChildAttribute(L"endtime").empty();
}

const wchar_t* FieldName(TrajectoryField field) {
    return field == TrajectoryField::BeginTime ? L"begintime" : L"endtime";
}

// "default" for "" and "0", the id itself when it is decimal digits, empty (refused) otherwise.
std::wstring UserFolder(const std::wstring& userId) {
    // Only digits get through, so an id cannot add separators or dots to the folder path: "42"
    // gives "42", while "4a" gives an empty result.
    if (userId.empty() || userId == L"0")
        return L"default";
    for (wchar_t c : userId)
        if (c < L'0' || c > L'9')
            return {};
    return userId;
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // This is the Gregorian rule: 2000 is a leap year, 1900 is not. month must be 1 to 12.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The run crossed midnight: close the earlier day, then open and close today's part.
void SplitAtMidnight(const std::wstring& appId, const std::wstring& userId,
                     const std::wstring& time, const std::wstring& appData) {
    // The id is taken before the writes, so the opening and closing writes name the same entry.
    const std::wstring entryId = TrajectoryEntryId(appId, Now());
    // An empty id with previousDay true closes yesterday's open entry. If yesterday has none,
    // nothing is written there and no further split follows.
    WriteTrajectory(appId, userId, TrajectoryField::EndTime, L"23:59:59", true, {}, appData);
    WriteTrajectory(appId, userId, TrajectoryField::BeginTime, L"00:00:00", false, entryId,
                    appData);
    WriteTrajectory(appId, userId, TrajectoryField::EndTime, time, false, entryId, appData);
}

}  // namespace

std::wstring TrajectoryEntryId(const std::wstring& appId, const SYSTEMTIME& at) {
    // For app 12 at 9:05:07, the id ends in 090507, because every field after the year is
    // zero-padded to two digits.
    return Vantor::FormatWide(L"%s_%d%02d%02d%02d%02d%02d", appId.c_str(), at.wYear, at.wMonth,
                              at.wDay, at.wHour, at.wMinute, at.wSecond);
}

std::wstring TrajectoryTime(const SYSTEMTIME& at) {
    return Vantor::FormatWide(L"%02d:%02d:%02d", at.wHour, at.wMinute, at.wSecond);
}

SYSTEMTIME PreviousDay(const SYSTEMTIME& day) {
    SYSTEMTIME previous = day;
    // Day 1 of month 3 in a leap year gives day 29 of month 2. Day 1 of month 1 gives day 31 of
    // month 12 of the year before.
    if (previous.wDay > 1) {
        --previous.wDay;
    } else if (previous.wMonth > 1) {
        --previous.wMonth;
        previous.wDay = static_cast<WORD>(DaysInMonth(previous.wYear, previous.wMonth));
    } else {
        --previous.wYear;
        previous.wMonth = 12;
        previous.wDay = 31;
    }
    // Sunday is 0 in SYSTEMTIME, so (0 + 6) % 7 gives 6, which is Saturday.
    previous.wDayOfWeek = static_cast<WORD>((day.wDayOfWeek + 6) % 7);
    return previous;
}

std::wstring TrajectoryRoot(const std::wstring& appData) {
    std::wstring base = appData;
    if (base.empty()) {
        const wchar_t* dir = Vantor::GetAppDataDir();
        // Without an application-data folder nothing is recorded; callers treat the empty result
        // as "do nothing".
        if (dir == nullptr || *dir == 0)
            return {};
        base = dir;
    }
    return base + L"\\vantor\\appTrajectory";
}

std::wstring TrajectoryFolder(const std::wstring& userId, const std::wstring& appData) {
    const std::wstring root = TrajectoryRoot(appData);
    const std::wstring user = UserFolder(userId);
    if (root.empty() || user.empty())
        return {};
    return root + L"\\" + user;
}

bool RecordsFolderExists(const std::wstring& folder) {
    try {
        // A failing search becomes a logged false, so the record code never throws from here.
        return Vantor::IsExistDirectory(folder);
    } catch (Vantor::Exception& e) {
        Vantor::LogError(L"app-use record: %s", e.GetMessageText().c_str());
        return false;
    }
}

std::wstring TrajectoryDayFile(const std::wstring& folder, const SYSTEMTIME& day) {
    // The month and day are padded, so month 3 day 7 ends the name in 0307.xml.
    return Vantor::FormatWide(L"%s\\AppTrajectory%d%02d%02d.xml", folder.c_str(), day.wYear,
                              day.wMonth, day.wDay);
}

std::wstring AppTrajectoryFile(const std::wstring& userId, bool previousDay,
                               const std::wstring& appData) {
    const std::wstring folder = TrajectoryFolder(userId, appData);
    if (folder.empty())
        return {};
    // The root is the folder minus its last component. Both must already exist, because only
    // OpenAppRun creates them.
    const std::wstring root = folder.substr(0, folder.rfind(L'\\'));
    if (!RecordsFolderExists(root) || !RecordsFolderExists(folder))
        return {};
    SYSTEMTIME day = Now();
    if (previousDay)
        day = PreviousDay(day);
    return TrajectoryDayFile(folder, day);
}

void WriteTrajectory(const std::wstring& appId, const std::wstring& userId, TrajectoryField field,
                     const std::wstring& time, bool previousDay, const std::wstring& entryId,
                     const std::wstring& appData) {
    const std::wstring path = AppTrajectoryFile(userId, previousDay, appData);
    if (path.empty())
        return;
    Vantor::XmlDocument doc;
    // A new day file gets the declaration and an empty applist and is saved first, so the load
    // below reads it back like any existing file.
    if (!Vantor::IsExistFile(path)) {
        doc.SetText(kDeclaration);
        doc.AddNode(L"applist", 0, nullptr);
        if (!Save(doc, path))
            return;
    }
    if (!doc.LoadFile(path.c_str()) || !doc.FindElement(L"applist"))
        return;
    const wchar_t* fieldName = FieldName(field);

    bool appFound = false;
    while (doc.FindChildElement(L"app")) {
        if (doc.GetChildAttribute(L"id") != appId)
            continue;
        appFound = true;
        doc.EnterElement();
        // Without an entry id, the first open entry under this app is closed with time.
        if (entryId.empty()) {
            while (doc.FindChildElement(L"apptrac")) {
                if (IsOpen(doc)) {
                    doc.SetChildAttribute(L"endtime", time.c_str());
                    Save(doc, path);
                    return;
                }
            }
            return;  // already closed: nothing to write
        }
        // With an entry id, the named entry gets the field.
        while (doc.FindChildElement(L"apptrac")) {
            if (doc.GetChildAttribute(L"id") == entryId) {
                doc.SetChildAttribute(fieldName, time.c_str());
                Save(doc, path);
                return;
            }
        }
        // This app element lacks the entry: it gets one, and so does every later app element
        // of the same id.
        doc.AddNode(L"apptrac", Vantor::kAddChild, nullptr);
        doc.SetChildAttribute(L"id", entryId.c_str());
        doc.SetChildAttribute(fieldName, time.c_str());
        if (!Save(doc, path))
            return;
        doc.LeaveElement();
    }
    // At least one matching app element was handled, so no new app is added and no split happens.
    if (appFound)
        return;

    // This is the app's first run today, so a new app element is added with one entry. With no
    // entry id, the split below runs only for today: its own write for yesterday returns here with
    // previousDay true and stops.
    if (!entryId.empty()) {
        doc.AddNode(L"app", Vantor::kAddChild, nullptr);
        doc.SetChildAttribute(L"id", appId.c_str());
        doc.EnterElement();
        doc.AddNode(L"apptrac", Vantor::kAddChild, nullptr);
        doc.SetChildAttribute(L"id", entryId.c_str());
        doc.SetChildAttribute(fieldName, time.c_str());
        Save(doc, path);
        return;
    }
    // No open entry today: the run began on an earlier day.
    if (!previousDay)
        SplitAtMidnight(appId, userId, time, appData);
}

void CloseOpenRuns(const std::wstring& path,
                   const std::function<std::wstring(const std::wstring&)>& endOf) {
    // endOf receives each open entry's begintime and returns the endtime to store. Every open
    // entry in the file is closed, and the file is saved only when at least one was.
    Vantor::XmlDocument doc;
    if (!doc.LoadFile(path.c_str()) || !doc.FindElement(L"applist"))
        return;
    bool closed = false;
    while (doc.FindChildElement(L"app")) {
        doc.EnterElement();
        while (doc.FindChildElement(L"apptrac")) {
            if (IsOpen(doc)) {
                doc.SetChildAttribute(L"endtime",
                                      endOf(doc.GetChildAttribute(L"begintime")).c_str());
                closed = true;
            }
        }
        doc.LeaveElement();
    }
    if (closed)
        Save(doc, path);
}

void RecordAppRun(const std::wstring& appId, const std::wstring& userId,
                  const std::wstring& appData) {
    // Closes today's open run of the app at the current time.
    const std::wstring path = AppTrajectoryFile(userId, false, appData);
    if (path.empty())
        return;
    const std::wstring time = TrajectoryTime(Now());
    // No file for today means the run began on an earlier day, so it is split at midnight straight
    // away.
    if (Vantor::IsExistFile(path))
        WriteTrajectory(appId, userId, TrajectoryField::EndTime, time, false, {}, appData);
    else
        SplitAtMidnight(appId, userId, time, appData);
}

}  // namespace guarddesk
