// Tile pictures: the background text a tile's option carries, reading the
// picture path back out of it, and which icon names from the app lists may be
// used as pictures at all.
//
// Thread safety: pure functions.
#pragma once

#include <string>

#include "platform/duilib/UIlib.h"

namespace guarddesk {

// The option background of an app tile: "file='<path>' dest='5,5,73,73'".
DuiLib::CDuiString TileBackground(const DuiLib::CDuiString& iconPath);
// The same with the enlarged drag picture: "file='<path>' dest='5,5,85,85'".
DuiLib::CDuiString LiftedTileBackground(const DuiLib::CDuiString& iconPath);

// The picture path inside a background text: the text between "file='" and the
// next quote, whatever follows it (one or two blanks before "dest=", or none);
// a background without "file='" is a bare picture path and is returned whole.
DuiLib::CDuiString IconPathOfBackground(const DuiLib::CDuiString& background);

// An icon name of an app list names a file inside its list's icon folder. A
// name holding a quote (which would end the background's file name and inject
// image attributes), a drive or root prefix, or a ".." component does not, and
// such an app gets no picture.
bool IsSafeIconName(const std::wstring& icon);

}  // namespace guarddesk
