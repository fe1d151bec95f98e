// Starting a program and writing a crash dump of the own process.
//
// `StartProcess` starts the program of a Windows command line (the first word
// is the program; see platform/proc/process.h for how it is split and found)
// without a shell, closes both handles at once and never waits; it always
// returns 0, whether the start worked or not. The central reaper collects the
// child, so nothing is left behind.
//
// `WriteMiniDump` writes a small dump of the own process: a text header (the
// pid, the thread, the signal and its code, the Windows exception code, the
// faulting instruction and the fault address), the registers, up to 16 KiB of
// the stack from the stack pointer, and a copy of /proc/self/maps. It uses
// only async-signal-safe calls, so a crash filter may call it. The file is
// created or replaced with mode 0600 (a dump holds whatever was in memory,
// tokens and passwords included); when it cannot be created nothing is written.
//
// Thread safety: both may be called from any thread.
#pragma once

#include <string>

#include "platform/proc/crash.h"

namespace Vantor {

int StartProcess(const std::wstring& commandLine);

// `pointers` may be null: the dump then describes the calling point.
void WriteMiniDump(const wchar_t* dumpPath, EXCEPTION_POINTERS* pointers);

}  // namespace Vantor
