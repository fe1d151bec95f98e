// Compiled into every program and library that links the renderer, so that
// the UI library paints with it without the system's code naming it.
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

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps its font cache until the process ends, and the web view's
// JavaScriptCore and WebKitGTK keep their caches alike; that is not a leak of
// ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libwebkit2gtk-4.1.so\n";
}
#endif
