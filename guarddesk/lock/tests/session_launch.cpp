/*
 * Starts a desktop entry with GLib's launcher, keeping the child unreaped, then blocks in waitpid
 * until it ends and returns its raw status.
 */
#include "guarddesk/lock/tests/session_launch.h"

#include <gio/gdesktopappinfo.h>
#include <sys/wait.h>

namespace locktest {

namespace {

// Spawn callback: stores the child's pid in the GPid handed over as user data.
void KeepPid(GDesktopAppInfo*, GPid pid, gpointer data) {
    *static_cast<GPid*>(data) = pid;
}

}  // namespace

int LaunchDesktopEntry(const std::string& path, std::string* error) {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
    if (info == nullptr) {
        *error = "not a valid desktop entry: " + path;
        return -1;
    }
    GPid pid = 0;
    GError* failure = nullptr;
    const gboolean started = g_desktop_app_info_launch_uris_as_manager(
        info, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, KeepPid, &pid,
        &failure);
    // Released before the result is checked, so every path frees it.
    g_object_unref(info);
    if (!started) {
        *error = failure != nullptr ? failure->message : "launch failed";
        g_clear_error(&failure);
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        *error = "no child to wait for";
        return -1;
    }
    // Raw waitpid status; decode with WIFEXITED and WEXITSTATUS.
    return status;
}

}  // namespace locktest
