// CPage: one page of tiles on a shelf of the app view. An own-app page holds
// tile containers ("parent%d": option, label, delete button "Del%d", loading
// animation "Ani%d") in slots 0 to count - 1, and keeps, in slot order, their
// slot points, the containers and the delete buttons; the main window saves
// the app order from the delete-button list, so its order is the saved order.
// Common and school pages hold smaller tiles ("common%d"/"school%d": option
// and label) and keep only a count.
//
// Tile names: "TOPOPT_", "COMOPT_", "SCHOPT_" + app id; the option's user data
// is the id and its tag the login flag; "PLUS" is the add tile.
//
// A page builds its tiles' controls only when it is shown: tiles added while it
// is hidden and was never built are kept as their lists gave them (and counted)
// until the page is made visible or BuildTiles() is called, so a list of a thousand apps costs
// the start only the pages on the screen. Whoever walks the tile lists of pages
// that may not have been shown builds them first (CAppViewUI::GetMyAppPages does).
//
// Thread safety: UI thread only. Ownership: the page belongs to its shelf's
// layout container; the lists hold plain pointers to its own children.
#pragma once

#include <string>
#include <vector>

#include "platform/duilib/UIlib.h"

class CPage : public DuiLib::CVerticalLayoutUI {
public:
    // `fixedAppIds` (lent, may be null): ids whose tiles never show a delete button.
    explicit CPage(DuiLib::CPaintManagerUI* manager,
                   const std::vector<std::wstring>* fixedAppIds = nullptr);

    LPCTSTR GetClass() const override { return L"PageUI"; }

    // An own-app tile in the next slot; nothing when the page is full.
    void AddTile(LPCTSTR iconPath, LPCTSTR text, LPCTSTR tileName, LPCTSTR tagText);
    // A common tile; true (and nothing added) when the page was full.
    bool AddCommonTile(LPCTSTR iconPath, LPCTSTR text, LPCTSTR tileName, LPCTSTR tagText);
    // A school tile (arguments in the order the school loader passes them);
    // true (and nothing added) when the page was full.
    bool AddSchoolTile(LPCTSTR tileName, LPCTSTR iconPath, LPCTSTR text, LPCTSTR tagText);

    DuiLib::CPaintManagerUI* GetPageManager() const { return manager_; }

    // Builds the controls of the tiles kept while the page was hidden, in their slots.
    void BuildTiles();
    bool HasTilesToBuild() const { return !kept_.empty(); }
    // Shown: its tiles are built first.
    void SetVisible(bool visible = true) override;

    // SetVisible(false) unless the page is hidden already: the tiles of a hidden page were
    // hidden as they were added, so hiding it again would only walk them all once more.
    void Hide() {
        if (m_bVisible)
            SetVisible(false);
    }

    unsigned int myAppCount = 0;
    unsigned int commonCount = 0;
    unsigned int schoolCount = 0;
    std::vector<POINT> slotPositions;
    std::vector<DuiLib::CContainerUI*> tileContainers;
    std::vector<DuiLib::CButtonUI*> deleteButtons;

private:
    // A tile of a page not yet shown, as AddTile, AddCommonTile or AddSchoolTile got it.
    struct KeptTile {
        enum class Kind { kOwn, kCommon, kSchool } kind;
        unsigned int slot;
        DuiLib::CDuiString icon, text, name, tag;
    };

    void MakeOwnTile(unsigned int slot, LPCTSTR iconPath, LPCTSTR text, LPCTSTR tileName,
                     LPCTSTR tagText);
    bool AddSmallTile(KeptTile::Kind kind, unsigned int* count, LPCTSTR iconPath, LPCTSTR text,
                      LPCTSTR tileName, LPCTSTR tagText);
    void MakeSmallTile(KeptTile::Kind kind, unsigned int slot, LPCTSTR iconPath, LPCTSTR text,
                       LPCTSTR tileName, LPCTSTR tagText);

    DuiLib::CPaintManagerUI* manager_;
    const std::vector<std::wstring>* fixedAppIds_;
    std::vector<KeptTile> kept_;
    // Once built (shown, or asked), a page makes each new tile at once, hidden or not.
    bool built_ = false;
};
