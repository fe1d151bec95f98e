// Runs a desk left open. The desk writes the end of a run when the app's process ends; a desk
// that crashed, was killed or lost power never does, and no later exit closes those runs. So
// the desk marks that it is alive (the heartbeat file, rewritten every minute while it runs),
// and at its next start closes every run still open at the last moment the desk was known
// alive. While a desk runs, the open runs in the day files are therefore its own: the runs of
// apps it watches, which the viewer may draw up to now.
//
// Heartbeat file: <app data>\vantor\appTrajectory\heartbeat, the local date and time of the
// beat as "yyyy-mm-dd hh:mm:ss". It is written only when the appTrajectory folder exists (the
// side that starts apps makes it; the desk never does).
//
// Thread safety: the functions keep no state; the keeper's beat runs on its timer queue's
// thread and touches only the heartbeat file. Day files are changed with the rules of
// app_trajectory.h (whole-file atomic rewrites; a file that does not read as an "applist" is
// left alone).
#pragma once

#include <string>

#include "platform/core/win_types.h"
#include "platform/proc/clock.h"
#include "platform/proc/timer_queue.h"

namespace guarddesk {

// How often a running desk renews its heartbeat.
inline constexpr DWORD kHeartbeatMillis = 60'000;

// `appData` empty: the running user's application-data folder (also below).
std::wstring HeartbeatFile(const std::wstring& appData = {});

// Writes the current local time as the heartbeat; false when the records folder is missing or
// the write failed (logged).
bool WriteHeartbeat(const std::wstring& appData = {});

// The last heartbeat; false when there is none or it does not read as one.
bool ReadHeartbeat(SYSTEMTIME& beat, const std::wstring& appData = {});

// Where a run of the day file of `day` that began at `begin` ("hh:mm:ss") and was left open
// ends: at the heartbeat when that falls on the run's day at or after its begin, at
// "23:59:59" when it falls on a later day, and otherwise (no heartbeat, or none since the run
// began) at its own begin, so that nothing is drawn beyond what is known.
std::wstring LeftRunEnd(const SYSTEMTIME& day, const std::wstring& begin, const SYSTEMTIME* beat);

// Closes, with LeftRunEnd, every open run in the day files of every user folder: the files of
// today and yesterday and those of the heartbeat's day and the day before it.
void CloseLeftRuns(const std::wstring& appData = {});

// What the desk holds while it runs. At its start, unless another desk is alive (its main
// window is there), the runs a previous desk left open are closed (CloseLeftRuns); then the
// heartbeat is written, and again every kHeartbeatMillis until the keeper ends. A desk that
// dies leaves its last heartbeat behind.
class DeskRunsKeeper {
public:
    explicit DeskRunsKeeper(std::wstring appData = {});
    ~DeskRunsKeeper();
    DeskRunsKeeper(const DeskRunsKeeper&) = delete;
    DeskRunsKeeper& operator=(const DeskRunsKeeper&) = delete;

private:
    static void Beat(void* keeper, BOOLEAN);

    const std::wstring appData_;
    HANDLE queue_ = nullptr;
    HANDLE timer_ = nullptr;
};

}  // namespace guarddesk
