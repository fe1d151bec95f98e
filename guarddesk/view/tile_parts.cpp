/*
 * Small helpers that build and adjust the controls of an own-app tile. They reach a container's
 * items by position, place controls as floating, make labels, and turn an option into an app tile
 * or the add tile. They also give the per-tick step of a moving tile and the removable check.
 * ShapeAppOption combines SetAppIdentity and PlaceAppOption; the add tile is recognised only by
 * the name ShapePlusOption gives it.
 */
#include "guarddesk/view/tile_parts.h"

#include <cstdlib>
#include <string>

#include "guarddesk/applist/tile_specs.h"
#include "guarddesk/view/tile_edit_mode.h"
#include "public/base/text.h"

using namespace DuiLib;

namespace guarddesk {

CControlUI* ItemOf(CControlUI* container, int index) {
    // Null for a null control or one that is not a container.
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

CLabelUI* MakeTileLabel(LPCTSTR text, int y, int width, int height, bool shadow) {
    auto* label = new CLabelUI;
    PlaceFloating(label, 0, y, width, height);
    label->SetText(text);
    label->SetTextColor(0xffffff);
    label->SetAttribute(L"align", L"center");
    label->SetFont(1);
    label->SetAttribute(L"endellipsis", L"true");
    if (shadow)
        label->SetShadowFont(true);
    return label;
}

LONG Approach(LONG value, LONG goal, LONG step) {
    LONG distance = std::labs(goal - value);
    // The test is strictly less than, so a distance equal to the step is covered by a full step
    // that lands on the goal. For example, Approach from 100 toward 10 with step 30 goes 70, 40,
    // 10; toward 20 it goes 70, 40, then returns 20.
    if (distance < step)
        return goal;
    return value < goal ? value + step : value - step;
}

void SetAppIdentity(CControlUI* option, LPCTSTR tileName, LPCTSTR tagText) {
    const std::wstring name = tileName ? tileName : L"";
    option->SetName(name.c_str());
    // The app id is the name without its first kTilePrefixLength characters; a name no longer than
    // the prefix gives an empty id.
    option->SetUserData(name.size() > kTilePrefixLength ? name.c_str() + kTilePrefixLength : L"");
    option->SetTag(static_cast<UINT_PTR>(Vantor::ReadLeadingInt(tagText ? tagText : L"")));
}

void PlaceAppOption(CControlUI* option) {
    PlaceFloating(option, 8, 8, 78, 78);
}

void ShapeAppOption(CControlUI* option, LPCTSTR tileName, LPCTSTR tagText,
                    const CDuiString& background, LPCTSTR toolTip) {
    SetAppIdentity(option, tileName, tagText);
    PlaceAppOption(option);
    option->SetBkImage(background);
    if (auto* button = static_cast<CButtonUI*>(option->GetInterface(L"Button")))
        button->SetHotImage(L"button\\fd.png");
    option->SetToolTip(toolTip);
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
    // Follows the current edit mode, so an add tile made during editing stays disabled.
    option->SetEnabled(!EditMode);
}

bool IsTileRemovable(CControlUI* option, const std::vector<std::wstring>* fixedAppIds) {
    if (!option || IsPlusTile(option))
        return false;
    // A null list means every tile except the add tile is removable.
    return !fixedAppIds || IsIdNotListed(*fixedAppIds, option->GetUserData().str());
}

}  // namespace guarddesk
