// The paint managers alive in the process, so that a dying control can be
// forgotten by every manager of its thread, including managers it never joined.
// Internal to the library. Thread safety: any thread; each call sees only the
// managers created on the calling thread.
#pragma once

#include <functional>

namespace DuiLib {

class CPaintManagerUI;

void RegisterLiveManager(CPaintManagerUI* manager);
void UnregisterLiveManager(CPaintManagerUI* manager);
bool IsLiveManager(const CPaintManagerUI* manager);
void ForEachLiveManager(const std::function<void(CPaintManagerUI&)>& fn);

}  // namespace DuiLib
