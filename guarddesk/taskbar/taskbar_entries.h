// The side-taskbar buttons of a started app: which lists are tried, in which order, and the
// title and picture each matching entry gives.
//
// Contract: pure over the list files; one (title, picture) per matching element in document
// order (a duplicate gives two buttons). An unreadable catalogue or local list ends the lookup
// with none; a readable list without a match falls back as the kind says. Icon values are used
// unchanged, except that a value that could leave its icon folder gives an empty picture.
// Safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "guarddesk/applist/app_list_files.h"

class SideTaskbar;
struct RunningAppRecord;

namespace guarddesk {

struct TaskbarEntry {
    std::wstring title;
    std::wstring picture;
};

// `extraText` is the window-class suffix of a local web app with id "1".
std::vector<TaskbarEntry> TaskbarEntriesForApp(const ListFolders& folders,
                                               const std::wstring& appId, const std::wstring& kind,
                                               const std::wstring& extraText);

// Adds one side-taskbar button per entry the lists give for a started app (UI thread).
void AddTaskbarButtonForApp(SideTaskbar& taskbar, const RunningAppRecord& record,
                            const ListFolders& folders = ListFolders::Current());

}  // namespace guarddesk
