/*
 * Builds a guarddesk main window at a given screen size and fills one page of app tiles. The
 * constructor sets the screen size and tile grid, creates a popup whose layout builder turns
 * PanelView into a CAppViewUI, places the top bar, then writes one square PNG icon per tile into a
 * per-process temporary folder. Each tile's container name, icon path and fill colour are recorded
 * so a caller can find the tile and look for its colour in a rendered frame. The destructor
 * destroys the window before removing the icon folder.
 */
#include "demo/scene/guarddesk_scene.h"

#include <cairo.h>
#include <unistd.h>

#include "guarddesk/frame/top_bar.h"
#include "guarddesk/view/app_view.h"
#include "guarddesk/view/tile_grid.h"
#include "platform/core/text.h"
#include "platform/user/screen.h"

namespace vt::demo {

using namespace DuiLib;

class GuarddeskScene::MainWindow : public WindowImplBase {
public:
    LPCTSTR GetWindowClassName() const override { return L"GuarddeskSceneWindow"; }
    // The builder reads from the instance folder plus this: reach the source tree's skin.
    CDuiString GetSkinFolder() override {
        // The library resolves skin paths against its instance folder, so the skin directory is
        // expressed relative to that folder, with a trailing slash so file names can be appended.
        const std::filesystem::path instance =
            vt::WideToUtf8String(CPaintManagerUI::GetInstancePath().str());
        const std::string relative =
            std::filesystem::relative(VT_GUARDDESK_SKIN_DIR, instance).string() + "/";
        return CDuiString(vt::Utf8ToWideString(relative));
    }
    CDuiString GetSkinFile() override { return L"Main.xml"; }
    // If Main.xml holds no PanelView element, view stays null and the scene's Ok() is false.
    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        if (std::wstring(pstrClass) == L"PanelView") {
            view = new CAppViewUI(&m_PaintManager, this, nullptr);
            return view;
        }
        return nullptr;
    }
    CPaintManagerUI& Manager() { return m_PaintManager; }
    CAppViewUI* view = nullptr;
};

namespace {

// Spreads count colours evenly over six fully saturated hue sectors. Example: index 3 of 12 gives
// h = 1.5, sector 1, f = 0.5, so r = 127, g = 255, b = 0, giving 0xFF7FFF00. A count of zero is
// treated as one.
uint32_t IconColor(unsigned int index, unsigned int count) {
    // Distinct, saturated colours around the wheel; never the window's blues.
    const double h = 6.0 * index / (count ? count : 1);
    // Indexes below count already keep h under 6; the modulo maps index == count back to sector 0.
    const int sector = static_cast<int>(h) % 6;
    const double f = h - static_cast<int>(h);
    const uint8_t up = static_cast<uint8_t>(255 * f), down = static_cast<uint8_t>(255 * (1 - f));
    uint8_t r = 0, g = 0, b = 0;
    switch (sector) {
        case 0:
            r = 255, g = up;
            break;
        case 1:
            r = down, g = 255;
            break;
        case 2:
            g = 255, b = up;
            break;
        case 3:
            g = down, b = 255;
            break;
        case 4:
            r = up, b = 255;
            break;
        default:
            r = 255, b = down;
            break;
    }
    return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

// Draws an opaque 80 x 80 square on a 96 x 96 transparent surface, leaving an 8-pixel clear
// margin; the colour's alpha byte is ignored.
void WriteIcon(const std::filesystem::path& path, uint32_t color) {
    cairo_surface_t* icon = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 96, 96);
    cairo_t* cr = cairo_create(icon);
    cairo_set_source_rgb(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                         (color & 0xFF) / 255.0);
    cairo_rectangle(cr, 8, 8, 80, 80);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(icon, path.string().c_str());
    cairo_surface_destroy(icon);
}

}  // namespace

GuarddeskScene::GuarddeskScene(int width, int height) : width_(width), height_(height) {
    // The folder name carries the process id and the width, so scenes of different widths in one
    // process write separate icon files.
    icons_ = std::filesystem::temp_directory_path() /
             ("vt_guarddesk_scene_" + std::to_string(getpid()) + "_" + std::to_string(width));
    std::filesystem::create_directories(icons_);
    vt::SetScreenSize(width, height);
    guarddesk::ComputeTileGrid(static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    CPaintManagerUI::SetResourceZip(L"");
    window_ = std::make_unique<MainWindow>();
    window_->Create(nullptr, L"guarddesk scene", WS_POPUP | WS_VISIBLE, 0, 0, width, height, 0);
    // The size is applied again after creation, and Pump then handles what creation queued before
    // the top bar is placed.
    SetWindowPos(window_->GetHWND(), nullptr, 0, 0, width, height, SWP_NOZORDER);
    Pump();
    guarddesk::PlaceTopBar(Manager(), width, false);
    view_ = window_->view;
    if (!view_)
        return;
    // One tile per slot of the first page: icon appN.png, its own colour, name TOPOPT_ followed by
    // 100 + N, and a label numbered from 1.
    const unsigned int count = guarddesk::MyAppPageCapacity();
    for (unsigned int i = 0; i < count; ++i) {
        const uint32_t color = IconColor(i, count);
        const auto icon = icons_ / ("app" + std::to_string(i) + ".png");
        WriteIcon(icon, color);
        const std::wstring path = vt::Utf8ToWideString(icon.string());
        const std::wstring text = L"\x5E94\x7528 App " + std::to_wstring(i + 1);
        view_->AddMyAppTile(path.c_str(), text.c_str(), 0,
                            (L"TOPOPT_" + std::to_wstring(100 + i)).c_str(), L"0");
        tiles_.push_back(Tile{L"parent" + std::to_wstring(i), path, color});
    }
    // Forces a layout that includes the new tiles and handles the resulting messages, so the scene
    // can be rendered as soon as the constructor returns.
    Manager().NeedUpdate();
    Manager().UpdateLayout();
    Pump();
}

GuarddeskScene::~GuarddeskScene() {
    // Destroying and pumping first lets the window's destroy messages reach MainWindow while it
    // still exists.
    if (window_ && IsWindow(window_->GetHWND()))
        DestroyWindow(window_->GetHWND());
    Pump();
    window_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(icons_, ignored);
}

CPaintManagerUI& GuarddeskScene::Manager() {
    return window_->Manager();
}

HWND GuarddeskScene::Window() const {
    return window_->GetHWND();
}

// Returns as soon as the queue is empty, so it never waits for timers that are not yet due.
void GuarddeskScene::Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace vt::demo
