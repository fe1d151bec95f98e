#include "meshcore/service/serve_sent.h"

#include "platform/proc/sync.h"
#include "platform/user/message.h"

namespace Vantor::Network {

void ServeSentMessages() {
    MSG msg;
    // Looking at the queue handles what was sent; nothing posted is removed.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

void WaitServingSent(HANDLE done) {
    for (;;) {
        ServeSentMessages();
        if (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0 + 1)
            return;
    }
}

}  // namespace Vantor::Network
