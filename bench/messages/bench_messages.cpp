// Posting to a window on another thread, as a worker posts its progress to the
// window of the program that started it: the worker posts a batch of messages
// while the window's thread takes them (GetMessageW, DispatchMessageW) and
// counts them in its procedure; a batch ends when the window has handled all.
// The baseline hands the same messages between the same two threads through a
// plain queue: a std::mutex, a std::condition_variable notified on every push,
// a consumer that pops and calls the same counting function.
//
// Besides the time per batch, each case reports the CPU time per message of
// the posting thread and of the receiving thread (thread CPU clocks).
//
// The cost of a hand-over is mostly the cache lines passing between the two
// threads' CPUs, which depends on where the two CPUs are (on this kind of
// machine, a virtual CPU's place on the host). Every receiving thread is kept
// on one CPU and the posting thread on another, so that ours and the baseline
// are compared between the same two CPUs.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "bench/common/rounds.h"
#include "platform/render/glib_loop.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

namespace {

constexpr int kBatch = 1000;
constexpr UINT kProgress = WM_APP + 1;

// Counts handled messages on the receiving thread; the poster waits until a
// batch's last message is handled.
struct Counter {
    std::atomic<int64_t> count{0};
    std::mutex mutex;
    std::condition_variable reached;
    int64_t handled = 0;  // guarded by mutex: the count at the last whole batch

    void Handle() {
        const int64_t n = count.fetch_add(1, std::memory_order_relaxed) + 1;
        if (n % kBatch == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            handled = n;
            reached.notify_all();
        }
    }
    void AwaitCount(int64_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        reached.wait(lock, [&] { return handled >= n; });
    }
};

// The CPUs the posting thread and the receiving threads are kept on (-1: not
// kept, when the program may run on one CPU only).
struct Cpus {
    int poster = -1;
    int receiver = -1;
};
const Cpus& TwoCpus() {
    static const Cpus cpus = [] {
        Cpus c;
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return c;
        for (int cpu = 0; cpu < CPU_SETSIZE && c.receiver < 0; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed))
                continue;
            (c.poster < 0 ? c.poster : c.receiver) = cpu;
        }
        if (c.receiver < 0)
            c.poster = -1;
        return c;
    }();
    return cpus;
}
void KeepOnCpu(pthread_t thread, int cpu) {
    if (cpu < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(thread, sizeof one, &one);
}

int64_t ThreadCpuNanos(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

clockid_t CpuClockOf(std::thread& t) {
    clockid_t id{};
    pthread_getcpuclockid(t.native_handle(), &id);
    return id;
}

// The window side: a thread with one window and a message loop; with `glib`,
// GLib's main context runs inside its waits, as on the programs' UI threads.
struct WindowSide {
    Counter counter;
    std::thread thread;
    clockid_t cpu_clock{};
    HWND hwnd = nullptr;

    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == kProgress) {
            reinterpret_cast<Counter*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))->Handle();
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
    static WindowSide* Get(bool glib) {
        // Never destroyed: their threads run to the end.
        static auto* plain = new WindowSide(false);
        static auto* with_glib = new WindowSide(true);
        return glib ? with_glib : plain;
    }
    explicit WindowSide(bool glib) {
        std::promise<HWND> made;
        auto ready = made.get_future();
        thread = std::thread([this, glib, &made] {
            if (glib) {
                GMainContext* context = g_main_context_new();
                g_main_context_push_thread_default(context);
                vt::InstallGlibLoop(context);
                g_main_context_unref(context);
            }
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &WindowSide::Proc;
            wc.lpszClassName = L"BenchMessages";
            RegisterClassExW(&wc);  // the second side finds it registered
            HWND made_hwnd = CreateWindowExW(0, L"BenchMessages", L"", WS_POPUP, 0, 0, 0, 0,
                                             nullptr, nullptr, nullptr, nullptr);
            SetWindowLongPtrW(made_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&counter));
            made.set_value(made_hwnd);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                DispatchMessageW(&msg);
        });
        hwnd = ready.get();
        KeepOnCpu(thread.native_handle(), TwoCpus().receiver);
        cpu_clock = CpuClockOf(thread);
        thread.detach();  // lives as long as the program
    }
};

