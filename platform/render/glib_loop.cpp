#include "platform/render/glib_loop.h"

#include <glib.h>

#include "platform/user/thread_loop.h"

namespace vt {
namespace {

class GlibLoop : public ThreadLoop {
public:
    explicit GlibLoop(GMainContext* context) : context_(context) {}
    ~GlibLoop() override { g_main_context_unref(context_); }
    GlibLoop(const GlibLoop&) = delete;
    GlibLoop& operator=(const GlibLoop&) = delete;

    void RunUntil(const std::function<bool()>& ready) override {
        // A wake-up that comes before the context blocks makes its next
        // iteration return at once, so none is lost between the check and the wait.
        while (!ready())
            g_main_context_iteration(context_, TRUE);
    }

    void Poll() override {
        // Bounded, so that a source that is always ready cannot hold the
        // caller's message loop.
        for (int i = 0; i < 64 && g_main_context_iteration(context_, FALSE); ++i) {
        }
    }

    void Wake() override { g_main_context_wakeup(context_); }

private:
    GMainContext* context_;
};

}  // namespace

void InstallGlibLoop(GMainContext* context) {
    GMainContext* chosen =
        context ? g_main_context_ref(context) : g_main_context_ref_thread_default();
    SetThreadLoop(std::make_shared<GlibLoop>(chosen));
}

void RemoveGlibLoop() {
    SetThreadLoop(nullptr);
}

}  // namespace vt
