// The hub's message boxes, all with the caption "Bookling提示".
#pragma once

#include "platform/core/win_types.h"

namespace Vantor::Hub {

inline constexpr wchar_t kMessageCaption[] = L"Bookling提示";

int ShowHubMessage(HWND owner, const wchar_t* text, unsigned type);

}  // namespace Vantor::Hub
