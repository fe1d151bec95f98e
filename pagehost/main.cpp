// pagehost: the web frame program. Its log configuration is the suite's shared one.
#include "pagehost/web_frame_wnd.h"
#include "platform/proc/process.h"
#include "public/Helper/Helper.h"

int main() {
    return Vantor::pagehost::RunPagehost(GetCommandLineW(), Vantor::GetModuleDirectory());
}
