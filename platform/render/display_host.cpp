#include "platform/render/display_host.h"

namespace vt::render {

bool StartDisplay() {
    return false;
}
bool DisplayStarted() {
    return false;
}
bool DisplayWanted() {
    return false;
}
void PaintOnDisplay(DuiLib::CPaintManagerUI&, HWND, const RECT&) {}

}  // namespace vt::render
