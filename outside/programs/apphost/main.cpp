// Pagehost.exe, the outside app host beside guarddesk (apphost.h says what it does).
#include "outside/programs/apphost/apphost.h"
#include "platform/proc/process.h"
#include "public/Helper/Helper.h"

int main() {
    return apphost::RunAppHost(GetCommandLineW(), Vantor::GetModuleDirectory());
}
