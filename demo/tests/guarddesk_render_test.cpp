// guarddesk's main window painted offscreen at the two usual screen sizes with
// a full page of tiles: every picture the window asks for loads, and every
// tile shows its icon. Every image guarddesk's skin archive names loads from it.
#include <gtest/gtest.h>
#include <unzip.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "demo/scene/guarddesk_scene.h"
#include "platform/core/text.h"
#include "platform/render/cairo_renderer.h"
#include "platform/render/image.h"
#include "platform/render/offscreen.h"

namespace {

// A Cairo ARGB32 pixel is one native 32-bit word with alpha in the top byte, so an opaque pixel
// reads as 0xFFRRGGBB and compares directly with a tile's colour.
uint32_t PixelAt(cairo_surface_t* s, int x, int y) {
    const unsigned char* data = cairo_image_surface_get_data(s);
    return reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) *
                                                        cairo_image_surface_get_stride(s))[x];
}

class GuarddeskRender : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(GuarddeskRender, EveryTileShowsItsIconAndNoPictureIsMissing) {
    const auto [width, height] = GetParam();
    vt::demo::GuarddeskScene scene(width, height);
    ASSERT_TRUE(scene.Ok());
    ASSERT_FALSE(scene.Tiles().empty());
    // The whole window is rendered, and the surface must match the requested screen size exactly.
    cairo_surface_t* frame = vt::RenderManagerToSurface(scene.Manager());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(frame), width);
    EXPECT_EQ(cairo_image_surface_get_height(frame), height);
    // Each missing picture is reported as its own failure, so one run lists them all.
    for (const std::wstring& missing : vt::render::MissingImages(scene.Manager()))
        ADD_FAILURE() << "missing picture " << vt::WideToUtf8String(missing);
    const auto loaded = vt::render::LoadedImages(scene.Manager());
    // For each tile, the icon path must be among the loaded images. The container must exist and
    // lie fully on screen, which also keeps the pixel loop inside the frame. More than 200 of its
    // pixels must be exactly the icon colour.
    for (const auto& tile : scene.Tiles()) {
        EXPECT_TRUE(loaded.count(tile.icon)) << vt::WideToUtf8String(tile.icon);
        DuiLib::CControlUI* container = scene.Manager().FindControl(tile.container.c_str());
        ASSERT_NE(container, nullptr) << vt::WideToUtf8String(tile.container);
        const RECT rc = container->GetPos();
        ASSERT_TRUE(rc.left >= 0 && rc.top >= 0 && rc.right <= width && rc.bottom <= height)
            << vt::WideToUtf8String(tile.container) << " lies off the screen";
        int iconPixels = 0;
        for (int y = rc.top; y < rc.bottom; ++y) {
            for (int x = rc.left; x < rc.right; ++x)
                iconPixels += PixelAt(frame, x, y) == tile.color;
        }
        // 200 is small next to the 80 x 80 square drawn in each icon, so scaling into the tile
        // still passes, while a tile with no icon fails.
        EXPECT_GT(iconPixels, 200) << vt::WideToUtf8String(tile.container) << " is empty";
    }
    // Setting VT_RENDER_TEST_PNG keeps each frame as a file. The width suffix tells the three
    // sizes apart, since two of them share a height of 768.
    if (const char* keep = std::getenv("VT_RENDER_TEST_PNG")) {
        const std::string path = std::string(keep) + "_" + std::to_string(width) + ".png";
        cairo_surface_write_to_png(frame, path.c_str());
    }
    cairo_surface_destroy(frame);
}

INSTANTIATE_TEST_SUITE_P(ScreenSizes, GuarddeskRender,
                         ::testing::Values(std::make_pair(1024, 768), std::make_pair(1366, 768),
                                           std::make_pair(1920, 1080)));

TEST(GuarddeskSkin, EveryImageTheLayoutsNameLoadsFromTheArchive) {
    // The packed skin archive is read from the staged build folder named by VT_STAGE_DIR, and the
    // test stops at once if that variable is unset.
    const char* stage = std::getenv("VT_STAGE_DIR");
    ASSERT_NE(stage, nullptr);
    const std::filesystem::path zipPath =
        std::filesystem::path(stage) / "bin/bookling/skin/guarddesk.zip";
    unzFile zip = unzOpen(zipPath.string().c_str());
    ASSERT_NE(zip, nullptr) << zipPath;
    // Looks names up without regard to case (minizip mode 2). It returns true only when reading
    // stopped at the entry's end, because a negative count is a read error.
    auto read = [&](const std::string& name, std::string& bytes) {
        if (unzLocateFile(zip, name.c_str(), 2) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
            return false;
        bytes.clear();
        char chunk[8192];
        int n;
        while ((n = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0)
            bytes.append(chunk, static_cast<size_t>(n));
        unzCloseCurrentFile(zip);
        return n == 0;
    };
    std::vector<std::string> layouts;
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info info{};
        unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        if (std::string(name).ends_with(".xml"))
            layouts.emplace_back(name);
    }
    ASSERT_FALSE(layouts.empty());
    // Group 2 holds the quoted value. Values that ParseImageSpec rejects are skipped and not
    // counted.
    const std::regex attribute(
        R"re(\b(bkimage|normalimage|hotimage|pushedimage|focusedimage|disabledimage|selectedimage|foreimage|hotforeimage|thumbimage|thumbnormalimage|itemselectedimage|frame)="([^"]+)")re");
    int named = 0;
    for (const std::string& layout : layouts) {
        std::string xml;
        ASSERT_TRUE(read(layout, xml)) << layout;
        for (std::sregex_iterator it(xml.begin(), xml.end(), attribute), end; it != end; ++it) {
            vt::render::ImageSpec spec;
            const std::wstring value = vt::Utf8ToWideString((*it)[2].str());
            if (!vt::render::ParseImageSpec(value, spec))
                continue;
            ++named;
            std::string file = vt::WideToUtf8String(spec.file);
            // Archive entry names use forward slashes, so backslashed layout paths are converted
            // before the lookup.
            for (char& c : file)
                c = c == '\\' ? '/' : c;
            std::string bytes;
            EXPECT_TRUE(read(file, bytes)) << layout << " names " << file;
            cairo_surface_t* picture = vt::render::DecodeImage(bytes, spec.mask);
            EXPECT_NE(picture, nullptr) << layout << " names " << file << ", which does not decode";
            if (picture)
                cairo_surface_destroy(picture);
        }
    }
    unzClose(zip);
    // Reports how many image references were checked, which shows when a run matched none.
    RecordProperty("images", named);
}

}  // namespace
