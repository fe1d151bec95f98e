/*
 * Turns POSIX crash signals into a Windows-style unhandled exception filter.
 * SetUnhandledExceptionFilter stores the filter atomically and installs CrashHandler for each
 * crash signal, to run on the alternate stack that PrepareThreadForCrashes gives a thread.
 * CrashHandler builds an exception record from the signal, siginfo and ucontext, calls the filter
 * once, then re-raises the signal with its default action. The other helpers avoid allocation and
 * locks at crash time so a filter can call them. FormatCrashStamp reads the UTC offset that
 * PrepareCrashClock stored.
 */
#include "platform/proc/crash.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/core/file.h"
#include "platform/core/text.h"
#include "platform/proc/process.h"
#include "platform/proc/process_internal.h"

namespace {

// The same list is reset to SIG_DFL when the filter is removed and in every child that
// PreparedCommand::Start makes.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
// Set to 1 by the first crash and never cleared, so a second crash on any thread, including inside
// the filter, dies by its signal without calling the filter again.
std::atomic<int> g_in_filter{0};
// Seconds east of UTC (tm_gmtoff), kept atomic so the signal handler can read it without a lock.
std::atomic<long> g_utc_offset_seconds{0};

// UTF-8 of `in` into `out` (terminated when out_size > 0), stopping before a
// character that does not fit; returns the bytes written. No allocation, so
// crash code may use it.
size_t EncodeUtf8(const wchar_t* in, char* out, size_t out_size, bool forward_slashes,
                  bool* complete) {
    size_t n = 0;
    *complete = false;
    // With no room even for the terminator nothing is written and complete stays false.
    if (out_size == 0) {
        return 0;
    }
    for (const wchar_t* p = in; *p != 0; ++p) {
        // Each wchar_t is encoded as one code point; no surrogate pairs are combined.
        auto c = static_cast<uint32_t>(*p);
        if (forward_slashes && c == L'\\') {
            c = L'/';
        }
        char bytes[4];
        size_t len;
        // Example: U+00E9 takes the two-byte branch, giving 0xC0|(0xE9>>6) = 0xC3 and
        // 0x80|(0xE9&0x3F) = 0xA9.
        if (c < 0x80) {
            bytes[0] = static_cast<char>(c);
            len = 1;
        } else if (c < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (c >> 6));
            bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
            len = 2;
        } else if (c < 0x10000) {
            bytes[0] = static_cast<char>(0xE0 | (c >> 12));
            bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
            len = 3;
        } else {
            bytes[0] = static_cast<char>(0xF0 | (c >> 18));
            bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
            len = 4;
        }
        // The +1 keeps room for the terminator. With out_size 4 and input "abé", n is 2 before
        // 'é', 2+2+1 > 4, so "ab" is written, 2 is returned and complete stays false.
        if (n + len + 1 > out_size) {
            out[n] = 0;
            return n;
        }
        memcpy(out + n, bytes, len);
        n += len;
    }
    out[n] = 0;
    *complete = true;
    return n;
}

