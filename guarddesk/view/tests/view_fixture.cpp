/*
 * Builds a test host for the app view: a popup window whose paint manager builds the small
 * kHostXml layout, with CreateControl making the CAppViewUI for the "PanelView" element and
 * linking it to the FakeFrame. Open must run before anything else: it sets the screen size, points
 * the resource path at a temporary folder holding PanelView.xml, creates the window and pumps
 * messages so WM_CREATE attaches the dialog. The fill helpers then add tiles through the view's
 * own calls and build the pagers. Order and SaveAppOrder both read ids from each page's delete
 * buttons, so both report slot order.
 */
#include "guarddesk/view/tests/view_fixture.h"

#include <filesystem>
#include <fstream>

#include "platform/core/text.h"

using namespace DuiLib;

namespace guarddesk::testing {

namespace {

// The shelves as the product's layout has them, small: the shelf options,
// and a tab per shelf with its page container and page strip.
constexpr char kPanelViewXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<VerticalLayout name="PanelViewRoot">
  <HorizontalLayout name="shelfbar" height="40">
    <Option name="myappopt" width="100" group="shelfopt" selected="true"/>
    <Option name="sugappopt" width="100" group="shelfopt"/>
    <Option name="schoolopt" width="100" group="shelfopt"/>
  </HorizontalLayout>
  <TabLayout name="switchTab">
    <VerticalLayout name="myAppTab">
      <VerticalLayout name="PanelViewVerBody"/>
      <HorizontalLayout name="AppPageOption" height="32"/>
    </VerticalLayout>
    <VerticalLayout name="sugAppTab">
      <HorizontalLayout name="horshelf" float="true" pos="0,30,900,110"/>
      <Label name="labshelf" float="true" pos="0,50,900,70"/>
      <Label name="labseparate" float="true" pos="0,118,1366,120"/>
      <VerticalLayout name="sugVer" float="true" pos="0,130,1366,620"/>
      <HorizontalLayout name="ComOption" float="true" pos="0,630,1366,662"/>
    </VerticalLayout>
    <VerticalLayout name="schoolTab">
      <VerticalLayout name="schVer" float="true" pos="0,10,1366,620"/>
      <HorizontalLayout name="SchOption" float="true" pos="0,630,1366,662"/>
    </VerticalLayout>
  </TabLayout>
</VerticalLayout>
)";

// The builder turns the "PanelView" element into the view through HostWindow::CreateControl.
constexpr wchar_t kHostXml[] =
    L"<Window><VerticalLayout name=\"root\">"
    L"<HorizontalLayout name=\"topbar\" height=\"50\">"
    L"<Button name=\"lockbtn\" width=\"50\"/><Button name=\"unlockbtn\" width=\"50\" "
    L"visible=\"false\"/></HorizontalLayout>"
    L"<PanelView name=\"AppView\"/></VerticalLayout></Window>";

// One resource folder for the process, holding the view's layout.
const std::wstring& SkinFolder() {
    // Made once per process and never freed, so PanelView.xml stays on disk for every later Open
    // that points the resource path here.
    static vt_test::TempDir* dir = [] {
        auto* d = new vt_test::TempDir;
        std::ofstream(d->path() / "PanelView.xml", std::ios::binary) << kPanelViewXml;
        return d;
    }();
    static const std::wstring folder = dir->wide() + L"/";
    return folder;
}

// Item 0 of the tile container is the tile's option, which carries the app id as user data; the
// add tile has no id, so it is reported by its name.
std::wstring IdOf(CButtonUI* del) {
    auto* container = static_cast<CContainerUI*>(del->GetParent()->GetInterface(L"Container"));
    CControlUI* option = container->GetItemAt(0);
    return option->GetName() == kPlusTileName ? kPlusTileName : option->GetUserData().str();
}

}  // namespace

// Builds one flat list across all pages, with the add tile saved as an empty string, and appends
// it so a test can count the saves.
void FakeFrame::SaveAppOrder() {
    std::vector<std::wstring> order;
    for (CPage* page : view->GetMyAppPages()) {
        for (CButtonUI* del : page->deleteButtons) {
            std::wstring id = IdOf(del);
            order.push_back(id == kPlusTileName ? L"" : id);
        }
    }
    savedOrders.push_back(order);
}

LRESULT HostWindow::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // The manager is tied to the HWND before the builder runs, because CreateControl constructs
    // the view against it; returning -1 makes creation fail, so Open's assertion catches a bad
    // layout.
    if (uMsg == WM_CREATE) {
        manager_.Init(m_hWnd);
        CDialogBuilder builder;
        CControlUI* root = builder.Create(kHostXml, STRINGorID(0u), this, &manager_);
        if (!root)
            return -1;
        manager_.AttachDialog(root);
        manager_.AddNotifier(this);
        return 0;
    }
    // Set before the manager sees the message, so a test can tell the window has gone.
    if (uMsg == WM_DESTROY)
        destroyed = true;
    LRESULT lRes = 0;
    // Messages the manager consumes stop here; the rest get the default handling.
    if (manager_.MessageHandler(uMsg, wParam, lParam, lRes))
        return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void HostWindow::Notify(TNotifyUI& msg) {
    // The main window's part: the shelf options switch the tab layout.
    guarddesk::SelectShelfTab(manager_, msg);
}

// Returning nullptr for every other class leaves those to the builder's own controls.
CControlUI* HostWindow::CreateControl(LPCTSTR pstrClass) {
    if (CDuiString(pstrClass) != L"PanelView")
        return nullptr;
    view = new CAppViewUI(&manager_, this, frame_);
    frame_->view = view;
    return view;
}

