// The hub's background picture: the choice made in the skin colour window
// (kept for this run, shown in the frame and written into the three layouts
// that carry it) and the frame's background read back at start.
//
// The layouts are rewritten through a temporary file renamed over the old
// one, so pagehost never reads half a layout; a layout that cannot be read
// keeps its content.
//
// Thread safety: the window thread only.
#pragma once

#include <string>

namespace DuiLib {
class CPaintManagerUI;
}

namespace Vantor::Hub {

// The background chosen in this run ("..\background\bg_<label>.png"), empty
// until one is chosen.
std::wstring& CurrentBackgroundPath();

// The layouts under the instance path (the program folder with a trailing '\'):
// skin\dozedurodar\dozedurodar.xml, skin\dozedurodar\login.xml, skin\pagehost\browser.xml.
bool SaveBackgroundToSkins(const std::wstring& instancePath, const std::wstring& value);
// The bkimage of the first "VerticalLayout" child of the layout's root, or "".
std::wstring ReadLayoutBackground(const std::wstring& layoutPath);
// `name` is the chosen option's name ("bg_" + label).
void ApplyBackground(const std::wstring& name, const std::wstring& instancePath,
                     DuiLib::CPaintManagerUI* frame);

}  // namespace Vantor::Hub
