/*
 * Keeps the click stamp in one process-wide atomic that both functions read and store.
 */
#include "guarddesk/frame/tile_click_stamp.h"

#include <atomic>

namespace guarddesk {

namespace {
std::atomic<DWORD> g_tileClickStamp{0};
}  // namespace

void SetTileClickStamp(DWORD tick) {
    g_tileClickStamp.store(tick);
}

bool AcceptTileClick(DWORD now) {
    // Unsigned subtraction survives tick wrap: stamp 0xFFFFFF00 and now 0x40 give 0x140 (320), so
    // the click is accepted.
    if (now - g_tileClickStamp.load() < kTileClickGapMillis)
        return false;
    g_tileClickStamp.store(now);
    return true;
}

}  // namespace guarddesk
