// vtautoproxy: the proxy an auto-configuration script gives for one address,
// through libproxy (which fetches the script and runs it).
//   vtautoproxy <script url> <address> [<time limit ms> [<memory budget MiB>]]
// Prints libproxy's answer, one proxy per line ("direct://" for none), and
// exits 0; exits 2 on bad arguments, 1 when libproxy gave nothing. The script
// is outside input: the program ends with 3 when it holds more than its memory
// budget and with 4 past its time limit (auto_proxy.h; the arguments can only
// lower them), printing nothing, and prints at most the answer's first
// proxies, none longer than its line limit.
//
// libproxy takes its configuration from the environment only, so the lookup
// runs in this process of its own: the environment of the program that asks
// stays untouched.
//
// The script engine (JavaScriptCore, loaded by libproxy as a module) keeps
// threads of its own running once it has been used. Freeing libproxy's factory
// unloads that module, and with it the engine's code, under those threads,
// which then crash. So the factory is never freed: the answer is written out
// and the process ends at once, the engine still in place.
#include <fcntl.h>
#include <proxy.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "public/http/auto_proxy.h"

#if defined(__SANITIZE_ADDRESS__)
#define VT_AUTO_PROXY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_AUTO_PROXY_ASAN 1
#endif
#endif

#if defined(VT_AUTO_PROXY_ASAN)
// The script runs in libproxy's JavaScript engine, whose threads the leak
// check cannot stop at exit (it crashes); this program's own code holds
// nothing past its end.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif

namespace {

using namespace vt::http::auto_proxy_limits;

// A sanitizer's shadow memory and quarantine count as resident too.
#if defined(VT_AUTO_PROXY_ASAN)
constexpr long kResidentScale = 2;
#else
constexpr long kResidentScale = 1;
#endif

struct Limits {
    long milliseconds = kHelperTimeMs;
    long residentBytes = kResidentScale * kHelperMemoryBytes;
};

// A limit from the command line: a positive decimal number up to `most`.
bool ReadLimit(const char* text, long most, long& value) {
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || number <= 0)
        return false;
    value = std::min(number, most);
    return true;
}

// This process's resident bytes, from /proc (no allocation: the watchdog runs
// while the script may have taken all there is); -1 when unknown.
long ResidentBytes() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    // "size resident shared ...", in pages.
    char* rest = nullptr;
    std::strtol(text, &rest, 10);
    const long pages = std::strtol(rest, nullptr, 10);
    return pages * ::sysconf(_SC_PAGESIZE);
}

long MillisecondsSince(const timespec& start) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Ends the process when the script takes more memory or time than it is given.
// Memory is checked every few milliseconds: an engine's allocation loop gets
// past the budget by at most what it allocates in that time.
[[noreturn]] void Watch(timespec start, Limits limits) {
    for (;;) {
        const timespec pause{0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
        if (ResidentBytes() > limits.residentBytes)
            _exit(3);
        if (MillisecondsSince(start) > limits.milliseconds)
            _exit(4);
    }
}

void LimitResources(const Limits& limits) {
    // A crash leaves no core: the engine reserves gigabytes of address space.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // The processor time, should the watchdog itself be starved.
    const rlim_t seconds = static_cast<rlim_t>(limits.milliseconds / 1000 + 2);
    const rlimit cpu{seconds, seconds + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
}

}  // namespace

int main(int argc, char** argv) {
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    Limits limits;
    long megabytes = 0;
    if (argc < 3 || argc > 5 ||
        (argc > 3 && !ReadLimit(argv[3], limits.milliseconds, limits.milliseconds)) ||
        (argc > 4 && !ReadLimit(argv[4], kHelperMemoryBytes >> 20, megabytes)))
        return 2;
    if (megabytes > 0)
        limits.residentBytes = kResidentScale * (megabytes << 20);
    const char* script = argv[1];
    // Only "http:" scripts are fetched by libproxy.
    if (std::strncmp(script, "http://", 7) != 0)
        return 2;
    LimitResources(limits);
    std::thread(Watch, start, limits).detach();

    const std::string pac = std::string("pac+") + script;
    for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "FTP_PROXY"})
        setenv(name, pac.c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    // The desktop's own proxy settings have no say here.
    setenv("PX_CONFIG_ORDER", "config_envvar", 1);
    pxProxyFactory* factory = px_proxy_factory_new();
    if (!factory)
        _exit(1);
    char** proxies = px_proxy_factory_get_proxies(factory, argv[2]);
    // The answer is written whole before the process ends; the factory stays (see above).
    std::string answer;
    int lines = 0;
    for (char** p = proxies; p && *p && lines < kMaxAnswerLines; ++p) {
        const size_t length = std::strlen(*p);
        if (length == 0 || length > kMaxAnswerLineBytes || std::strchr(*p, '\n'))
            continue;
        answer.append(*p, length).push_back('\n');
        ++lines;
    }
    if (answer.empty())
        _exit(1);
    size_t written = 0;
    while (written < answer.size()) {
        const ssize_t n = ::write(1, answer.data() + written, answer.size() - written);
        if (n <= 0)
            _exit(1);
        written += static_cast<size_t>(n);
    }
    _exit(0);
}
