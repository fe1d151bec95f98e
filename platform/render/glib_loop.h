// GLib's main context run by the platform's message loop: once installed on a
// UI thread, GetMessageW and WaitMessage wait on the thread's queue and on the
// context's sources together, and PeekMessageW dispatches the context's ready
// sources. GTK windows, the web view and the suite's own windows then share one
// loop per thread, as they would share a Windows message loop.
//
// Thread safety: InstallGlibLoop acts on the calling thread, which must be the
// only one iterating that context. Ownership: the thread's queue keeps the loop.
#pragma once

typedef struct _GMainContext GMainContext;

namespace vt {

// Runs `context` (null: the thread-default context, else the global default
// one) inside the calling thread's message waits. Installing again replaces it.
void InstallGlibLoop(GMainContext* context = nullptr);
// Stops running GLib inside the calling thread's message waits.
void RemoveGlibLoop();

}  // namespace vt
