// dozedurodar: the hub client. It lives in the tray; see start_up.h.
#include "dozedurodar/start_up.h"
#include "platform/core/module.h"
#include "platform/proc/process.h"

int wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    return Vantor::Hub::RunHub(instance, commandLine);
}

int main() {
    return wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), 0);
}
