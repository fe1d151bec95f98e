// Three screens compared with stored pictures, so that a change of layout or
// picture shows as a failure: the desktop (guarddesk's main window with a page
// of tiles at 1366x768), the lock window and the day viewer's window. They are
// painted offscreen from the staged skins with the fonts of the Debian
// packages and no clock or service, so the same packages give the same
// pixels; the comparison forgives small differences of anti-aliasing.
//
// VT_SCREEN_COMPARE_UPDATE=1 rewrites the stored pictures (look at them
// before committing); a failing run leaves the new picture beside the old one
// as <name>.actual.png in the test's folder.
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "art/tests/skin_windows.h"
#include "dayline/track_frame.h"
#include "demo/scene/guarddesk_scene.h"
#include "platform/proc/clock.h"
#include "platform/render/offscreen.h"

namespace {

namespace fs = std::filesystem;

fs::path Reference(const std::string& name) {
    return fs::path(VT_ART_SOURCE_DIR) / "art/tests/screens" / (name + ".png");
}

// Pixels whose channels differ by more than `tolerance` (0-255), in parts per
// thousand of the picture; -1 when the sizes differ.
int DifferingPermille(cairo_surface_t* a, cairo_surface_t* b, int tolerance) {
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b))
        return -1;
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
    long differing = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t ca = reinterpret_cast<const uint32_t*>(pa + y * sa)[x];
            const uint32_t cb = reinterpret_cast<const uint32_t*>(pb + y * sb)[x];
            for (int shift = 0; shift < 32; shift += 8) {
                if (std::abs(int((ca >> shift) & 0xFF) - int((cb >> shift) & 0xFF)) > tolerance) {
                    ++differing;
                    break;
                }
            }
        }
    }
    return static_cast<int>(differing * 1000 / (long(w) * h));
}

// Compares `actual` (which it destroys) with the stored picture `name`.
void Compare(cairo_surface_t* actual, const std::string& name) {
    ASSERT_NE(actual, nullptr) << name << " was not painted";
    const fs::path stored = Reference(name);
    if (std::getenv("VT_SCREEN_COMPARE_UPDATE")) {
        fs::create_directories(stored.parent_path());
        cairo_surface_write_to_png(actual, stored.string().c_str());
        cairo_surface_destroy(actual);
        return;
    }
    cairo_surface_t* expected = cairo_image_surface_create_from_png(stored.string().c_str());
    const bool readable = cairo_surface_status(expected) == CAIRO_STATUS_SUCCESS;
    EXPECT_TRUE(readable) << "no stored picture " << stored;
    if (readable) {
        // At most 0.5 % of the pixels may differ by more than a fifth of the range.
        const int permille = DifferingPermille(actual, expected, 51);
        EXPECT_TRUE(permille >= 0 && permille <= 5)
            << name << " differs from " << stored << " in " << permille
            << " of 1000 pixels (-1: another size); see " << name << ".actual.png";
        if (permille < 0 || permille > 5)
            cairo_surface_write_to_png(actual, (name + ".actual.png").c_str());
    }
    cairo_surface_destroy(expected);
    cairo_surface_destroy(actual);
}

TEST(ScreenCompare, Desktop) {
    vt::demo::GuarddeskScene scene(1366, 768);
    ASSERT_TRUE(scene.Ok());
    Compare(vt::RenderManagerToSurface(scene.Manager()), "desktop");
}

TEST(ScreenCompare, LockWindow) {
    vt::art::SkinWindow window("guarddesk.zip", "lock/lock.xml");
    ASSERT_TRUE(window.Ok());
    // The window selects the first duration as it opens.
    auto* combo = dynamic_cast<DuiLib::CComboUI*>(window.Manager().FindControl(L"lockcombo"));
    ASSERT_NE(combo, nullptr);
    combo->SelectItem(0, false);
    cairo_surface_t* painted = window.Paint();
    if (const char* gallery = std::getenv("VT_GALLERY_DIR"); gallery && painted)
        cairo_surface_write_to_png(painted, (std::string(gallery) + "/lock.png").c_str());
    Compare(painted, "lock");
}

// The viewer with the demo pupil's two days of records, on 2024-01-02 10:00
// UTC by a virtual clock.
TEST(ScreenCompare, Viewer) {
    setenv("TZ", "UTC", 1);
    tzset();
    vt::ScopedVirtualClock clock{1'704'189'600'000'000};
    const fs::path stage = std::getenv("VT_STAGE_DIR");
    char pattern[] = "/tmp/vt-viewer-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    fs::copy(stage / "demo/appdata", root / "appdata", fs::copy_options::recursive);
    const fs::path days = root / "appdata/vantor/appTrajectory/1001";
    for (const auto& [name, date] : {std::pair{"today", "20240102"}, {"yesterday", "20240101"}}) {
        const fs::path from = days / (std::string("AppTrajectory-") + name + ".xml");
        std::ifstream in(from, std::ios::binary);
        std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t at; (at = xml.find("_00000000")) != std::string::npos;)
            xml.replace(at, 9, std::string("_") + date);
        std::ofstream(days / (std::string("AppTrajectory") + date + ".xml"), std::ios::binary)
            << xml;
        fs::remove(from);
    }
    DuiLib::CPaintManagerUI::SetResourcePath((stage / "bin/bookling/skin/").wstring().c_str());
    {
        CTrackFrame frame(dayline::FrameSettings{
            (root / "appdata").wstring(), (stage / "bin/bookling/").wstring(),
            L"dayline id=1001"});
        ASSERT_NE(frame.Create(nullptr, L"学习轨迹", 0x80, 0, 0, 0, 0, 0), nullptr);
        frame.ShowWindow(true, true);
        vt::demo::GuarddeskScene::Pump();
        cairo_surface_t* painted = vt::RenderManagerToSurface(frame.PaintManager());
        if (const char* gallery = std::getenv("VT_GALLERY_DIR"); gallery && painted)
            cairo_surface_write_to_png(painted, (std::string(gallery) + "/viewer.png").c_str());
        Compare(painted, "viewer");
        DestroyWindow(frame.GetHWND());
        vt::demo::GuarddeskScene::Pump();
    }
    DuiLib::CPaintManagerUI::SetResourceZip(L"");
    fs::remove_all(root);
}

}  // namespace
