#include "platform/render/offscreen.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/core/debug_output.h"
#include "platform/core/text.h"
#include "platform/render/cairo_renderer.h"

namespace vt {
namespace {

cairo_surface_t* Paint(DuiLib::CPaintManagerUI& manager) {
    const SIZE size = manager.GetClientSize();
    if (size.cx <= 0 || size.cy <= 0 || !manager.GetRoot())
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.cx, size.cy);
    cairo_t* cr = cairo_create(surface);
    render::PaintTree(manager, cr, RECT{0, 0, size.cx, size.cy});
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

bool WritePng(cairo_surface_t* surface, const std::string& path) {
    if (!surface)
        return false;
    const std::string temporary = path + ".part";
    bool ok = cairo_surface_write_to_png(surface, temporary.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (ok)
        ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

struct ScreenshotState {
    std::mutex mu;
    HWND main = nullptr;
    bool announced = false;
};

ScreenshotState& Shot() {
    static ScreenshotState state;
    return state;
}

}  // namespace

cairo_surface_t* RenderManagerToSurface(DuiLib::CPaintManagerUI& manager) {
    manager.UpdateLayout();
    return Paint(manager);
}

cairo_surface_t* RenderWindowToSurface(HWND hwnd) {
    DuiLib::CPaintManagerUI* manager = DuiLib::CPaintManagerUI::FromWindow(hwnd);
    return manager ? RenderManagerToSurface(*manager) : nullptr;
}

bool RenderWindowToPng(HWND hwnd, const std::string& path) {
    return WritePng(RenderWindowToSurface(hwnd), path);
}

bool RenderManagerToPng(DuiLib::CPaintManagerUI& manager, const std::string& path) {
    return WritePng(RenderManagerToSurface(manager), path);
}

namespace render {

void ScreenshotAfterPaint(DuiLib::CPaintManagerUI& manager) {
    const char* path = std::getenv("VT_SCREENSHOT");
    if (!path || !*path)
        return;
    HWND hwnd = manager.GetPaintWindow();
    if (!hwnd || GetParent(hwnd) || GetWindow(hwnd, GW_OWNER) || !IsWindowVisible(hwnd))
        return;
    auto& shot = Shot();
    {
        std::lock_guard<std::mutex> lock(shot.mu);
        if (shot.main && shot.main != hwnd && IsWindow(shot.main))
            return;
        shot.main = hwnd;
    }
    // Inside WM_PAINT the tree is laid out already.
    if (!WritePng(Paint(manager), path))
        return;
    std::lock_guard<std::mutex> lock(shot.mu);
    if (!shot.announced) {
        shot.announced = true;
        OutputDebugStringW(
            (L"render: screenshot written to " + vt::Utf8ToWideString(path) + L"\n").c_str());
    }
}

}  // namespace render
}  // namespace vt
