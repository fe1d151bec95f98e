// shopfront: the app store window. Its log configuration is "config/log.conf" of the folder it
// runs in, and its information lines go to the category sub1.
#include "platform/proc/process.h"
#include "public/Helper/Helper.h"
#include "public/base/logger.h"
#include "shopfront/parlo_web_wnd.h"

int main() {
    Vantor::LogSettings settings;
    settings.configPath = "config/log.conf";
    Vantor::SetLogSettings(settings);
    return Vantor::shopfront::RunShopfront(GetCommandLineW(), Vantor::GetModuleDirectory());
}
