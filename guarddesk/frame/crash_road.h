// The crash road: the process's crash filter and the leave step that takes
// the child back to the ordinary desktop when guarddesk dies.
//
// InstallCrashRoad resolves everything ahead of time (shiftgate's command
// line, the desktop switch, the dump folder) and installs CrashFilter, which
// then does only async-signal-safe work: start "shiftgate stop" without
// waiting, switch the input desktop to "Default", create the dump folder
// (one level), write "guarddesk<yyyymmdd>_<hhmmss>.dmp" and end the process
// with "wow! crash address = 0x..." (the full address).
//
// LeaveVezuZozezuvOnCrash is the same leave step; the program entry also runs
// it when an exception ends guarddesk, so the child is never left on a
// desktop without a shell.
//
// A test build can make guarddesk fault at a start-up step to follow this
// road (testing_hooks.h).
#pragma once

#include <string>

#include "platform/proc/crash.h"

// Call once at start, before any window exists.
void InstallCrashRoad();
LONG CrashFilter(EXCEPTION_POINTERS* pointers);
void LeaveVezuZozezuvOnCrash();
