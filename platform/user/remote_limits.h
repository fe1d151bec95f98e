// What a process's window-message listener (remote.cpp) grants the connections of other
// processes. Any program of the user may connect, so a connection that announces a message and
// sends it slowly, or never, must cost little: the listener reads every connection on one
// thread, holds only the bytes that arrived, drops a connection that has not sent its whole
// message within the read deadline, and refuses a message over the size cap or a connection
// past the limits on connections and held bytes. Only a whole message gets a thread of its own,
// for the time its window takes to handle it.
//
// Thread safety: any thread; changed limits apply to the connections accepted after.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vt::user {

struct RemoteLimits {
    uint32_t maxMessageBytes = 16u << 20;  // the data of one WM_COPYDATA
    uint32_t readDeadlineMs = 10000;       // from the connection to its last byte
    size_t maxConnections = 64;            // being read at once
    size_t maxHeldBytes = 64u << 20;       // by connections being read
    size_t maxHandlers = 32;               // whole messages handled at once; more wait
};

RemoteLimits GetRemoteLimits();
// For tests: shorter deadlines and smaller budgets.
void SetRemoteLimits(const RemoteLimits& limits);

// What the connections being read hold now, over every listener of the process.
struct RemoteListenerLoad {
    size_t connections = 0;
    size_t heldBytes = 0;
};
RemoteListenerLoad GetRemoteListenerLoad();

}  // namespace vt::user
