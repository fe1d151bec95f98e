// Part of the renderer's library: loading it installs the renderer into the UI library, so
// that the UI library paints with it without the system's code naming it. The library is
// loaded once per process and never unloaded.
#include <memory>

#include "platform/render/cairo_renderer.h"
#include "platform/render/text.h"

namespace {

const bool kInstalled = [] {
    DuiLib::CPaintManagerUI::SetRenderer(std::make_shared<vt::render::CairoRenderer>());
    // Layout sizes text by the fonts the renderer draws with.
    DuiLib::CPaintManagerUI::SetFontHeightMeasure(&vt::render::CachedFontLineHeight);
    return true;
}();

}  // namespace
