/*
 * Console entry that forwards to wWinMain with the module handle and command line.
 */
#include "guarddesk/frame/program_start.h"
#include "platform/core/module.h"
#include "platform/proc/process.h"

int main() {
    return wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), 0);
}