void ViewTest::Open(int width, int height) {
    width_ = width;
    height_ = height;
    // Set before the window exists, so anything the view reads from the screen while it is built
    // sees this size.
    vt::SetScreenSize(width, height);
    EditMode = false;
    CPaintManagerUI::SetResourceZip(L"");
    CPaintManagerUI::SetResourcePath(SkinFolder().c_str());
    host_ = std::make_unique<HostWindow>(&frame_);
    ASSERT_NE(host_->Create(nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 0, width, height),
              nullptr);
    driver_ = std::make_unique<vt::UiDriver>(host_->Manager());
    vt::UiDriver::Pump();
    Manager().UpdateLayout();
    ASSERT_NE(host_->view, nullptr);
}

// Also called by hand between cases of a loop; the IsWindow check covers tests that already
// destroyed the window, and the pump delivers WM_DESTROY before the host is freed.
void ViewTest::TearDown() {
    if (host_ && IsWindow(host_->GetHWND()))
        DestroyWindow(host_->GetHWND());
    vt::UiDriver::Pump();
    driver_.reset();
    host_.reset();
    EditMode = false;
}

void ViewTest::FillMyApps(int count, bool plus) {
    unsigned int capacity = guarddesk::MyAppPageCapacity();
    for (int i = 1; i <= count; ++i) {
        std::wstring id = std::to_wstring(i);
        std::wstring icon = L"icons\\" + id + L".png";
        std::wstring text = L"App" + id;
        std::wstring name = L"TOPOPT_" + id;
        // Page index is (i - 1) / capacity: with 12 a page, apps 1..12 land on page 0, 13..24 on
        // page 1 and 25..29 on page 2; odd ids pass "1", even ids "0".
        View().AddMyAppTile(icon.c_str(), text.c_str(), (i - 1) / capacity, name.c_str(),
                            i % 2 ? L"1" : L"0");
    }
    if (plus)
        AddPlusTile();
    // Counted after the add tile, which can open a page of its own: 24 apps give 3 pages.
    View().BuildAppPager(static_cast<unsigned int>(View().GetMyAppPages().size()), 0);
    View().LoadPageSlots(Mine().current);
    Manager().UpdateLayout();
}

void ViewTest::AddPlusTile() {
    View().AddMyAppTile(kPlusPicture, kPlusText, View().PlusPageIndex(), kPlusTileName, L"");
}

void ViewTest::FillCommon(int pages) {
    unsigned int capacity = guarddesk::FullPageCapacity();
    for (int i = 0; i < pages; ++i) {
        std::wstring name = L"COMOPT_" + std::to_wstring(100 + i);
        View().AddCommonAppTile(L"c.png", L"Common", i, name.c_str(), L"0");
    }
    (void)capacity;
    View().BuildCommonPager(static_cast<unsigned int>(pages));
    Manager().UpdateLayout();
}

void ViewTest::FillSchool(int pages) {
    // The school loader's steps for one tile a page (its loader lives with the lists).
    auto& shelf = View().GetShelf(guarddesk::ShelfId::kSchool);
    for (int i = 0; i < pages; ++i) {
        auto* page = new CPage(&Manager());
        CDuiString name;
        name.Format(L"CSchoolPage%d", i);
        page->SetName(name);
        shelf.pages.push_back(page);
        View().PlaceFullPage(page);
        shelf.container->Add(page);
        std::wstring tile = L"SCHOPT_" + std::to_wstring(200 + i);
        page->AddSchoolTile(tile.c_str(), L"s.png", L"School", L"0");
        // Only the shelf's current page stays visible.
        if (static_cast<unsigned int>(i) != shelf.current)
            page->SetVisible(false);
    }
    View().BuildSchoolPager(static_cast<unsigned int>(pages));
    Manager().UpdateLayout();
}

std::vector<std::wstring> ViewTest::Order() {
    std::vector<std::wstring> order;
    for (CPage* page : View().GetMyAppPages()) {
        for (CButtonUI* del : page->deleteButtons)
            order.push_back(IdOf(del));
    }
    return order;
}

POINT ViewTest::TileCentre(unsigned int slot) {
    Manager().UpdateLayout();
    RECT body = Mine().container->GetPos();
    POINT at = guarddesk::SlotPoint(slot);
    // The 8 and 39 offsets reach the picture's centre: at 1366x768 slot 7 sits at (322, 180), so
    // the point is body.left + 369, body.top + 227.
    return POINT{body.left + at.x + 8 + 39, body.top + at.y + 8 + 39};
}

POINT ViewTest::EmptyPoint() {
    Manager().UpdateLayout();
    RECT body = Mine().container->GetPos();
    return POINT{width_ / 2, body.top + 10};
}

// Returns the ticks spent; reaching `limit` returns with `done` still false, so callers check
// their own condition afterwards.
int ViewTest::TickUntil(const std::function<bool()>& done, int limit) {
    int ticks = 0;
    while (!done() && ticks < limit) {
        Tick();
        ++ticks;
    }
    return ticks;
}

void ViewTest::Swipe(POINT from, int dx) {
    Driver().MoveTo(from);
    Driver().Press(from);
    // The halfway move gives the view a position between the press and the release.
    Driver().MoveTo(POINT{from.x + dx / 2, from.y});
    Driver().MoveTo(POINT{from.x + dx, from.y});
    Driver().Release(POINT{from.x + dx, from.y});
}

}  // namespace guarddesk::testing
