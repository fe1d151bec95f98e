// The side-taskbar buttons of a started app, from the lookup in the lists.
#include "guarddesk/applist/taskbar_entries.h"
#include "guarddesk/frame/main_frame.h"
#include "guarddesk/lock/side_taskbar.h"

namespace guarddesk {

void AddTaskbarButtonForApp(SideTaskbar& taskbar, const RunningAppRecord& record,
                            const ListFolders& folders) {
    for (const TaskbarEntry& entry :
         TaskbarEntriesForApp(folders, record.appId, record.kind, record.extraText)) {
        taskbar.AddTaskbarButton(entry.picture, entry.title, static_cast<int>(record.processId));
    }
}

}  // namespace guarddesk
