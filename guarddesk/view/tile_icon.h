// Tile pictures: the background text a tile's option carries and reading the
// picture path back out of it. (Which icon values of the lists may become
// pictures at all is the list readers' rule, guarddesk/applist.)
//
// Thread safety: pure functions.
#pragma once

#include <string>

#include "platform/duilib/UIlib.h"

namespace guarddesk {

// "file='<path>" followed by `rest` (which closes the quote and adds the rest).
DuiLib::CDuiString FileBackground(const wchar_t* iconPath, const wchar_t* rest);
// The option background of an app tile: "file='<path>' dest='5,5,73,73'".
DuiLib::CDuiString TileBackground(const DuiLib::CDuiString& iconPath);
// The same with the enlarged drag picture: "file='<path>' dest='5,5,85,85'".
DuiLib::CDuiString LiftedTileBackground(const DuiLib::CDuiString& iconPath);

// The picture path inside a background text: the text between "file='" and the
// next quote, whatever follows it (one or two blanks before "dest=", or none);
// a background without "file='" is a bare picture path and is returned whole.
DuiLib::CDuiString IconPathOfBackground(const DuiLib::CDuiString& background);

}  // namespace guarddesk
