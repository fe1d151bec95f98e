#include "guarddesk/view/page.h"

#include <algorithm>
#include <cwchar>
#include <memory>
#include <string>

#include "guarddesk/view/page_strip.h"
#include "guarddesk/view/tile_edit_mode.h"
#include "guarddesk/view/tile_grid.h"
#include "guarddesk/view/tile_icon.h"

using namespace DuiLib;

namespace guarddesk {

bool IsTileRemovable(CControlUI* option, const std::vector<std::wstring>* fixedAppIds) {
    if (!option || option->GetName() == L"PLUS")
        return false;
    if (!fixedAppIds)
        return true;
    const std::wstring& id = option->GetUserData().str();
    return std::find(fixedAppIds->begin(), fixedAppIds->end(), id) == fixedAppIds->end();
}

}  // namespace guarddesk

namespace {

void PlaceFloating(CControlUI* control, int x, int y, int width, int height) {
    control->SetFloat(true);
    control->SetFixedXY(SIZE{x, y});
    control->SetFixedWidth(width);
    control->SetFixedHeight(height);
}

CLabelUI* MakeTileLabel(LPCTSTR text, int y, int width, int height) {
    auto* label = new CLabelUI;
    PlaceFloating(label, 0, y, width, height);
    label->SetText(text);
    label->SetTextColor(0xffffff);
    label->SetAttribute(L"align", L"center");
    label->SetFont(1);
    label->SetAttribute(L"endellipsis", L"true");
    label->SetShadowFont(true);
    return label;
}

// The frames of a tile's loading animation, one list that every tile's animation shares.
const std::shared_ptr<const std::vector<CDuiString>>& LoadingFrames() {
    static const std::shared_ptr<const std::vector<CDuiString>> frames = [] {
        auto names = std::make_shared<std::vector<CDuiString>>();
        for (int i = 1; i <= 11; ++i)
            names->emplace_back(L"loadingani\\loading" + std::to_wstring(i) + L".png");
        return names;
    }();
    return frames;
}

// The option of an app tile: name, picture (its background "file='<icon path>" and then
// `destTail`), id as user data, login flag as tag.
COptionUI* MakeAppOption(LPCTSTR iconPath, LPCTSTR text, LPCTSTR tileName, LPCTSTR tagText, int x,
                         int y, int size, LPCTSTR destTail) {
    auto* option = new COptionUI;
    option->SetName(tileName);
    PlaceFloating(option, x, y, size, size);
    option->SetToolTip(text);
    option->SetHotImage(L"button\\fd.png");
    option->SetBkImage(guarddesk::FileBackground(iconPath, destTail));
    // The app id after the seven-letter prefix ("TOPOPT_", "COMOPT_", ...).
    const size_t nameLength = tileName ? wcslen(tileName) : 0;
    option->SetUserData(nameLength > 7 ? tileName + 7 : L"");
    option->SetTag(static_cast<UINT_PTR>(wcstol(tagText ? tagText : L"", nullptr, 10)));
    return option;
}

}  // namespace

CPage::CPage(CPaintManagerUI* manager, const std::vector<std::wstring>* fixedAppIds)
    : manager_(manager), fixedAppIds_(fixedAppIds) {}

void CPage::SetVisible(bool visible) {
    if (visible)
        BuildTiles();
    CVerticalLayoutUI::SetVisible(visible);
}

void CPage::BuildTiles() {
    built_ = true;
    const std::vector<KeptTile> kept = std::move(kept_);
    kept_.clear();
    for (const KeptTile& t : kept) {
        if (t.kind == KeptTile::Kind::kOwn)
            MakeOwnTile(t.slot, t.icon, t.text, t.name, t.tag);
        else
            MakeSmallTile(t.kind, t.slot, t.icon, t.text, t.name, t.tag);
    }
}

void CPage::AddTile(LPCTSTR iconPath, LPCTSTR text, LPCTSTR tileName, LPCTSTR tagText) {
    if (myAppCount >= guarddesk::MyAppPageCapacity())
        return;
    const unsigned int slot = myAppCount++;
    if (!built_ && !m_bVisible) {
        kept_.push_back({KeptTile::Kind::kOwn, slot, iconPath, text, tileName, tagText});
        return;
    }
    BuildTiles();
    MakeOwnTile(slot, iconPath, text, tileName, tagText);
}

