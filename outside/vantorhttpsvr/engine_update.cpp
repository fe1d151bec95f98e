// The stand-in of the learning engine's update program ("Update" beside the engine launcher,
// which starts it from its tray menu): a window of class "KelvaraUpdate" that says what it
// stands for, until it is closed.
#include "outside/standin/standin_window.h"
#include "platform/core/module.h"

int main() {
    standin::StandInWindow window;
    window.windowClass = L"KelvaraUpdate";
    window.title = L"Kelvara更新";
    window.heading = L"学习引擎更新";
    window.text = L"这里是学习引擎更新程序的位置。本机装的是它的替身：它不下载新版本，"
                  L"也不改动引擎和学习记录。";
    window.width = 400;
    window.height = 250;
    return standin::RunStandInWindow(window, vt::ProgramDirectory() + L"/skin/standin/");
}
