/*
 * Sends each debug message to an installed hook or, when there is none, to the target set by
 * SetDebugOutputTarget or else named by VT_DEBUG_OUTPUT. Emit copies the hook and target out of
 * the shared Sink under its mutex and does all writing after releasing it. OutputDebugStringA
 * passes its text on unchanged, OutputDebugStringW converts it to UTF-8 first, and both ignore a
 * null pointer.
 */
#include "platform/core/debug_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/core/environment.h"
#include "platform/core/text.h"

namespace vt {
namespace {

struct Sink {
    std::mutex mutex;
    DebugOutputHook hook;
    std::optional<std::string> target;  // set: overrides the environment
};

Sink& TheSink() {
    // Never deleted, so the sink is still there when a static destructor emits after the others
    // have run.
    static auto* sink = new Sink;  // used from static destructors too
    return *sink;
}

void WriteLine(int fd, std::string_view text) {
    std::string line(text);
    if (line.empty() || line.back() != '\n')
        line.push_back('\n');
    // One write per message keeps lines of several processes apart.
    size_t done = 0;
    while (done < line.size()) {
        // A short write continues from where it stopped; an error or a zero-byte write gives up
        // and leaves the rest of the line unwritten.
        ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
}

void Emit(std::string_view utf8) {
    Sink& sink = TheSink();
    DebugOutputHook hook;
    std::string target;
    {
        std::lock_guard lock(sink.mutex);
        hook = sink.hook;
        // A set override wins even when it is "", which turns output off instead of falling back
        // to the environment.
        if (sink.target) {
            target = *sink.target;
        } else if (const char* value = vt::EnvironmentValue("VT_DEBUG_OUTPUT")) {
            target = value;
        }
    }
    if (hook) {
        hook(utf8);
        return;
    }
    if (target.empty())
        return;
    if (target == "stderr") {
        WriteLine(STDERR_FILENO, utf8);
        return;
    }
    // Mode 0600 applies only when this call creates the file; a failed open drops the message
    // silently.
    int fd = open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    WriteLine(fd, utf8);
    close(fd);
}

}  // namespace

DebugOutputHook SetDebugOutputHook(DebugOutputHook hook) {
    Sink& sink = TheSink();
    std::lock_guard lock(sink.mutex);
    // After the swap the parameter holds the previous hook, which is what the caller gets back.
    std::swap(sink.hook, hook);
    return hook;
}

void SetDebugOutputTarget(const std::string& target) {
    Sink& sink = TheSink();
    std::lock_guard lock(sink.mutex);
    sink.target = target;
}

void ResetDebugOutputTarget() {
    Sink& sink = TheSink();
    std::lock_guard lock(sink.mutex);
    sink.target.reset();
}

}  // namespace vt

void OutputDebugStringA(LPCSTR text) {
    if (text == nullptr)
        return;
    vt::Emit(text);
}

void OutputDebugStringW(LPCWSTR text) {
    if (text == nullptr)
        return;
    vt::Emit(vt::WideToUtf8String(text));
}
