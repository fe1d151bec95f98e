// guarddesk's test seams, all in one place: what a test may put in the place of the
// program's own parts, and the start-up steps at which a test build of the program faults on
// request (so that tests can follow the crash road).
//
// Built into test builds only. The build defines GUARDDESK_TESTING_HOOKS for guarddesk's
// library, its program and everything that links them when tests or benchmarks are built
// (guarddesk/CMakeLists.txt); the Release staging that is installed and run (scripts/run)
// has none. Without it the seams below are not declared, the shell always uses its own
// folders and component manager, and no setting makes it fault.
//
// Seams that are ordinary parameters need nothing from here and stay where they are: the
// frame's FramePaths and its public start-up steps (main_frame.h), the ListFolders every list
// reader takes (app_list_files.h), the side taskbar's PagerHooks (side_taskbar.h).
#pragma once

#include <optional>

#include "guarddesk/applist/app_list_files.h"

class CMainFrame;
namespace Vantor {
class IHubroster;
}  // namespace Vantor

namespace guarddesk::testing_hooks {

#if GUARDDESK_TESTING_HOOKS

// ---- For tests ----

// Before Create: `frame` uses `manager` instead of asking the component manager's library
// (one reference added, released with the frame). UI thread.
void UseComponentManager(CMainFrame& frame, Vantor::IHubroster* manager);

// ListFolders::Current() gives a copy of `folders` instead of the program's own folders; null
// restores them. Any thread.
void OverrideListFolders(const ListFolders* folders);

// The environment setting of a test-built guarddesk process that names the step at which it
// faults: "start" (before the main window exists) or "windowinit" (at the end of the main
// window's start-up). The fault is a write through a null pointer, which the crash road
// handles as any other crash.
inline constexpr char kCrashStepSetting[] = "VT_GUARDDESK_TEST_CRASH";

// ---- Where the shell's own code meets the seams (nothing in a build without them) ----

// The folders a test put in place of the program's own, if any.
std::optional<ListFolders> ListFoldersOverride();
// Faults when kCrashStepSetting names `step`.
void CrashPoint(const wchar_t* step);

#else

inline std::optional<ListFolders> ListFoldersOverride() {
    return std::nullopt;
}
inline void CrashPoint(const wchar_t*) {}

#endif

}  // namespace guarddesk::testing_hooks
