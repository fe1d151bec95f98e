// Test helpers: a window of the UI library built from layout text, skin
// pictures drawn by the test into the window's skin folder, and pixel reads.
#pragma once

#include <cairo.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/text.h"
#include "platform/duilib/UIlib.h"

namespace vt::render::testing {

// The skin folder beside the test program (the windows' resource folder).
inline std::filesystem::path SkinDir() {
    std::filesystem::path dir =
        vt::WideToUtf8String(DuiLib::CPaintManagerUI::GetInstancePath().str());
    dir /= "render_test_skins";
    std::filesystem::create_directories(dir);
    return dir;
}

// A PNG of `w` x `h` filled with `color` (0xAARRGGBB), with optional blocks.
struct Block {
    int x, y, w, h;
    uint32_t color;
};
inline void WritePng(const std::filesystem::path& path, int w, int h, uint32_t color,
                     const std::vector<Block>& blocks = {}) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    auto fill = [&](int x, int y, int bw, int bh, uint32_t c) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                              (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0);
        cairo_rectangle(cr, x, y, bw, bh);
        cairo_fill(cr);
    };
    fill(0, 0, w, h, color);
    for (const Block& b : blocks)
        fill(b.x, b.y, b.w, b.h, b.color);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.string().c_str());
    cairo_surface_destroy(surface);
}

// 0xAARRGGBB at a point of an image surface (premultiplied, as cairo keeps it).
inline uint32_t PixelAt(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x];
}

// A window whose layout is the given text and whose skin folder is SkinDir().
class LayoutWindow : public DuiLib::WindowImplBase {
public:
    explicit LayoutWindow(std::wstring xml, std::wstring className = L"RenderTestWindow")
        : xml_(std::move(xml)), className_(std::move(className)) {}

    LPCTSTR GetWindowClassName() const override { return className_.c_str(); }
    DuiLib::CDuiString GetSkinFolder() override { return _T("render_test_skins\\"); }
    DuiLib::CDuiString GetSkinFile() override { return DuiLib::CDuiString(xml_.c_str()); }
    void Notify(DuiLib::TNotifyUI& msg) override {
        notes.push_back(msg.sType.str() + L":" +
                        (msg.pSender ? msg.pSender->GetName().str() : std::wstring()));
        WindowImplBase::Notify(msg);
    }
    DuiLib::CPaintManagerUI& Manager() { return m_PaintManager; }

    std::vector<std::wstring> notes;

private:
    std::wstring xml_;
    std::wstring className_;
};

}  // namespace vt::render::testing
