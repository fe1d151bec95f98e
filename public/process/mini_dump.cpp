/*
 * Writes a plain-text crash dump of the own process to a file, using direct system calls and one
 * fixed-size buffer with no allocation. WriteMiniDump opens the file, then a single Out object on
 * that descriptor receives, in order, the header fields, the registers from the signal context, a
 * copy of the stack read from the stack pointer, and the text of /proc/self/maps. The Out must be
 * destroyed, which flushes its last bytes, before the descriptor is closed. A null piece of the
 * exception pointers prints its header field as zero and does not stop the dump.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/core/file.h"
#include "public/process/process_helpers.h"

namespace Vantor {
namespace {

// Upper bound on the stack bytes copied; the page-by-page measuring loop may overshoot it by up to
// one page before the result is clipped.
constexpr size_t kStackBytes = 16 * 1024;
// Reads are split at multiples of this size, so no single process_vm_readv call crosses a page
// boundary and each read succeeds or fails as a whole.
constexpr size_t kPage = 4096;

// Builds lines in a fixed buffer; no allocation, no stdio.
class Out {
public:
    explicit Out(int fd) : fd_(fd) {}
    // Flushing here means the Out's scope must end before its descriptor is closed.
    ~Out() { Flush(); }

    Out& Text(const char* s) { return Bytes(s, strlen(s)); }
    // Copies in pieces no larger than the free space and flushes whenever the buffer is full, so
    // input of any length passes through the 1024-byte buffer; n of zero copies nothing.
    Out& Bytes(const char* s, size_t n) {
        while (n > 0) {
            if (used_ == sizeof buffer_) {
                Flush();
            }
            const size_t take = n < sizeof buffer_ - used_ ? n : sizeof buffer_ - used_;
            memcpy(buffer_ + used_, s, take);
            used_ += take;
            s += take;
            n -= take;
        }
        return *this;
    }
    // Always 18 characters: "0x" and 16 zero-padded lowercase digits, most significant first, so
    // 0x1f gives "0x000000000000001f".
    Out& Hex(uint64_t v) {
        char digits[19] = {'0', 'x'};
        for (int i = 0; i < 16; ++i) {
            digits[2 + i] = "0123456789abcdef"[(v >> ((15 - i) * 4)) & 15];
        }
        return Bytes(digits, 18);
    }
    // Fills digits from the end backwards, and the do-while prints "0" for zero. The magnitude is
    // taken in unsigned arithmetic, so the most negative int64 does not overflow; its 19 digits
    // plus the sign fit in 24 bytes.
    Out& Dec(int64_t v) {
        char digits[24];
        int at = sizeof digits;
        const bool negative = v < 0;
        uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        do {
            digits[--at] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (negative) {
            digits[--at] = '-';
        }
        return Bytes(digits + at, sizeof digits - at);
    }
    void Flush() {
        vt::WriteAll(fd_, buffer_, used_);
        used_ = 0;
    }

private:
    int fd_;
    char buffer_[1024];
    size_t used_ = 0;
};

#if defined(__x86_64__)
// One name per gregs slot, in the order of the glibc REG_ constants, read by index up to NGREG
// below.
const char* const kRegisterNames[] = {
    "r8",  "r9",  "r10", "r11", "r12", "r13", "r14",    "r15", "rdi",    "rsi",     "rbp", "rbx",
    "rdx", "rax", "rcx", "rsp", "rip", "efl", "csgsfs", "err", "trapno", "oldmask", "cr2"};
#endif

// With no context, only the heading is written. On x86_64 every general register slot is printed;
// on aarch64, x0 to x30, then sp and pc.
void WriteRegisters(Out& out, const ucontext_t* uc) {
    out.Text("registers:\n");
    if (uc == nullptr) {
        return;
    }
#if defined(__x86_64__)
    for (int i = 0; i < NGREG; ++i) {
        out.Text(kRegisterNames[i])
            .Text(" ")
            .Hex(static_cast<uint64_t>(uc->uc_mcontext.gregs[i]))
            .Text("\n");
    }
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) {
        out.Text("x").Dec(i).Text(" ").Hex(uc->uc_mcontext.regs[i]).Text("\n");
    }
    out.Text("sp ").Hex(uc->uc_mcontext.sp).Text("\npc ").Hex(uc->uc_mcontext.pc).Text("\n");
#endif
}

// Prefers the stack pointer saved in the signal context. Without one, or on other architectures,
// it falls back to this function's own frame address, so the dump then describes the calling
// point.
uintptr_t StackPointerOf(const ucontext_t* uc) {
#if defined(__x86_64__)
    if (uc != nullptr) {
        return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    }
#elif defined(__aarch64__)
    if (uc != nullptr) {
        return static_cast<uintptr_t>(uc->uc_mcontext.sp);
    }
#endif
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

// Copies the stack page by page through process_vm_readv, which reports an
// unmapped page as an error instead of faulting.
void WriteStack(Out& out, uintptr_t sp) {
    char chunk[kPage];
    size_t total = 0;
    uintptr_t at = sp;
    // The header states the byte count, so the readable length is found
    // first and the bytes are copied in a second pass.
    while (total < kStackBytes) {
        // The first read runs only to the next page boundary; later reads are whole pages. For
        // example, with sp % 4096 = 3584 the reads are 512 bytes and then 4096 each, giving totals
        // of 512, 4608, 8704, 12800 and 16896; the loop then ends and the clamp cuts the total to
        // 16384.
        const size_t want = kPage - (at % kPage);
        iovec local{chunk, want};
        iovec remote{reinterpret_cast<void*>(at), want};
        // A short or failed read ends the measurement at the first unreadable page.
        if (syscall(SYS_process_vm_readv, getpid(), &local, 1, &remote, 1, 0) !=
            static_cast<long>(want)) {
            break;
        }
        total += want;
        at += want;
    }
    if (total > kStackBytes) {
        total = kStackBytes;
    }
    out.Text("stack: ").Hex(sp).Text(" ").Dec(static_cast<int64_t>(total)).Text("\n");
    at = sp;
    size_t left = total;
    while (left > 0) {
        // Same page-aligned split as the first pass, but the last piece is cut to what remains. In
        // the example above the pieces are 512 bytes, three of 4096, and 3584.
        const size_t want = left < kPage - (at % kPage) ? left : kPage - (at % kPage);
        iovec local{chunk, want};
        iovec remote{reinterpret_cast<void*>(at), want};
        if (syscall(SYS_process_vm_readv, getpid(), &local, 1, &remote, 1, 0) !=
            static_cast<long>(want)) {
            // A page that has become unreadable since the first pass is written as zeros, so the
            // byte count already in the header still holds.
            memset(chunk, 0, want);
        }
        out.Bytes(chunk, want);
        at += want;
        left -= want;
    }
    out.Text("\n");
}

void WriteMaps(Out& out) {
    out.Text("maps:\n");
    // If the open fails, the section holds only its heading.
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    char chunk[kPage];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) {
        out.Bytes(chunk, static_cast<size_t>(n));
    }
    close(fd);
}

}  // namespace

void WriteMiniDump(const wchar_t* dumpPath, EXCEPTION_POINTERS* pointers) {
    char path[PATH_MAX];
    // Converts into a stack buffer so nothing is allocated. A null path, or one that does not fit,
    // gives no file.
    if (dumpPath == nullptr || !vt::WideToNativePathNoAlloc(dumpPath, path, sizeof path)) {
        return;
    }
    // O_NOFOLLOW refuses a symbolic link as the last path component; O_TRUNC replaces an older
    // dump of the same name.
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return;
    }
    // An older file of that name keeps its mode through O_TRUNC.
    fchmod(fd, 0600);
    // Each level of the pointer chain may be null; the header fields that depend on it then print
    // zero.
    const EXCEPTION_RECORD* record = pointers != nullptr ? pointers->ExceptionRecord : nullptr;
    const CONTEXT* context = pointers != nullptr ? pointers->ContextRecord : nullptr;
    const ucontext_t* uc = context != nullptr ? context->ucontext : nullptr;
    {
        // Scoped so that its destructor flushes the last buffered bytes before the close below.
        Out out(fd);
        out.Text("VANTOR-MINIDUMP 1\n");
        out.Text("pid: ").Dec(getpid()).Text("\n");
        out.Text("tid: ").Dec(static_cast<int64_t>(syscall(SYS_gettid))).Text("\n");
        out.Text("signal: ").Dec(context != nullptr ? context->signal : 0).Text("\n");
        out.Text("signal-code: ")
            .Dec(context != nullptr && context->info != nullptr ? context->info->si_code : 0)
            .Text("\n");
        out.Text("exception-code: ").Hex(record != nullptr ? record->ExceptionCode : 0).Text("\n");
        out.Text("exception-address: ")
            .Hex(
                reinterpret_cast<uintptr_t>(record != nullptr ? record->ExceptionAddress : nullptr))
            .Text("\n");
        out.Text("fault-address: ")
            .Hex(reinterpret_cast<uintptr_t>(
                context != nullptr && context->info != nullptr ? context->info->si_addr : nullptr))
            .Text("\n");
        // Registers, stack and maps follow the header, in that order, on the same Out.
        WriteRegisters(out, uc);
        WriteStack(out, StackPointerOf(uc));
        WriteMaps(out);
    }
    close(fd);
}

}  // namespace Vantor
