/*
 * Positions each top-bar control the manager can find at a fixed point measured from the window's
 * right edge, centring the caption and placing the keyboard button only when asked.
 */
#include "guarddesk/frame/top_bar.h"

#include <cwchar>

namespace guarddesk {

void PlaceTopBar(DuiLib::CPaintManagerUI& manager, int width, bool showKeyboard) {
    DuiLib::CControlUI* caption = nullptr;
    for (const TopBarSlot& slot : kTopBarSlots) {
        DuiLib::CControlUI* control = manager.FindControl(slot.name);
        if (control == nullptr)
            continue;
        if (slot.fromRight == 0) {
            caption = control;
            // A fromRight of 0 marks the caption, whose left edge is (width - kCaptionWidth) / 2.
            control->SetFixedXY({(width - kCaptionWidth) / 2, slot.y});
            continue;
        }
        if (wcscmp(slot.name, L"oskbtn") == 0) {
            // A skipped keyboard button keeps its old position and visibility.
            if (!showKeyboard)
                continue;
            control->SetVisible(true);
        }
        control->SetFixedXY({width - slot.fromRight, slot.y});
    }
    if (caption != nullptr)
        caption->NeedParentUpdate();
}

}  // namespace guarddesk
