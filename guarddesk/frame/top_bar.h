// The top bar's places: the caption centred and the buttons counted from the
// right edge of a window `width` pixels wide, so that they keep their order and
// their gaps on every screen (1024 pixels wide included) and never run into
// each other or off the window.
//
// Thread safety: UI thread only.
#pragma once

#include "platform/duilib/UIlib.h"

namespace guarddesk {

struct TopBarSlot {
    LPCTSTR name;
    int fromRight;  // x = width - fromRight; 0: centred
    int y;
};

// Right to left: feedback, quit, track, lock and unlock (one place: only one
// of them shows), the on-screen keyboard (Windows 8 only). The caption
// ("labelcaption", 195 wide) is centred.
inline constexpr TopBarSlot kTopBarSlots[] = {
    {L"labelcaption", 0, 0}, {L"oskbtn", 500, 13},   {L"lockbtn", 414, 15},
    {L"unlockbtn", 414, 15}, {L"trackbtn", 350, 13}, {L"quitbtn", 230, 15},
    {L"feedbackbtn", 100, 15}};
inline constexpr int kCaptionWidth = 195;

// Moves the named controls of `manager` to their places for `width`; a
// control missing from the layout is skipped. The on-screen keyboard button is
// placed and shown only when `showKeyboard` (Windows 8) is set; otherwise it
// stays as the layout has it.
void PlaceTopBar(DuiLib::CPaintManagerUI& manager, int width, bool showKeyboard);

}  // namespace guarddesk