// The handler runs with its signal blocked; restoring SIG_DFL and unblocking lets raise end the
// process by that signal, so the parent sees the abnormal end rather than an exit code.
[[noreturn]] void DieBySignal(int signal) {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(signal, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    // A signal that SIG_DFL does not end (cannot happen for these) ends here.
    _exit(128 + signal);
}

void* InstructionAddress(const ucontext_t* uc) {
    if (uc == nullptr) {
        return nullptr;
    }
#if defined(__x86_64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.pc);
#else
    return nullptr;
#endif
}

uintptr_t StackPointer(const ucontext_t* uc) {
    if (uc == nullptr) {
        return 0;
    }
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
    return 0;
#endif
}

DWORD ExceptionCodeFor(int signal, const siginfo_t* info, const ucontext_t* uc) {
    switch (signal) {
        case SIGSEGV: {
            // A fault next to the stack pointer is the stack running into its
            // guard page (a frame may be entered before it is touched, so the
            // address can lie a little above the pointer as well).
            const uintptr_t sp = StackPointer(uc);
            const auto addr =
                reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr);
            // Example: sp 0x70000000 and a fault at 0x6FFFF000 give distance 4096, under 64 KiB,
            // so the code is a stack overflow.
            const uintptr_t distance = addr > sp ? addr - sp : sp - addr;
            // A zero stack pointer means no ucontext was available, so the fault is reported as an
            // access violation.
            if (sp != 0 && distance < 64 * 1024) {
                return EXCEPTION_STACK_OVERFLOW;
            }
            return EXCEPTION_ACCESS_VIOLATION;
        }
        case SIGBUS:
            return EXCEPTION_DATATYPE_MISALIGNMENT;
        case SIGILL:
            return EXCEPTION_ILLEGAL_INSTRUCTION;
        case SIGFPE:
            // Only integer division by zero gets its own code; every other SIGFPE is reported as
            // an invalid floating-point operation.
            return info != nullptr && info->si_code == FPE_INTDIV ? EXCEPTION_INT_DIVIDE_BY_ZERO
                                                                  : EXCEPTION_FLT_INVALID_OPERATION;
        default:
            return STATUS_FATAL_APP_EXIT;
    }
}

void CrashHandler(int signal, siginfo_t* info, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
    if (g_in_filter.exchange(1) != 0 || filter == nullptr) {
        DieBySignal(signal);
    }
    EXCEPTION_RECORD record{};
    record.ExceptionCode = ExceptionCodeFor(signal, info, uc);
    record.ExceptionAddress = InstructionAddress(uc);
    // Faults on memory carry two parameters like a Windows access violation; the second is the
    // faulting address.
    if (signal == SIGSEGV || signal == SIGBUS) {
        record.NumberParameters = 2;
        record.ExceptionInformation[0] = 0;  // read or write: not known here
        record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
    }
    // CONTEXT points into the handler's frame, so it is valid only for the duration of the filter
    // call.
    CONTEXT cpu{signal, info, uc};
    EXCEPTION_POINTERS pointers{&record, &cpu};
    // The filter's return value is ignored: the process always ends by the signal afterwards.
    filter(&pointers);
    DieBySignal(signal);
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    // Both run before the handlers exist, so a crash on the calling thread right after
    // installation already has its UTC offset and alternate stack; other threads need their own
    // PrepareThreadForCrashes call.
    vt::PrepareCrashClock();
    vt::PrepareThreadForCrashes();
    LPTOP_LEVEL_EXCEPTION_FILTER previous = g_filter.exchange(filter);
    for (int signal : kCrashSignals) {
        struct sigaction sa {};
        if (filter != nullptr) {
            sa.sa_sigaction = CrashHandler;
            // SA_ONSTACK moves the handler onto the alternate stack, without which a stack
            // overflow leaves no room to run it.
            sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        } else {
            sa.sa_handler = SIG_DFL;
        }
        sigemptyset(&sa.sa_mask);
        sigaction(signal, &sa, nullptr);
    }
    return previous;
}

// Weak: a program that also links the user layer (every UI program) gets the
// user layer's FatalAppExitW, which has the same exit status and a test hook.
__attribute__((weak)) void FatalAppExitW(UINT, LPCWSTR message) {
    // Fixed stack buffer, no allocation: a message longer than 1023 bytes is cut at the last
    // character that fits.
    static const char kPrefix[] = "FatalAppExit: ";
    char text[1024];
    vt::WriteAll(2, kPrefix, sizeof kPrefix - 1);
    if (message != nullptr) {
        bool complete = false;
        vt::WriteAll(2, text, EncodeUtf8(message, text, sizeof text, false, &complete));
    }
    vt::WriteAll(2, "\n", 1);
    _exit(static_cast<int>(STATUS_FATAL_APP_EXIT & 0xFF));
}

