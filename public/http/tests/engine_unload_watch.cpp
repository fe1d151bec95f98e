// Put before every other library of the proxy helper by its test (LD_PRELOAD): when the helper
// closes libproxy's script-running module (the script engine) once a lookup has run a script,
// this names the module on standard error and ends the helper at once with 99. Whether an
// engine unloaded under its own threads crashes depends on where those threads are at that
// moment; this makes the unload itself the fault, every time. (Before the lookup, libproxy
// opens and closes its modules as it sorts them; that is no fault.)
#include <dlfcn.h>
#include <link.h>
#include <proxy.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<bool> looked_up{false};

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) char** px_proxy_factory_get_proxies(
    pxProxyFactory* factory, const char* url) {
    static const auto real =
        Next<char** (*)(pxProxyFactory*, const char*)>("px_proxy_factory_get_proxies");
    char** proxies = real(factory, url);
    looked_up = true;
    return proxies;
}

extern "C" __attribute__((visibility("default"))) int dlclose(void* handle) {
    static const auto real = Next<int (*)(void*)>("dlclose");
    link_map* map = nullptr;
    if (looked_up && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
        map->l_name != nullptr && std::strstr(map->l_name, "/pacrunner_") != nullptr) {
        constexpr char kSaid[] = "the script engine was unloaded while the helper ran: ";
        ssize_t unused = ::write(2, kSaid, sizeof kSaid - 1);
        unused = ::write(2, map->l_name, std::strlen(map->l_name));
        unused = ::write(2, "\n", 1);
        (void)unused;
        _exit(99);
    }
    return real(handle);
}
