// The side-taskbar buttons of a started app, from the lookup in the lists.
#include "guarddesk/frame/main_frame.h"
#include "guarddesk/taskbar/side_taskbar.h"
#include "guarddesk/taskbar/taskbar_entries.h"

namespace guarddesk {

void AddTaskbarButtonForApp(SideTaskbar& taskbar, const RunningAppRecord& record,
                            const ListFolders& folders) {
    for (const TaskbarEntry& entry :
         TaskbarEntriesForApp(folders, record.appId, record.kind, record.extraText)) {
        taskbar.AddTaskbarButton(entry.picture, entry.title, static_cast<int>(record.processId));
    }
}

}  // namespace guarddesk
