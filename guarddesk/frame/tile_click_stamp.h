// The tile click stamp: one process-wide tick count (GetTickCount,
// milliseconds) that "windowinit" sets to the start tick and every accepted
// tile click moves on. A tile click less than kTileClickGapMillis after the
// stamp is ignored, so a double click starts an app once.
//
// Thread safety: atomics; any thread (the clicks come on the UI thread).
#pragma once

#include "platform/core/win_types.h"

namespace guarddesk {

inline constexpr DWORD kTileClickGapMillis = 300;

void SetTileClickStamp(DWORD tick);

// True when `now` lies at least kTileClickGapMillis after the stamp (in
// wrapping tick arithmetic); the stamp is then `now`. False leaves it as it was.
bool AcceptTileClick(DWORD now);

}  // namespace guarddesk
