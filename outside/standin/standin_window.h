// The window of a stand-in program: what the suite starts in place of an outside program that
// has a window of its own (the dictation program, the update programs). It says what it stands
// for, paints at once, and closes with its caption's close button, its "关闭" button, Escape, or
// the window manager's close.
//
// The window is a frameless UI-library window in the suite's look (an accent caption that drags
// the window, a surface body), centred on the screen, of the class the suite finds the real
// program's window by. Its pictures are the shared frame pictures in `<skin folder>\frame\`.
//
// Thread safety: the program's one thread. Ownership: RunStandInWindow owns its window.
#pragma once

#include <functional>
#include <string>

#include "platform/core/win_types.h"

namespace standin {

struct StandInWindow {
    std::wstring windowClass;  // the class the suite looks the program's window up by
    std::wstring title;        // the window's title, shown in its caption
    std::wstring heading;      // what the program stands for
    std::wstring text;         // a line or two about it
    int width = 420;
    int height = 260;
};

// Shows the window, calls `shown` (when given) once it is, and runs the thread's messages until
// it is closed; 0 then, 1 when no window could be made. `skinFolder` ends with a separator.
int RunStandInWindow(const StandInWindow& window, const std::wstring& skinFolder,
                     const std::function<void()>& shown = {});

// Appends "<name> <command line>" to the file named by VT_HUB_STANDIN_RECORD (nothing without
// the setting): how the hub's tests see that the program ran and how it was started.
void NoteRun(const char* name);

}  // namespace standin
