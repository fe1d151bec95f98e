/*
 * Renders a paint manager's control tree into an offscreen cairo image and writes it out as PNG,
 * and adds two debugging hooks run after a paint and switched on by environment variables: a
 * screenshot of one top-level window and a tab-separated map of the controls per window class. The
 * Render functions lay out first; the after-paint hooks reuse the layout of the paint in progress.
 */
#include "platform/render/offscreen.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/core/debug_output.h"
#include "platform/core/environment.h"
#include "platform/core/file.h"
#include "platform/core/text.h"
#include "platform/render/cairo_renderer.h"

namespace vt {
namespace {

// Null for an empty client area or no root; the caller owns the surface returned.
cairo_surface_t* Paint(DuiLib::CPaintManagerUI& manager) {
    const SIZE size = manager.GetClientSize();
    if (size.cx <= 0 || size.cy <= 0 || !manager.GetRoot())
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.cx, size.cy);
    cairo_t* cr = cairo_create(surface);
    render::PaintTree(manager, cr, RECT{0, 0, size.cx, size.cy});
    cairo_destroy(cr);
    // Flushed so the pixels are complete before they are read or written.
    cairo_surface_flush(surface);
    return surface;
}

// Takes the surface and destroys it on both paths. Writing to a ".part" file and renaming it means
// the path never holds a half-written picture; a failed write or rename removes the partial file.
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

// main is the window the screenshot follows; announced makes the path be logged once.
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
    // Outside a paint the positions may be stale, so layout comes first.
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
    const char* path = vt::EnvironmentValue("VT_SCREENSHOT");
    if (!path || !*path)
        return;
    HWND hwnd = manager.GetPaintWindow();
    // Only visible top-level windows without an owner are shot.
    if (!hwnd || GetParent(hwnd) || GetWindow(hwnd, GW_OWNER) || !IsWindowVisible(hwnd))
        return;
    auto& shot = Shot();
    {
        std::lock_guard<std::mutex> lock(shot.mu);
        // The first such window keeps the screenshot while it exists; after it is destroyed, the
        // next one painted takes over.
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

namespace {

// One line per control, tree order; positions in screen pixels.
void MapInto(DuiLib::CControlUI* control, POINT origin, std::wstring& out) {
    // Columns: name, class, left, top, right, bottom, visible as 1 or 0, tag, text.
    if (!control)
        return;
    const RECT& rc = control->GetPos();
    std::wstring text = control->GetText().str();
    // Tabs and line breaks in the text become spaces, keeping one control per line.
    for (wchar_t& c : text) {
        if (c == L'\t' || c == L'\n' || c == L'\r')
            c = L' ';
    }
    out += control->GetName().str() + L"\t" + control->GetClass() + L"\t" +
           std::to_wstring(rc.left + origin.x) + L"\t" + std::to_wstring(rc.top + origin.y) + L"\t" +
           std::to_wstring(rc.right + origin.x) + L"\t" + std::to_wstring(rc.bottom + origin.y) +
           L"\t" + (control->IsVisible() ? L"1" : L"0") + L"\t" +
           std::to_wstring(static_cast<unsigned long long>(control->GetTag())) + L"\t" + text +
           L"\n";
    // Containers are walked depth-first, children in order.
    if (auto* container = static_cast<DuiLib::CContainerUI*>(control->GetInterface(L"Container"))) {
        for (int i = 0; i < container->GetCount(); ++i)
            MapInto(container->GetItemAt(i), origin, out);
    }
}

}  // namespace

void ControlMapAfterPaint(DuiLib::CPaintManagerUI& manager) {
    const char* folder = vt::EnvironmentValue("VT_CONTROL_MAP");
    if (!folder || !*folder)
        return;
    HWND hwnd = manager.GetPaintWindow();
    if (!hwnd || !manager.GetRoot())
        return;
    wchar_t name[256] = {};
    // The file is named by window class, so windows of one class write the same file.
    GetClassNameW(hwnd, name, 256);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    std::wstring map;
    MapInto(manager.GetRoot(), origin, map);
    // Written only when the window's map changed: paints come often, maps change
    // rarely. A new window of the class always writes its first map.
    static std::mutex mu;
    static std::map<HWND, std::wstring> written;
    std::lock_guard<std::mutex> lock(mu);
    std::wstring& last = written[hwnd];
    if (last == map)
        return;
    const std::string path = std::string(folder) + "/" + vt::WideToUtf8String(name) + ".txt";
    // The last map is recorded only after a successful write, so a failed write is retried on the
    // next paint.
    if (vt::WriteFileAtomically(path, vt::WideToUtf8String(map)))
        last = std::move(map);
}

}  // namespace render
}  // namespace vt
