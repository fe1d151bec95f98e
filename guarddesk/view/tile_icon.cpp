#include "guarddesk/view/tile_icon.h"

namespace guarddesk {

using DuiLib::CDuiString;

CDuiString TileBackground(const CDuiString& iconPath) {
    CDuiString text;
    text.Format(L"file='%s' dest='5,5,73,73'", iconPath.GetData());
    return text;
}

CDuiString LiftedTileBackground(const CDuiString& iconPath) {
    CDuiString text;
    text.Format(L"file='%s' dest='5,5,85,85'", iconPath.GetData());
    return text;
}

CDuiString IconPathOfBackground(const CDuiString& background) {
    const std::wstring& text = background.str();
    static const std::wstring kOpen = L"file='";
    size_t start = text.find(kOpen);
    if (start == std::wstring::npos)
        return background;
    start += kOpen.size();
    size_t end = text.find(L'\'', start);
    if (end == std::wstring::npos)
        end = text.size();
    return CDuiString(text.substr(start, end - start));
}

}  // namespace guarddesk
