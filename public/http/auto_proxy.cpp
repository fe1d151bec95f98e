#include "public/http/auto_proxy.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <sstream>

#include "platform/core/module.h"
#include "platform/core/text.h"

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

// Runs the helper and collects what it prints; nullopt when it cannot start,
// fails or outlives `timeoutMs`.
std::optional<std::string> RunHelper(const std::string& scriptUrl, const std::string& url,
                                     uint32_t timeoutMs) {
    const std::string helper = HelperPath();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string arg0 = helper, arg1 = scriptUrl, arg2 = url;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ended = false;
    for (;;) {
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
        if (n <= 0) {
            ended = true;
            break;
        }
        if (text.size() < 65536)
            text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

}  // namespace

void SetAutoProxyHelper(std::string path) {
    std::lock_guard<std::mutex> lock(g_helperMutex);
    g_helper = std::move(path);
}

std::optional<std::string> ProxyFromAutoConfig(const std::string& scriptUrl,
                                               const std::string& url, uint32_t timeoutMs) {
    std::optional<std::string> answer = RunHelper(scriptUrl, url, timeoutMs);
    if (!answer)
        return std::nullopt;
    // The script's list in order; the first way the transfers can take wins:
    // an HTTP proxy or a direct connection (as with WinHTTP, SOCKS proxies
    // are passed over).
    std::istringstream lines(*answer);
    for (std::string line; std::getline(lines, line);) {
        if (line == "direct://")
            return std::string();
        if (line.rfind("http://", 0) == 0) {
            std::string address = line.substr(7);
            address = address.substr(0, address.find('/'));
            if (!address.empty())
                return address;
        }
    }
    return std::nullopt;
}

}  // namespace vt::http
