#include "public/http/auto_proxy.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "platform/core/module.h"
#include "platform/core/text.h"
#include "public/base/logger.h"

extern char** environ;

namespace vt::http {

namespace {

std::mutex g_helperMutex;
std::string g_helper;

std::string HelperPath() {
    std::lock_guard<std::mutex> lock(g_helperMutex);
    if (!g_helper.empty())
        return g_helper;
    return vt::WideToUtf8String(vt::ProgramDirectory()) + "/vtautoproxy";
}

// How the helper ended, for the log line of a lookup that learned nothing.
const wchar_t* HelperEnd(bool ended, bool overlong, int status) {
    if (overlong)
        return L"its answer was longer than any it gives";
    if (!ended)
        return L"it ran past the time it is given";
    if (WIFSIGNALED(status))
        return L"it crashed";
    switch (WEXITSTATUS(status)) {
        case 1:
            return L"the script gave no proxy";
        case 3:
            return L"the script took more memory than it is given";
        case 4:
            return L"the script ran past the time it is given";
        default:
            return L"it failed";
    }
}

// Runs the helper and collects what it prints; nullopt when it cannot start,
// fails, prints more than it ever does or outlives `timeoutMs` (or its own
// time limit).
std::optional<std::string> RunHelper(const std::string& scriptUrl, const std::string& url,
                                     uint32_t timeoutMs) {
    using namespace auto_proxy_limits;
    const std::string helper = HelperPath();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The helper stops itself when this lookup would stop waiting.
    const int64_t limitMs = std::clamp<int64_t>(timeoutMs, 1, kHelperTimeMs);
    std::string arg0 = helper, arg1 = scriptUrl, arg2 = url, arg3 = std::to_string(limitMs);
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), arg3.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    // The helper ends itself at its time limit; a moment more covers its start and its end.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs + 2000);
    std::string text;
    bool ended = false, overlong = false;
    while (!ended && !overlong) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            break;
        pollfd pfd{out[0], POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[1024];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ended = true;
        else if (text.size() + static_cast<size_t>(n) > kMaxAnswerBytes)
            overlong = true;
        else
            text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    // Its output closed, the helper is ending; one that closed it and lingers is
    // not waited for past the deadline either.
    int status = 0;
    if (ended) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd pfd{pidfd, POLLIN, 0};
        if (pidfd >= 0 && ::poll(&pfd, 1, static_cast<int>(std::max<int64_t>(left, 0))) == 0)
            ended = false;
        if (pidfd >= 0)
            ::close(pidfd);
    }
    if (!ended)
        ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended || overlong || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // The address is not named: its query may carry what is no log's business.
        Vantor::LogInfo(L"proxy auto-configuration: no answer: %s",
                        HelperEnd(ended, overlong, status));
        return std::nullopt;
    }
    return text;
}

}  // namespace

void SetAutoProxyHelper(std::string path) {
    std::lock_guard<std::mutex> lock(g_helperMutex);
    g_helper = std::move(path);
}

std::optional<std::string> ProxyFromHelperAnswer(std::string_view answer) {
    // The script's list in order; the first way the transfers can take wins:
    // an HTTP proxy or a direct connection (as with WinHTTP, SOCKS proxies
    // are passed over).
    while (!answer.empty()) {
        const size_t end = answer.find('\n');
        const std::string_view line = answer.substr(0, end);
        answer.remove_prefix(end == std::string_view::npos ? answer.size() : end + 1);
        if (line == "direct://")
            return std::string();
        if (line.rfind("http://", 0) == 0) {
            std::string_view address = line.substr(7);
            address = address.substr(0, address.find('/'));
            if (!address.empty())
                return std::string(address);
        }
    }
    return std::nullopt;
}

std::optional<std::string> ProxyFromAutoConfig(const std::string& scriptUrl, const std::string& url,
                                               uint32_t timeoutMs) {
    std::optional<std::string> answer = RunHelper(scriptUrl, url, timeoutMs);
    if (!answer)
        return std::nullopt;
    return ProxyFromHelperAnswer(*answer);
}

}  // namespace vt::http
