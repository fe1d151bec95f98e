/*
 * Keeps the start tick and a session token in atomics; tokens count up from 1, a start while one
 * is held keeps that token, and shutdown sets it back to zero.
 */
#include "guarddesk/frame/frame_globals.h"

#include <atomic>

namespace {
std::atomic<DWORD> g_startTick{0};
std::atomic<ULONG_PTR> g_gdiplusToken{0};
}  // namespace

DWORD GetStartTick() {
    return g_startTick.load();
}

void SetStartTick(DWORD tick) {
    g_startTick.store(tick);
}

void StartGdiplus() {
    static std::atomic<ULONG_PTR> next{1};
    ULONG_PTR expected = 0;
    g_gdiplusToken.compare_exchange_strong(expected, next.fetch_add(1));
}

void ShutdownGdiplus() {
    g_gdiplusToken.store(0);
}

bool IsGdiplusStarted() {
    return g_gdiplusToken.load() != 0;
}
