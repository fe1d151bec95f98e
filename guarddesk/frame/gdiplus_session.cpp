/*
 * Keeps a process-wide token that is nonzero while the session counts as started; start sets it,
 * shutdown sets it back to zero.
 */
#include "guarddesk/frame/gdiplus_session.h"

#include <atomic>

#include "platform/core/win_types.h"

namespace guarddesk {

namespace {
std::atomic<ULONG_PTR> g_gdiplusToken{0};
}  // namespace

void StartGdiplus() {
    static std::atomic<ULONG_PTR> next{1};
    ULONG_PTR expected = 0;
    // Replaces only a zero token, so a second start keeps the first, though the counter still
    // advances.
    g_gdiplusToken.compare_exchange_strong(expected, next.fetch_add(1));
}

void ShutdownGdiplus() {
    g_gdiplusToken.store(0);
}

bool IsGdiplusStarted() {
    return g_gdiplusToken.load() != 0;
}

}  // namespace guarddesk
