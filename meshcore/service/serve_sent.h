// Waits of the thread that tears meshcore down (the host's window thread, as
// a rule) for threads that may be sending messages to that thread's windows
// meanwhile: the sent messages are served while it waits, as a Windows thread
// waiting with MsgWaitForMultipleObjects would, so neither side blocks the
// other. Posted messages stay queued for the host's own loop.
//
// Thread safety: acts on the calling thread's message queue only.
#pragma once

#include "platform/core/win_types.h"

namespace Vantor::Network {

// Serves the messages other threads have sent to the calling thread's windows.
void ServeSentMessages();
// Waits until `done` is signalled, serving sent messages meanwhile.
void WaitServingSent(HANDLE done);

}  // namespace Vantor::Network