// The baseline: the same hand-over through a plain locked queue.
struct PlainSide {
    Counter counter;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<MSG> queue;
    std::thread thread;
    clockid_t cpu_clock{};

    static PlainSide* Self() {
        static auto* side = new PlainSide;  // never destroyed: its thread runs to the end
        return side;
    }
    void Post(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        MSG m{};
        m.hwnd = hwnd, m.message = msg, m.wParam = wparam, m.lParam = lparam;
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(m);
        }
        ready.notify_one();
    }
    PlainSide() {
        thread = std::thread([this] {
            for (;;) {
                MSG m;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    ready.wait(lock, [&] { return !queue.empty(); });
                    m = queue.front();
                    queue.pop_front();
                }
                if (m.message == kProgress)
                    counter.Handle();
            }
        });
        KeepOnCpu(thread.native_handle(), TwoCpus().receiver);
        cpu_clock = CpuClockOf(thread);
        thread.detach();
    }
};

template <class Side, class PostFn>
void RunBatches(benchmark::State& state, Side* side, PostFn post) {
    const clockid_t receiver = side->cpu_clock;
    const clockid_t sender = CLOCK_THREAD_CPUTIME_ID;
    int64_t sender_ns = 0;
    int64_t receiver_ns = 0;
    for (auto _ : state) {
        const int64_t s0 = ThreadCpuNanos(sender);
        const int64_t r0 = ThreadCpuNanos(receiver);
        const int64_t target = side->counter.count.load() + kBatch;
        for (int i = 0; i < kBatch; ++i)
            post(static_cast<WPARAM>(i));
        sender_ns += ThreadCpuNanos(sender) - s0;
        side->counter.AwaitCount(target);
        receiver_ns += ThreadCpuNanos(receiver) - r0;
    }
    const double messages = static_cast<double>(state.iterations()) * kBatch;
    state.counters["sender_ns"] = static_cast<double>(sender_ns) / messages;
    state.counters["receiver_ns"] = static_cast<double>(receiver_ns) / messages;
    state.SetItemsProcessed(static_cast<int64_t>(messages));
}

void PostBatches(benchmark::State& state, bool glib) {
    WindowSide* side = WindowSide::Get(glib);
    RunBatches(state, side, [hwnd = side->hwnd](WPARAM i) {
        if (!PostMessageW(hwnd, kProgress, i, 0))
            std::abort();
    });
}

void BM_PostMessageW(benchmark::State& state) {
    PostBatches(state, false);
}
BENCHMARK(BM_PostMessageW)->UseRealTime();

void BM_PostMessageW_GlibLoop(benchmark::State& state) {
    PostBatches(state, true);
}
BENCHMARK(BM_PostMessageW_GlibLoop)->UseRealTime();

void BM_PlainQueue(benchmark::State& state) {
    PlainSide* side = PlainSide::Self();
    RunBatches(state, side, [side](WPARAM i) { side->Post(nullptr, kProgress, i, 0); });
}
BENCHMARK(BM_PlainQueue)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    KeepOnCpu(pthread_self(), TwoCpus().poster);
    if (vt::bench::Init("messages", &argc, argv)) {
        for (bool glib : {false, true}) {
            const std::string ours = glib ? "PostMessageW, GLib loop" : "PostMessageW";
            vt::bench::Comparison c;
            c.what = "1000 posts to another thread, time: " + ours + " / mutex+condvar queue";
            c.ours = glib ? "^BM_PostMessageW_GlibLoop/real_time$" : "^BM_PostMessageW/real_time$";
            c.baseline = "^BM_PlainQueue/real_time$";
            c.ratio = vt::bench::Ratio::Cost;
            c.goal = 1.5;
            vt::bench::Compare(c);
            for (const char* metric : {"sender_ns", "receiver_ns"}) {
                vt::bench::Comparison cpu = c;
                cpu.what = std::string("CPU per message, ") +
                           (metric[0] == 's' ? "posting" : "receiving") + " thread: " + ours +
                           " / mutex+condvar queue";
                cpu.metric = metric, cpu.unit = "ns";
                vt::bench::Compare(cpu);
            }
        }
    }
    return vt::bench::Finish();
}
