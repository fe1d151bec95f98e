// Stand-in for vt::RuntimeFolder until the processes library links its own
// (same rule: $XDG_RUNTIME_DIR/vantor, else /tmp/vantor-<uid>, ours and 0700).
// Weak, so the processes library's definition wins wherever both are linked.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vt {

__attribute__((weak)) std::string RuntimeFolder() {
    uid_t uid = getuid();
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = (xdg && xdg[0] == '/') ? std::string(xdg) + "/vantor"
                                                : "/tmp/vantor-" + std::to_string(uid);
    ::mkdir(folder.c_str(), 0700);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid ||
        (st.st_mode & 0022) != 0) {
        return std::string();
    }
    return folder;
}

}  // namespace vt