namespace vt {

void PrepareThreadForCrashes() {
    // Freed when the thread ends, after the stack is switched off.
    struct AltStack {
        void* memory = nullptr;
        ~AltStack() {
            if (memory != nullptr) {
                stack_t off{};
                off.ss_flags = SS_DISABLE;
                sigaltstack(&off, nullptr);
                munmap(memory, kAltStackSize);
            }
        }
    };
    // thread_local, so its destructor disables and unmaps the stack when the thread ends.
    thread_local AltStack alt;
    stack_t current{};
    // An alternate stack that is already enabled is kept, whoever installed it; if the query
    // fails, a new stack is installed.
    if (alt.memory != nullptr ||
        (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)) {
        return;  // this thread has one already (ours or the sanitizer's)
    }
    void* memory =
        mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return;
    }
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kAltStackSize);
        return;
    }
    alt.memory = memory;
}

// Every allocation happens here. Pointers into strings_ are taken only after it is fully built,
// since growing the vector moves the strings and could change their data() addresses. program_ is
// set last, so ready() turns true only after a full success and a failed call leaves the previous
// command intact.
bool PreparedCommand::Prepare(const std::wstring& command_line) {
    const std::vector<std::wstring> args = SplitCommandLine(command_line);
    std::string program = ResolveProgram(args[0], true);
    if (program.empty()) {
        return false;
    }
    strings_.clear();
    for (const auto& a : args) {
        strings_.push_back(WideToUtf8String(a));
    }
    const size_t argc = strings_.size();
    for (auto& e : BuildEnvironment(nullptr, false, command_line)) {
        strings_.push_back(std::move(e));
    }
    argv_.clear();
    envp_.clear();
    for (size_t i = 0; i < strings_.size(); ++i) {
        (i < argc ? argv_ : envp_).push_back(strings_[i].data());
    }
    argv_.push_back(nullptr);
    envp_.push_back(nullptr);
    program_ = std::move(program);
    return true;
}

int PreparedCommand::Start() const {
    if (program_.empty()) {
        return -1;
    }
    // _Fork runs no fork handlers, which makes it safe in a signal handler.
    const pid_t pid = _Fork();
    // The parent gets the child's pid, or -1 when the fork fails.
    if (pid != 0) {
        return pid;
    }
    // In the child: its own process group, an empty signal mask (the crash handler had its signal
    // blocked), default crash handling and every descriptor from 3 up closed before execve.
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal : kCrashSignals) {
        struct sigaction sa {};
        sa.sa_handler = SIG_DFL;
        sigaction(signal, &sa, nullptr);
    }
    syscall(SYS_close_range, 3u, ~0u, 0u);
    execve(program_.c_str(), argv_.data(), envp_.data());
    // Reached only when execve fails.
    _exit(127);
}

// localtime_r may take locks and read time zone files, so the offset is computed here, outside any
// handler. A later time zone or daylight-saving change is not seen until this runs again.
void PrepareCrashClock() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    g_utc_offset_seconds = local.tm_gmtoff;
}

void FormatCrashStamp(wchar_t out[16]) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t local = static_cast<int64_t>(ts.tv_sec) + g_utc_offset_seconds.load();
    int64_t days = local / 86400;
    int64_t secs = local % 86400;
    // Division truncates toward zero; for local -1 this gives days 0 and secs -1, corrected to day
    // -1 and 86399, i.e. 1969-12-31 23:59:59.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    const int64_t fields[] = {year, month, day, secs / 3600, (secs / 60) % 60, secs % 60};
    const int widths[] = {4, 2, 2, 2, 2, 2};
    int at = 0;
    for (int f = 0; f < 6; ++f) {
        if (f == 3) {
            out[at++] = L'_';
        }
        int64_t v = fields[f];
        // Digits are written right to left within the field width, so only the low digits of a
        // field that does not fit are kept.
        for (int d = widths[f] - 1; d >= 0; --d) {
            out[at + d] = static_cast<wchar_t>(L'0' + v % 10);
            v /= 10;
        }
        at += widths[f];
    }
    out[at] = 0;
}

bool WideToNativePathNoAlloc(const wchar_t* in, char* out, size_t out_size) {
    bool complete = false;
    EncodeUtf8(in, out, out_size, true, &complete);
    // A truncated path is replaced by an empty string so that no partial path is used.
    if (!complete && out_size > 0) {
        out[0] = 0;
    }
    return complete;
}

}  // namespace vt
