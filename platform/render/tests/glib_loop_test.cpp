// GLib's main context inside the platform's message waits.
#include "platform/render/glib_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/core/sysinfo.h"
#include "platform/user/user.h"

namespace {

// A source whose prepare step (just before GLib sleeps) tells the test that
// the loop is about to block.
struct AboutToSleep {
    GSource base;
    std::promise<void>* promise;
};

gboolean Prepare(GSource* source, gint* timeout) {
    auto* self = reinterpret_cast<AboutToSleep*>(source);
    *timeout = -1;
    if (self->promise) {
        self->promise->set_value();
        self->promise = nullptr;
    }
    return FALSE;
}

GSourceFuncs kAboutToSleepFuncs{Prepare, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST(GlibLoopTest, MessageWaitsRunGlibAndWakeForMessages) {
    std::thread ui([] {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        vt::InstallGlibLoop();
        const DWORD self = GetCurrentThreadId();

        // A GLib source runs while GetMessageW waits, and what it posts ends the wait.
        GSource* idle = g_idle_source_new();
        g_source_set_callback(
            idle,
            [](gpointer data) -> gboolean {
                PostThreadMessageW(static_cast<DWORD>(reinterpret_cast<uintptr_t>(data)),
                                   WM_APP + 1, 0, 0);
                return G_SOURCE_REMOVE;
            },
            reinterpret_cast<gpointer>(static_cast<uintptr_t>(self)), nullptr);
        g_source_attach(idle, context);
        g_source_unref(idle);
        MSG msg{};
        ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 1));

        // A post from another thread wakes GLib once it sleeps.
        std::promise<void> sleeping;
        auto* watcher = reinterpret_cast<AboutToSleep*>(
            g_source_new(&kAboutToSleepFuncs, sizeof(AboutToSleep)));
        watcher->promise = &sleeping;
        g_source_attach(&watcher->base, context);
        std::thread poster([&] {
            sleeping.get_future().wait();
            PostThreadMessageW(self, WM_APP + 2, 0, 0);
        });
        ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 2));
        poster.join();
        g_source_destroy(&watcher->base);
        g_source_unref(&watcher->base);

        // PeekMessageW handles ready GLib work without waiting.
        bool ran = false;
        GSource* again = g_idle_source_new();
        g_source_set_callback(
            again,
            [](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &ran, nullptr);
        g_source_attach(again, context);
        g_source_unref(again);
        EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_TRUE(ran);

        vt::RemoveGlibLoop();
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    });
    ui.join();
}

}  // namespace
