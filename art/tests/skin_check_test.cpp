// The staged skins as a person meets them: every skin folder and archive under
// the stage's skin folder, every layout in it.
// - Every picture a layout names is there (inside the archive, beside it for
//   "..\" names, or in the skin folder).
// - Every window fits the screens 1024x768, 1366x768, 1920x1080 and 2560x1440, and its
//   visible controls stay inside it and do not lie on top of their siblings.
//   Controls the programs add (the class names the UI library does not know)
//   stand in as empty containers of the layout's size. guarddesk's desktop,
//   which fills the screen and places its top bar and app view from the
//   screen size, is checked as the program builds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "art/tests/skin_windows.h"
#include "demo/scene/guarddesk_scene.h"
#include "platform/core/text.h"
#include "platform/duilib/UIlib.h"
#include "platform/render/cairo_renderer.h"
#include "platform/render/image.h"
#include "platform/render/offscreen.h"
#include "platform/user/screen.h"

namespace {

namespace fs = std::filesystem;
using DuiLib::CControlUI;

using vt::art::Skin;

std::string Slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Layouts: the XML files whose root is a window or a control, not the
// settings files some skins carry.
bool IsLayout(const std::string& xml) {
    static const std::regex root(R"re(^\s*(<\?xml[^>]*\?>)?\s*(<!--[\s\S]*?-->\s*)*<([A-Za-z]+))re");
    std::smatch m;
    if (!std::regex_search(xml, m, root))
        return false;
    const std::string element = m[3].str();
    return element == "Window" || element.find("Layout") != std::string::npos ||
           element == "Container";
}

bool PictureThere(const Skin& skin, const std::string& picture) {
    const std::string name = Slashes(picture);
    if (!name.empty() && name[0] == '/')
        return fs::is_regular_file(name);
    const fs::path base = skin.zip ? skin.path.parent_path() : skin.path;
    if (name.rfind("../", 0) == 0 || !skin.zip)
        return fs::is_regular_file((base / name).lexically_normal());
    return skin.Has(name);
}

TEST(StagedSkins, EveryPictureALayoutNamesIsThere) {
    const auto skins = vt::art::StagedSkins();
    ASSERT_GE(skins.size(), 4u) << "no staged skins under " << vt::art::StageSkins();
    const std::regex attribute(R"re(\b([a-z]*image)="([^"]+)")re");
    int layouts = 0, pictures = 0;
    for (const Skin& skin : skins) {
        for (const std::string& name : skin.names) {
            if (!name.ends_with(".xml"))
                continue;
            std::string xml;
            ASSERT_TRUE(skin.Read(name, xml)) << skin.Label() << ": " << name;
            if (!IsLayout(xml))
                continue;
            ++layouts;
            for (std::sregex_iterator it(xml.begin(), xml.end(), attribute), end; it != end; ++it) {
                vt::render::ImageSpec spec;
                if (!vt::render::ParseImageSpec(vt::Utf8ToWideString((*it)[2].str()), spec))
                    continue;
                ++pictures;
                const std::string file = vt::WideToUtf8String(spec.file);
                std::string bytes;
                const bool there = PictureThere(skin, file);
                EXPECT_TRUE(there) << skin.Label() << ": " << name << " names " << file
                                   << ", which is not there";
                if (!there || !skin.zip || !skin.Has(Slashes(file)))
                    continue;
                ASSERT_TRUE(skin.Read(Slashes(file), bytes));
                cairo_surface_t* decoded = vt::render::DecodeImage(bytes, spec.mask);
                EXPECT_NE(decoded, nullptr) << skin.Label() << ": " << file << " does not decode";
                if (decoded)
                    cairo_surface_destroy(decoded);
            }
        }
    }
    EXPECT_GT(layouts, 8);
    RecordProperty("layouts", layouts);
    RecordProperty("pictures", pictures);
}

// ---- geometry -------------------------------------------------------------


std::string Describe(CControlUI* control) {
    const RECT rc = control->GetPos();
    std::string name = vt::WideToUtf8String(control->GetName().str());
    if (name.empty())
        name = vt::WideToUtf8String(control->GetClass()) + " \"" +
               vt::WideToUtf8String(control->GetText().str()) + "\"";
    return name + " (" + std::to_string(rc.left) + "," + std::to_string(rc.top) + "," +
           std::to_string(rc.right) + "," + std::to_string(rc.bottom) + ")";
}

bool Empty(const RECT& rc) {
    return rc.right <= rc.left || rc.bottom <= rc.top;
}

// Containers whose pages slide in from beside the window: only the first
// page stands in it.
bool IsPagedContainer(CControlUI* control) {
    static const std::set<std::wstring> paged = {L"PanelViewVerBody", L"sugVer", L"schVer"};
    return paged.count(control->GetName().str()) > 0;
}

// A plain control with nothing to draw: a spacer of the layout.
bool DrawsNothing(CControlUI* control) {
    return wcscmp(control->GetClass(), L"ControlUI") == 0 && control->GetText().IsEmpty() &&
           *control->GetBkImage() == L'\0' && control->GetBkColor() == 0;
}

// `depth` counts down the levels still to enter (-1: no end). A page's tiles
// are checked against each other and the window, not what a tile holds.
void Walk(CControlUI* control, const RECT& window, std::vector<std::string>& problems,
          int depth = -1) {
    auto* container = dynamic_cast<DuiLib::CContainerUI*>(control);
    if (!container || depth == 0)
        return;
    std::vector<CControlUI*> shown;
    int count = container->GetCount();
    const bool paged = IsPagedContainer(control);
    if (paged)
        count = std::min(count, 1);
    for (int i = 0; i < count; ++i) {
        CControlUI* child = container->GetItemAt(i);
        if (!child || !child->IsVisible() || Empty(child->GetPos()) || DrawsNothing(child))
            continue;
        const RECT rc = child->GetPos();
        if (rc.left < window.left || rc.top < window.top || rc.right > window.right ||
            rc.bottom > window.bottom)
            problems.push_back(Describe(child) + " leaves the window");
        for (CControlUI* other : shown) {
            RECT both{};
            const RECT orc = other->GetPos();
            both.left = std::max(rc.left, orc.left);
            both.top = std::max(rc.top, orc.top);
            both.right = std::min(rc.right, orc.right);
            both.bottom = std::min(rc.bottom, orc.bottom);
            if (!Empty(both))
                problems.push_back(Describe(child) + " lies on " + Describe(other));
        }
        shown.push_back(child);
        Walk(child, window, problems, paged ? 1 : (depth > 0 ? depth - 1 : depth));
    }
}

class ScreenSize : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(ScreenSize, EveryWindowFitsAndNoControlLiesOnAnother) {
    const auto [width, height] = GetParam();
    vt::SetScreenSize(width, height);
    // With VT_GALLERY_DIR set, each window is also written to its "layouts"
    // folder as a PNG (as the layout alone lays it out).
    const char* gallery = std::getenv("VT_GALLERY_DIR");
    int windows = 0;
    for (const Skin& skin : vt::art::StagedSkins()) {
        for (const std::string& name : skin.names) {
            std::string xml;
            if (!name.ends_with(".xml") || !skin.Read(name, xml) ||
                xml.find("<Window") == std::string::npos)
                continue;
            // The desktop fills the screen; checked below as the program builds it.
            if (skin.Label() == "guarddesk.zip" && name == "Main.xml")
                continue;
            const std::string where = skin.Label() + ": " + name;
            SIZE size = vt::art::LayoutSize(xml);
            // The program sizes it (the advertisement and contest windows from
            // their command line): a small window of its kind.
            if (size.cx == 0)
                size = SIZE{400, 300};
            ++windows;
            EXPECT_TRUE(size.cx <= width && size.cy <= height)
                << where << " (" << size.cx << "x" << size.cy << ") does not fit the screen";
            vt::art::SkinWindow window(skin, name, size);
            ASSERT_TRUE(window.Ok()) << where << " does not build";
            cairo_surface_t* painted = window.Paint();
            if (painted && gallery && width == 1366) {
                std::string file = skin.Label() + "_" + name;
                std::replace(file.begin(), file.end(), '/', '_');
                file = file.substr(0, file.size() - 4) + ".png";
                fs::create_directories(fs::path(gallery) / "layouts");
                cairo_surface_write_to_png(painted,
                                           (std::string(gallery) + "/layouts/" + file).c_str());
            }
            if (painted)
                cairo_surface_destroy(painted);
            for (const std::wstring& missing : vt::render::MissingImages(window.Manager()))
                ADD_FAILURE() << where << " paints " << vt::WideToUtf8String(missing)
                              << ", which is not there";
            std::vector<std::string> problems;
            Walk(window.Root(), RECT{0, 0, size.cx, size.cy}, problems);
            for (const std::string& problem : problems)
                ADD_FAILURE() << where << " at " << width << "x" << height << ": " << problem;
        }
    }
    DuiLib::CPaintManagerUI::SetResourceZip(L"");
    EXPECT_GT(windows, 6);
}

TEST_P(ScreenSize, TheDesktopKeepsItsTopBarAndPagesInside) {
    const auto [width, height] = GetParam();
    vt::demo::GuarddeskScene scene(width, height);
    ASSERT_TRUE(scene.Ok());
    std::vector<std::string> problems;
    Walk(scene.Manager().GetRoot(), RECT{0, 0, width, height}, problems);
    for (const std::string& problem : problems)
        ADD_FAILURE() << "desktop at " << width << "x" << height << ": " << problem;
    // The recommended and the school page, as their options show them.
    auto* tabs = dynamic_cast<DuiLib::CTabLayoutUI*>(scene.Manager().FindControl(L"switchTab"));
    ASSERT_NE(tabs, nullptr);
    for (int page : {1, 2}) {
        tabs->SelectItem(page);
        scene.Manager().NeedUpdate();
        scene.Manager().UpdateLayout();
        problems.clear();
        Walk(scene.Manager().GetRoot(), RECT{0, 0, width, height}, problems);
        for (const std::string& problem : problems)
            ADD_FAILURE() << "desktop page " << page << " at " << width << "x" << height << ": "
                          << problem;
    }
    tabs->SelectItem(0);
    // The lock button can be reached on every screen, right of the caption.
    CControlUI* lock = scene.Manager().FindControl(L"lockbtn");
    CControlUI* caption = scene.Manager().FindControl(L"labelcaption");
    ASSERT_TRUE(lock && caption);
    EXPECT_GE(lock->GetPos().left, caption->GetPos().right);
    EXPECT_LE(lock->GetPos().right, width);
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenSize,
                         ::testing::Values(std::make_pair(1024, 768), std::make_pair(1366, 768),
                                           std::make_pair(1920, 1080), std::make_pair(2560, 1440)),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" +
                                    std::to_string(info.param.second);
                         });

}  // namespace
