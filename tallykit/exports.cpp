// The ten plain exports of tallykit.so and its load/unload lines. Outside setup
// programs bind them by name; each returns 0 whatever the request's outcome.
#include "public/base/component.h"
#include "tallykit/debug_log.h"
#include "tallykit/tallykit_impl.h"

extern "C" {

VT_EXPORT int32_t GetTallykitObj(const GUID& iid, void** out) {
    return tallykit::GetTallykitObj(iid, out);
}

VT_EXPORT int32_t StatReport(const wchar_t* url, const wchar_t* verb) {
    return tallykit::StatReport(url, verb);
}

VT_EXPORT int32_t StatInstallStart(int32_t soft_id, int32_t version_id, int32_t from_id) {
    return tallykit::StatProtoReport(tallykit::kInstallStartPath, soft_id, version_id, from_id);
}

VT_EXPORT int32_t StatInstallEnd(int32_t soft_id, int32_t version_id, int32_t from_id) {
    return tallykit::StatProtoReport(tallykit::kInstallEndPath, soft_id, version_id, from_id);
}

VT_EXPORT int32_t StatUninstall(int32_t soft_id, int32_t version_id, int32_t from_id) {
    return tallykit::StatProtoReport(tallykit::kUninstallPath, soft_id, version_id, from_id);
}

VT_EXPORT int32_t StatInstallStartCnzz() {
    return tallykit::SendFixedBeacon(tallykit::FixedBeacon::InstallStart,
                                     tallykit::SettingsFromEnvironment());
}

// StatInstallEndCnzz and StatUninstallCnzz share this routine, which sends nothing.
int32_t TallykitNoBeacon() {
    return 0;
}

VT_EXPORT int32_t StatInstallEndCnzz() __attribute__((alias("TallykitNoBeacon")));
VT_EXPORT int32_t StatUninstallCnzz() __attribute__((alias("TallykitNoBeacon")));

VT_EXPORT int32_t StatInstallEx() {
    return tallykit::SendFixedBeacon(tallykit::FixedBeacon::InstallEx,
                                     tallykit::SettingsFromEnvironment());
}

VT_EXPORT int32_t StatUnInstallEx() {
    return tallykit::SendFixedBeacon(tallykit::FixedBeacon::UnInstallEx,
                                     tallykit::SettingsFromEnvironment());
}

}  // extern "C"

namespace {

// The library's entry point: one line on load (reason 1) and on unload (reason 0).
__attribute__((constructor)) void TallykitAttach() {
    DebugLogW(DEBUGLOG_SITE, L"TallykitMain Reason(%d)", 1);
}

// The library stays mapped until the process ends, when the program's objects
// are already destroyed; the detach line must not touch them.
__attribute__((destructor)) void TallykitDetach() {
    tallykit::DebugLogAtExit(DEBUGLOG_SITE, "TallykitMain Reason(0)");
}

}  // namespace
