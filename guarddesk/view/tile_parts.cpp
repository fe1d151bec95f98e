#include "guarddesk/view/tile_parts.h"

#include <cstdlib>

#include "guarddesk/applist/tile_specs.h"
#include "guarddesk/view/tile_grid.h"

using namespace DuiLib;

namespace guarddesk {

CControlUI* ItemOf(CControlUI* container, int index) {
    auto* c =
        container ? static_cast<CContainerUI*>(container->GetInterface(L"Container")) : nullptr;
    return c ? c->GetItemAt(index) : nullptr;
}

CAnimationUI* AnimationOf(CControlUI* container) {
    CControlUI* item = ItemOf(container, kAnimationItem);
    return item ? static_cast<CAnimationUI*>(item->GetInterface(L"Animation")) : nullptr;
}

void PlaceFloating(CControlUI* control, int x, int y, int width, int height) {
    control->SetFloat(true);
    control->SetFixedXY(SIZE{x, y});
    control->SetFixedWidth(width);
    control->SetFixedHeight(height);
}

LONG Approach(LONG value, LONG goal, LONG step) {
    LONG distance = std::labs(goal - value);
    if (distance < step)
        return goal;
    return value < goal ? value + step : value - step;
}

bool IsPlusTile(CControlUI* option) {
    return option && option->GetName() == kPlusTileName;
}

void ShapePlusOption(CControlUI* option, LPCTSTR picture, LPCTSTR toolTip) {
    option->SetName(kPlusTileName);
    PlaceFloating(option, 13, 13, 70, 70);
    option->SetBkImage(picture);
    if (auto* button = static_cast<CButtonUI*>(option->GetInterface(L"Button")))
        button->SetHotImage(L"button\\add2.png");
    option->SetToolTip(toolTip);
    option->SetUserData(L"");
    option->SetTag(0);
    option->SetEnabled(!EditMode);
}

}  // namespace guarddesk
