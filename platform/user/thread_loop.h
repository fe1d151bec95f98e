// Another event loop sharing a UI thread with the window messages (GLib's main
// context, which GTK windows and the web view run on). While a thread that has
// one waits for messages in GetMessageW or WaitMessage, the other loop runs its
// own work and sleeps until either side has something; PeekMessageW lets it
// handle what is ready without sleeping. Every arrival on the thread's queue
// (a post, a send, a due timer, an invalidated window) wakes it.
//
// Thread safety: SetThreadLoop acts on the calling thread; Wake is called from
// any thread. Ownership: the queue keeps the loop while the thread lives.
#pragma once

#include <functional>
#include <memory>

namespace vt {

class ThreadLoop {
public:
    virtual ~ThreadLoop() = default;
    // On the owning thread: handles the loop's own ready work, blocking in
    // between, and returns as soon as `ready()` is true (checked after each
    // wake and each piece of work).
    virtual void RunUntil(const std::function<bool()>& ready) = 0;
    // On the owning thread: handles what is ready now without blocking.
    virtual void Poll() = 0;
    // From any thread: makes a blocked RunUntil look at `ready` again.
    virtual void Wake() = 0;
};

// Joins `loop` to the calling thread's message waits; null detaches it.
void SetThreadLoop(std::shared_ptr<ThreadLoop> loop);
// The calling thread's loop, or null.
std::shared_ptr<ThreadLoop> GetThreadLoop();

}  // namespace vt
