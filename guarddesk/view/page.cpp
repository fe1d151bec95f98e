/*
 * Builds a page's tile controls lazily. AddTile, AddCommonTile and AddSchoolTile claim the next
 * slot and raise the matching count at once, but while the page has never been built and is hidden
 * they only record the tile in kept_. BuildTiles replays the kept tiles in the order they were
 * added; it runs when SetVisible(true) is called and before any tile is made directly. Own-app
 * tiles get a container holding an option, a label, a delete button and a loading animation, and
 * are appended to slotPositions, tileContainers and deleteButtons. Small tiles get only an option
 * and a label and are tracked by their count alone.
 */
#include "guarddesk/view/page.h"

#include <memory>
#include <string>

#include "guarddesk/applist/tile_specs.h"
#include "guarddesk/view/page_strip.h"
#include "guarddesk/view/tile_edit_mode.h"
#include "guarddesk/view/tile_grid.h"
#include "guarddesk/view/tile_icon.h"
#include "guarddesk/view/tile_parts.h"

using namespace DuiLib;
using guarddesk::PlaceFloating;

namespace {

// The frames of a tile's loading animation, one list that every tile's animation shares.
const std::shared_ptr<const std::vector<CDuiString>>& LoadingFrames() {
    // The lambda runs once, on the first call, so every animation shares one vector of eleven
    // names, loadingani\loading1.png to loadingani\loading11.png.
    static const std::shared_ptr<const std::vector<CDuiString>> frames = [] {
        auto names = std::make_shared<std::vector<CDuiString>>();
        for (int i = 1; i <= 11; ++i)
            names->emplace_back(L"loadingani\\loading" + std::to_wstring(i) + L".png");
        return names;
    }();
    return frames;
}

}  // namespace

CPage::CPage(CPaintManagerUI* manager, const std::vector<std::wstring>* fixedAppIds)
    : manager_(manager), fixedAppIds_(fixedAppIds) {}

void CPage::SetVisible(bool visible) {
    if (visible)
        BuildTiles();
    // Any kept tiles are built before the base class changes visibility.
    CVerticalLayoutUI::SetVisible(visible);
}

void CPage::BuildTiles() {
    // Set before the replay; from now on AddTile and AddSmallTile make each tile directly, even
    // while the page is hidden, so kept_ stays empty.
    built_ = true;
    // The list is moved out before the replay, and clear() gives the moved-from member a defined
    // empty state.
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
    // A full page drops the tile without raising the count, and nothing reports it; the small-tile
    // adders return true in this case instead.
    if (myAppCount >= guarddesk::MyAppPageCapacity())
        return;
    // The slot is taken even when the tile is only kept, so myAppCount counts unbuilt tiles too;
    // for example, three adds to a hidden page take slots 0, 1 and 2.
    const unsigned int slot = myAppCount++;
    if (!built_ && !m_bVisible) {
        kept_.push_back({KeptTile::Kind::kOwn, slot, iconPath, text, tileName, tagText});
        return;
    }
    // Kept tiles are built first, so they take their earlier slots before this one is made, and
    // the lists stay in slot order.
    BuildTiles();
    MakeOwnTile(slot, iconPath, text, tileName, tagText);
}

void CPage::MakeOwnTile(unsigned int slot, LPCTSTR iconPath, LPCTSTR text, LPCTSTR tileName,
                        LPCTSTR tagText) {
    POINT at = guarddesk::SlotPoint(slot);

    auto* container = new CVerticalLayoutUI;
    container->SetName(guarddesk::Numbered(L"parent", static_cast<int>(slot)));
    // The container's tag is its slot number.
    container->SetTag(slot);
    PlaceFloating(container, at.x, at.y, guarddesk::kTileWidth, guarddesk::kTileHeight);

    COptionUI* option;
    // The add tile is recognised only by its tile name and is shaped with the plus style; every
    // other name gets the app style.
    if (CDuiString(tileName) == guarddesk::kPlusTileName) {
        option = new COptionUI;
        guarddesk::ShapePlusOption(option, iconPath, text);
    } else {
        option = new COptionUI;
        guarddesk::ShapeAppOption(option, tileName, tagText, guarddesk::TileBackground(iconPath),
                                  text);
    }
    CLabelUI* label = guarddesk::MakeTileLabel(text, 80, guarddesk::kTileWidth, 33, true);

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
    // The frame names come from the shared list rather than a copy per tile, and the animation
    // starts hidden.
    animation->ShareFrames(LoadingFrames());
    animation->SetVisible(false);

    // The three pushes happen once per own tile, in this order, so index i of each list refers to
    // the same tile.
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
    // Small tiles get no tag, delete button or animation, and they are not recorded in the
    // per-slot lists.
    PlaceFloating(container, at.x, at.y, guarddesk::kTileWidth, guarddesk::kTileHeight);
    auto* option = new COptionUI;
    // The small tiles' background has two blanks before "dest=".
    guarddesk::ShapeAppOption(option, tileName, tagText,
                              guarddesk::FileBackground(iconPath, L"'  dest='5,5,73,73'"), text);
    container->Add(option);
    container->Add(guarddesk::MakeTileLabel(text, 80, guarddesk::kTileWidth, 20, true));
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
    // A full page returns true without taking a slot; for example, this happens when *count
    // already equals FullPageCapacity().
    if (*count >= guarddesk::FullPageCapacity())
        return true;
    // count points at commonCount or schoolCount, so one routine serves both kinds, and the slot
    // is claimed before the tile may be kept.
    const unsigned int slot = (*count)++;
    if (!built_ && !m_bVisible) {
        kept_.push_back({kind, slot, iconPath, text, tileName, tagText});
        // false means the tile was accepted, whether it is kept or made at once.
        return false;
    }
    BuildTiles();
    MakeSmallTile(kind, slot, iconPath, text, tileName, tagText);
    return false;
}
