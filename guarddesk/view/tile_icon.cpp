/*
 * Builds tile background texts around a picture path and reads the path back out, so a tile's
 * picture can switch between its resting and lifted sizes.
 */
#include "guarddesk/view/tile_icon.h"

namespace guarddesk {

using DuiLib::CDuiString;

CDuiString FileBackground(const wchar_t* iconPath, const wchar_t* rest) {
    std::wstring text = L"file='";
    // A null path gives an empty file value.
    text += iconPath ? iconPath : L"";
    text += rest;
    return CDuiString(text);
}

CDuiString TileBackground(const CDuiString& iconPath) {
    return FileBackground(iconPath, L"' dest='5,5,73,73'");
}

CDuiString LiftedTileBackground(const CDuiString& iconPath) {
    return FileBackground(iconPath, L"' dest='5,5,85,85'");
}

CDuiString IconPathOfBackground(const CDuiString& background) {
    const std::wstring& text = background.str();
    static const std::wstring kOpen = L"file='";
    size_t start = text.find(kOpen);
    if (start == std::wstring::npos)
        return background;
    start += kOpen.size();
    size_t end = text.find(L'\'', start);
    // With no closing quote, the rest of the text is taken as the path.
    if (end == std::wstring::npos)
        end = text.size();
    return CDuiString(text.substr(start, end - start));
}

}  // namespace guarddesk
