/*
 * Keeps one process-wide flag, true at start, read and written atomically from any thread.
 */
#include <atomic>

#include "guarddesk/frame/frame_interface.h"

namespace {
std::atomic<bool> g_removeSourceIsTile{true};
}  // namespace

bool GetRemoveSourceIsTile() {
    return g_removeSourceIsTile.load();
}

void SetRemoveSourceIsTile(bool fromTile) {
    g_removeSourceIsTile.store(fromTile);
}
