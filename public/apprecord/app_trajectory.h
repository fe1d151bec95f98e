// App-use day files: per user and local day, which app ran from when to when. guarddesk writes
// the end of each run of an app of kind "remote" (and, for a run that crossed midnight, closes
// the earlier day at "23:59:59" and opens the new day at "00:00:00"); the side that starts
// apps writes the open entry. The app-use viewer reads the same files.
//
// File: <app data>\vantor\appTrajectory\<user>\AppTrajectory<yyyy><mm><dd>.xml, user "default"
// for "" and "0"; both folders must exist (they are not made here) and the user id must be
// decimal, else nothing is recorded. Content: the declaration line
// `<?xml version="1.0" encoding="UTF-8"?>`, root `applist`, one `app id=` per app, one
// `apptrac id= begintime= endtime=` per run (attributes in the order they were set), CR LF
// after each element, UTF-8 without byte-order mark. Entry ids are "<app id>_<yyyymmddhhmmss>"
// of the local time they were made.
//
// Contract: every write replaces the file atomically (the viewer reads without a lock); a file
// that cannot be read or parsed, or whose root is not `applist`, is never modified; a failed
// write is logged. Times come from the platform clock's local time. UI thread (calls are not
// serialised against each other).
#pragma once

#include <functional>
#include <string>

#include "platform/proc/clock.h"

namespace guarddesk {

enum class TrajectoryField { BeginTime = 0, EndTime = 1 };

// <app data>\vantor\appTrajectory, whether or not it exists; empty when there is no
// application-data folder. `appData` empty: the running user's application-data folder.
std::wstring TrajectoryRoot(const std::wstring& appData = {});

// <app data>\vantor\appTrajectory\<user folder>, whether or not it exists; empty when the
// user id is refused. `appData` empty: the running user's application-data folder.
std::wstring TrajectoryFolder(const std::wstring& userId, const std::wstring& appData = {});

// Whether a records folder exists; one that cannot even be looked at counts as missing
// (logged), so that it records nothing rather than failing its caller.
bool RecordsFolderExists(const std::wstring& folder);

// <folder>\AppTrajectory<yyyy><mm><dd>.xml of `day`.
std::wstring TrajectoryDayFile(const std::wstring& folder, const SYSTEMTIME& day);

// The day file of the user for today or the day before; empty when refused or a folder is
// missing. `appData` empty: the running user's application-data folder.
std::wstring AppTrajectoryFile(const std::wstring& userId, bool previousDay,
                               const std::wstring& appData = {});

// Sets one time of one run entry in one day file (see the file's rules above).
void WriteTrajectory(const std::wstring& appId, const std::wstring& userId, TrajectoryField field,
                     const std::wstring& time, bool previousDay, const std::wstring& entryId,
                     const std::wstring& appData = {});

// Gives every open run of the day file at `path` the end `endOf(its begintime)`; the file is
// rewritten only when it held an open run.
void CloseOpenRuns(const std::wstring& path,
                   const std::function<std::wstring(const std::wstring&)>& endOf);

// Records the end of a run at the current local time (splitting it at midnight when today's
// file does not exist yet).
void RecordAppRun(const std::wstring& appId, const std::wstring& userId,
                  const std::wstring& appData = {});

// "<app id>_<yyyymmddhhmmss>" of `at`; "hh:mm:ss" of `at`.
std::wstring TrajectoryEntryId(const std::wstring& appId, const SYSTEMTIME& at);
std::wstring TrajectoryTime(const SYSTEMTIME& at);
// The calendar day before `day` (month and year ends included).
SYSTEMTIME PreviousDay(const SYSTEMTIME& day);

}  // namespace guarddesk
