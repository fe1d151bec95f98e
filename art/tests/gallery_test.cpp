// Dialogs as the programs show them, painted while they are up: every picture
// they name loads (the message box's icons and background, the lock window's
// drop-down). With VT_GALLERY_DIR set, each is also written there as a PNG.
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "art/tests/skin_windows.h"
#include "demo/scene/guarddesk_scene.h"
#include "guarddesk/lock/message_box.h"
#include "guarddesk/taskbar/side_taskbar.h"
#include "guarddesk/view/app_view.h"
#include "platform/core/text.h"
#include "platform/render/cairo_renderer.h"
#include "platform/render/offscreen.h"
#include "testing/uidriver/ui_driver.h"

namespace {

namespace fs = std::filesystem;

// Writes the surface as <name>.png only when VT_GALLERY_DIR is set; the caller still owns and
// destroys the surface.
void Keep(cairo_surface_t* painted, const std::string& name) {
    const char* gallery = std::getenv("VT_GALLERY_DIR");
    if (gallery && painted)
        cairo_surface_write_to_png(painted, (std::string(gallery) + "/" + name + ".png").c_str());
}

// Each case shows a real message box; the callback paints it while it is up, checks that every
// image it names exists, and clicks closebtn to end it.
TEST(Dialogs, MessageBoxesShowTheirIconsAndBackground) {
    const fs::path stage = std::getenv("VT_STAGE_DIR");
    char pattern[] = "/tmp/vt-gallery-XXXXXX";
    // mkdtemp replaces the X's with a unique name and creates the directory.
    const fs::path root = mkdtemp(pattern);
    const fs::path ini = root / "bookling.ini";
    // An ini with an empty [bkimage] section, handed to each message box.
    std::ofstream(ini) << "[bkimage]\r\n";
    DuiLib::CPaintManagerUI::SetResourcePath((stage / "bin/bookling/skin/").wstring().c_str());
    struct Case {
        const char* name;
        const wchar_t* text;
        unsigned flags;
    } cases[] = {{"messagebox_question", L"确定要退出安全桌面吗？", 0x1},
                 {"messagebox_information", L"应用已添加到桌面。", 0x40},
                 {"messagebox_error", L"密码错误，请重新输入。", 0x10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up before ShowMessageBox, so the callback is in place when the box appears.
        vt::ModalAnswer answer(L"MessageBoxUI", [&](vt::UiDriver& driver) {
            cairo_surface_t* painted = vt::RenderManagerToSurface(driver.Manager());
            ASSERT_NE(painted, nullptr);
            Keep(painted, c.name);
            cairo_surface_destroy(painted);
            for (const std::wstring& missing : vt::render::MissingImages(driver.Manager()))
                ADD_FAILURE() << "the message box paints " << vt::WideToUtf8String(missing)
                              << ", which is not there";
            driver.Click(L"closebtn");
        });
        CMessageBoxUI box(ini.wstring());
        ShowMessageBox(nullptr, box, c.text, c.flags);
        // One answer per box shows that the callback ran.
        EXPECT_EQ(answer.Answered(), 1);
    }
    DuiLib::CPaintManagerUI::SetResourceZip(L"");
    fs::remove_all(root);
}

// The desktop while the pupil's parent edits it (delete buttons on the tiles)
// with the side taskbar open over two running apps, the first under the mouse.
TEST(Dialogs, EditingWithTheTaskbarOpenShowsEveryPicture) {
    const fs::path stage = std::getenv("VT_STAGE_DIR");
    vt::demo::GuarddeskScene scene(1366, 768);
    ASSERT_TRUE(scene.Ok());
    auto* view = dynamic_cast<CAppViewUI*>(scene.Manager().FindControl(L"AppView"));
    ASSERT_NE(view, nullptr);
    view->SetEditMode(true);
    SideTaskbar taskbar;
    // The taskbar builds its controls into the scene's manager, gets two running apps with icons,
    // and is opened.
    taskbar.BuildTaskbar(scene.Manager());
    const fs::path icons = stage / "bin/local/app/icon";
    taskbar.AddTaskbarButton((icons / "vantorweb.png").wstring(), L"正在加载....", 101);
    taskbar.AddTaskbarButton((icons / "dzjs.png").wstring(), L"电子教室教师端", 102);
    taskbar.SetTaskbarOpen(true);
    // Layout is brought up to date before the first item's position is read, so GetPos gives real
    // coordinates.
    scene.Manager().NeedUpdate();
    scene.Manager().UpdateLayout();
    DuiLib::CContainerUI* first = taskbar.Item(0);
    ASSERT_NE(first, nullptr);
    const RECT rc = first->GetPos();
    // Hovers over the centre of the first item, so the painted desktop shows its hover state.
    taskbar.HoverTaskbar((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    cairo_surface_t* painted = vt::RenderManagerToSurface(scene.Manager());
    ASSERT_NE(painted, nullptr);
    Keep(painted, "desktop_editing");
    cairo_surface_destroy(painted);
    // Every image path the manager paints but cannot find fails the test.
    for (const std::wstring& missing : vt::render::MissingImages(scene.Manager()))
        ADD_FAILURE() << "the desktop paints " << vt::WideToUtf8String(missing)
                      << ", which is not there";
}

}  // namespace
