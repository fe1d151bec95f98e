// adwindow: the advertisement window.
#include "adwindow/adver_frame_wnd.h"
#include "platform/proc/process.h"
#include "public/Helper/Helper.h"

// Hands the full command line and the module's folder to RunAdwindow.
int main() {
    return Vantor::adwindow::RunAdwindow(GetCommandLineW(), Vantor::GetModuleDirectory());
}
