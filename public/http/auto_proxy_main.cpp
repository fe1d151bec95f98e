// vtautoproxy: the proxy an auto-configuration script gives for one address,
// through libproxy (which fetches the script and runs it).
//   vtautoproxy <script url> <address>
// Prints libproxy's answer, one proxy per line ("direct://" for none), and
// exits 0; exits 2 on bad arguments, 1 when libproxy gave nothing.
//
// libproxy takes its configuration from the environment only, so the lookup
// runs in this process of its own: the environment of the program that asks
// stays untouched.
#include <proxy.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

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

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const char* script = argv[1];
    // Only "http:" scripts are fetched by libproxy.
    if (std::strncmp(script, "http://", 7) != 0)
        return 2;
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
        return 1;
    char** proxies = px_proxy_factory_get_proxies(factory, argv[2]);
    int code = 1;
    if (proxies) {
        for (char** p = proxies; *p; ++p) {
            std::printf("%s\n", *p);
            code = 0;
        }
        px_proxy_factory_free_proxies(proxies);
    }
    px_proxy_factory_free(factory);
    // The answer is out; the script engine's threads may still be running, and a normal exit
    // (destructors, the leak check of a sanitizer build) can crash under them. Leave at once.
    std::fflush(stdout);
    _exit(code);
}
