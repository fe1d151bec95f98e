// Settings meant for tests: environment variables with which a test answers
// message boxes and menus, moves the registry, fixes the screen, the system's
// version or its code page, or sends sound and services elsewhere
// (VT_MESSAGEBOX_ANSWER, VT_MENU_CHOICE, VT_REGISTRY_DIR, VT_SCREEN_SIZE,
// VT_OS_VERSION, VT_WOW64, VT_ANSI_CODE_PAGE, VT_SERVICE_DIR,
// VT_URL_CACHE_DIR, VT_WAVEOUT, VT_WAVEOUT_SPEED, VT_BROWSER_ENGINE), or trust
// one more certificate authority (VT_EXTRA_CA_FILE).
//
// Whatever a user can put in a program's environment must not do any of this
// in the programs as installed, so the platform honours these settings only
// when it is built for tests: the compile definition VT_TEST_SETTINGS (1 on,
// 0 off) decides; without it, builds with NDEBUG (Release) ignore them and
// others honour them.
//
// Settings that only show or record what happens (VT_DEBUG_OUTPUT,
// VT_SCREENSHOT, VT_CONTROL_MAP) and those the system itself passes to the
// programs it starts (VT_REAL_WINDOWS, VT_DESKTOP), and the machine's own network
// and drive settings (VT_WINHTTP_PROXY, VT_DRIVE_<letter>) are read in every build.
// The platform reads them all through its one reader of the environment
// (environment.h), which knows that list: any other VT_ name is a test setting.
//
// Thread safety: as getenv.
#pragma once

namespace vt {

// Whether this build of the platform honours test settings.
bool TestSettingsHonoured();

// The value of the test setting `name`; null when it is unset or this build
// does not honour test settings.
const char* TestSetting(const char* name);

}  // namespace vt
