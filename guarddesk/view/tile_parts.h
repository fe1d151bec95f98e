// The parts of an own-app tile as a page makes them (page.cpp), and the small steps the
// view's editing, refill and download code take on them: the container's items in their
// order, an app tile's and the add tile's option, which tiles may be deleted, floating
// placement and one step of a tile in flight.
//
// Thread safety: UI thread only (they touch controls); Approach is pure.
#pragma once

#include <string>
#include <vector>

#include "platform/duilib/UIlib.h"

namespace guarddesk {

// The items of an own-app tile container, in their order.
enum TileItem : int { kOptionItem = 0, kLabelItem = 1, kDeleteItem = 2, kAnimationItem = 3 };

// Item `index` of `container` (a control that is a container); null when there is none.
DuiLib::CControlUI* ItemOf(DuiLib::CControlUI* container, int index);
// The loading animation of a tile container; null when it has none.
DuiLib::CAnimationUI* AnimationOf(DuiLib::CControlUI* container);

// A tile's label: floating at (0, y), `width` x `height`, `text` white and centred in font 1,
// cut with an ellipsis when it is too long; with a shadow when `shadow`.
DuiLib::CLabelUI* MakeTileLabel(LPCTSTR text, int y, int width, int height, bool shadow);

// Floating at (x, y), `width` x `height`.
void PlaceFloating(DuiLib::CControlUI* control, int x, int y, int width, int height);
// One coordinate one step nearer its goal; the goal itself once it is nearer than a step.
LONG Approach(LONG value, LONG goal, LONG step);

// Gives `option` the app of tile `tileName` (a shelf prefix and the app id, tile_specs.h): the
// name, the app id (the name after its prefix; empty for a shorter name) as user data and
// `tagText` read as a number (as _wtoi reads it) as tag, the login flag.
void SetAppIdentity(DuiLib::CControlUI* option, LPCTSTR tileName, LPCTSTR tagText);
// An app tile's option at rest in its container: floating at (8, 8), 78 x 78.
void PlaceAppOption(DuiLib::CControlUI* option);
// Makes `option` the option of an app tile: SetAppIdentity, PlaceAppOption, the background
// text `background`, tooltip `toolTip` and the app tiles' hot picture.
void ShapeAppOption(DuiLib::CControlUI* option, LPCTSTR tileName, LPCTSTR tagText,
                    const DuiLib::CDuiString& background, LPCTSTR toolTip);

// True when `option` is the add tile's option (named kPlusTileName, applist/tile_specs.h).
bool IsPlusTile(DuiLib::CControlUI* option);
// Makes `option` the add tile's option: its name, (13, 13) 70 x 70, the background `picture`
// as it stands and the add tile's hot picture, tooltip `toolTip`, no id, no login flag,
// disabled while tiles are edited.
void ShapePlusOption(DuiLib::CControlUI* option, LPCTSTR picture, LPCTSTR toolTip);

// True when the tile of option `option` may show a delete button: not the add tile, and its
// app id (user data) not in `fixedAppIds` (IsIdNotListed; null: no fixed apps).
bool IsTileRemovable(DuiLib::CControlUI* option, const std::vector<std::wstring>* fixedAppIds);

}  // namespace guarddesk