void CPage::MakeOwnTile(unsigned int slot, LPCTSTR iconPath, LPCTSTR text, LPCTSTR tileName,
                        LPCTSTR tagText) {
    POINT at = guarddesk::SlotPoint(slot);
    bool plus = CDuiString(tileName) == L"PLUS";

    auto* container = new CVerticalLayoutUI;
    container->SetName(guarddesk::Numbered(L"parent", static_cast<int>(slot)));
    container->SetTag(slot);
    PlaceFloating(container, at.x, at.y, guarddesk::kTileWidth, guarddesk::kTileHeight);

    COptionUI* option;
    if (plus) {
        option = new COptionUI;
        option->SetName(tileName);
        PlaceFloating(option, 13, 13, 70, 70);
        option->SetToolTip(text);
        option->SetHotImage(L"button\\add2.png");
        option->SetBkImage(iconPath);
        option->SetEnabled(!guarddesk::EditMode);
    } else {
        option = MakeAppOption(iconPath, text, tileName, tagText, 8, 8, 78, L"' dest='5,5,73,73'");
    }
    CLabelUI* label = MakeTileLabel(text, 80, guarddesk::kTileWidth, 33);

    auto* del = new CButtonUI;
    del->SetName(guarddesk::Numbered(L"Del", static_cast<int>(slot)));
    PlaceFloating(del, 65, 2, 23, 23);
    del->SetNormalImage(L"delete\\delete_nor.png");
    del->SetHotImage(L"delete\\delete_hot.png");
    del->SetPushedImage(L"delete\\delete_press.png");
    // Fixed apps of the school edition never offer a delete button.
    del->SetVisible(guarddesk::EditMode && guarddesk::IsTileRemovable(option, fixedAppIds_));

    auto* animation = new CAnimationUI;
    animation->SetName(guarddesk::Numbered(L"Ani", static_cast<int>(slot)));
    animation->SetFloat(true);
    animation->SetAttribute(L"pos", L"12,12,0,0");
    animation->SetAttribute(L"width", L"70");
    animation->SetAttribute(L"height", L"70");
    animation->SetAttribute(L"bkimage", L"loadingani\\1.png");
    animation->SetInterval(100);
    animation->ShareFrames(LoadingFrames());
    animation->SetVisible(false);

    slotPositions.push_back(at);
    tileContainers.push_back(container);
    deleteButtons.push_back(del);
    container->Add(option);
    container->Add(label);
    container->Add(del);
    container->Add(animation);
    Add(container);
}

void CPage::MakeSmallTile(KeptTile::Kind kind, unsigned int slot, LPCTSTR iconPath, LPCTSTR text,
                          LPCTSTR tileName, LPCTSTR tagText) {
    POINT at = guarddesk::SlotPoint(slot);
    auto* container = new CVerticalLayoutUI;
    container->SetName(guarddesk::Numbered(kind == KeptTile::Kind::kSchool ? L"school" : L"common",
                                           static_cast<int>(slot)));
    PlaceFloating(container, at.x, at.y, guarddesk::kTileWidth, guarddesk::kTileHeight);
    container->Add(
        MakeAppOption(iconPath, text, tileName, tagText, 8, 8, 78, L"'  dest='5,5,73,73'"));
    container->Add(MakeTileLabel(text, 80, guarddesk::kTileWidth, 20));
    Add(container);
}

bool CPage::AddCommonTile(LPCTSTR iconPath, LPCTSTR text, LPCTSTR tileName, LPCTSTR tagText) {
    return AddSmallTile(KeptTile::Kind::kCommon, &commonCount, iconPath, text, tileName, tagText);
}

bool CPage::AddSchoolTile(LPCTSTR tileName, LPCTSTR iconPath, LPCTSTR text, LPCTSTR tagText) {
    return AddSmallTile(KeptTile::Kind::kSchool, &schoolCount, iconPath, text, tileName, tagText);
}

bool CPage::AddSmallTile(KeptTile::Kind kind, unsigned int* count, LPCTSTR iconPath, LPCTSTR text,
                         LPCTSTR tileName, LPCTSTR tagText) {
    if (*count >= guarddesk::FullPageCapacity())
        return true;
    const unsigned int slot = (*count)++;
    if (!built_ && !m_bVisible) {
        kept_.push_back({kind, slot, iconPath, text, tileName, tagText});
        return false;
    }
    BuildTiles();
    MakeSmallTile(kind, slot, iconPath, text, tileName, tagText);
    return false;
}
