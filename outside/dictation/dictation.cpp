// The stand-in dictation program the hub client starts ("dictation" beside it): it notes its
// run in the file named by VT_HUB_STANDIN_RECORD (one line "dictation <command line>", nothing
// without the setting) and shows a window of class "BooklingDictation" that says what it stands
// for, until that window is closed.
#include "outside/standin/standin_window.h"
#include "platform/core/module.h"

int main() {
    standin::NoteRun("dictation");
    standin::StandInWindow window;
    window.windowClass = L"BooklingDictation";
    window.title = L"Bookling听写";
    window.heading = L"每日听写";
    window.text =
        L"这里是每日听写程序的位置。本机装的是它的替身：真正的听写程序由Bookling另行安装，"
        L"它会用美式发音为你报听写。";
    window.width = 440;
    window.height = 260;
    return standin::RunStandInWindow(window, vt::ProgramDirectory() + L"/skin/standin/");
}
