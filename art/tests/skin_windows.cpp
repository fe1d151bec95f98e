/*
 * Reads the staged skins, each a folder or a zip archive, into Skin records whose relative file
 * names are sorted, so Has can binary-search them and Read can fetch bytes from either kind.
 * StagedSkins lists every folder except "background", lists each archive's entries through
 * minizip, adds the engine's skin folder and sorts the result by path. SkinWindow points the UI
 * library's process-wide resource archive and path at one skin, then builds one layout in a popup
 * window of a given or layout-derived size. Paint can render that window offscreen once it has
 * been built.
 */
#include "art/tests/skin_windows.h"

#include <unzip.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "demo/scene/guarddesk_scene.h"
#include "platform/core/text.h"
#include "platform/render/offscreen.h"

namespace vt::art {

namespace fs = std::filesystem;

namespace {

bool ReadZipEntry(const fs::path& zip, const std::string& name, std::string& bytes) {
    unzFile file = unzOpen(zip.string().c_str());
    if (!file)
        return false;
    // The case flag 2 asks minizip for a case-insensitive name match. Reading starts only when the
    // entry is both found and opened.
    bool ok = unzLocateFile(file, name.c_str(), 2) == UNZ_OK && unzOpenCurrentFile(file) == UNZ_OK;
    if (ok) {
        bytes.clear();
        char chunk[8192];
        int n;
        while ((n = unzReadCurrentFile(file, chunk, sizeof chunk)) > 0)
            bytes.append(chunk, static_cast<size_t>(n));
        unzCloseCurrentFile(file);
        // unzReadCurrentFile returns 0 at the end of the entry and a negative code on error, so
        // only a loop that reached the end counts as success.
        ok = n == 0;
    }
    unzClose(file);
    return ok;
}

Skin FolderSkin(const fs::path& folder) {
    Skin skin;
    skin.path = folder;
    // generic_string gives '/' separators, so folder names look like archive names, for example
    // "lock/lock.xml".
    for (const auto& file : fs::recursive_directory_iterator(folder)) {
        if (file.is_regular_file())
            skin.names.push_back(fs::relative(file.path(), folder).generic_string());
    }
    // Has relies on this order.
    std::sort(skin.names.begin(), skin.names.end());
    return skin;
}

}  // namespace

// Has requires `names` to be sorted, and FolderSkin and StagedSkins both sort it.
bool Skin::Has(const std::string& name) const {
    return std::binary_search(names.begin(), names.end(), name);
}

bool Skin::Read(const std::string& name, std::string& bytes) const {
    if (zip)
        return ReadZipEntry(path, name, bytes);
    // A file that cannot be opened leaves `in` failed, so Read returns false. An empty file still
    // reads as an empty string and returns true.
    std::ifstream in(path / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    bytes = text.str();
    return static_cast<bool>(in);
}

fs::path StageSkins() {
    const char* stage = std::getenv("VT_STAGE_DIR");
    // With VT_STAGE_DIR unset the path is empty, and StagedSkins then returns no skins.
    return stage ? fs::path(stage) / "bin/bookling/skin" : fs::path();
}

std::vector<Skin> StagedSkins() {
    std::vector<Skin> skins;
    const fs::path root = StageSkins();
    if (root.empty() || !fs::is_directory(root))
        return skins;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (entry.is_directory()) {
            if (entry.path().filename() != "background")
                skins.push_back(FolderSkin(entry.path()));
            continue;
        }
        if (!entry.is_regular_file() || entry.path().extension() != ".zip")
            continue;
        Skin skin;
        skin.path = entry.path();
        skin.zip = true;
        unzFile zip = unzOpen(skin.path.string().c_str());
        // An archive that cannot be opened is left out of the list.
        if (!zip)
            continue;
        for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
            char name[512];
            unz_file_info info{};
            unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
            skin.names.emplace_back(name);
        }
        unzClose(zip);
        std::sort(skin.names.begin(), skin.names.end());
        skins.push_back(std::move(skin));
    }
    // The learning engine's launcher keeps its skin beside itself.
    const fs::path engine = root.parent_path().parent_path() / "engine/Skin";
    // With root at <stage>/bin/bookling/skin, this resolves to <stage>/bin/engine/Skin.
    if (fs::is_directory(engine))
        skins.push_back(FolderSkin(engine));
    // Sorting by path gives the same order on every run, whatever order the directory listing
    // used.
    std::sort(skins.begin(), skins.end(),
              [](const Skin& a, const Skin& b) { return a.path < b.path; });
    return skins;
}

SIZE LayoutSize(const std::string& xml) {
    // Only the first Window tag with a size attribute counts: size="400,300" gives 400x300.
    static const std::regex size(R"re(<Window\b[^>]*\bsize="(\d+),(\d+)")re");
    std::smatch m;
    if (!std::regex_search(xml, m, size))
        return SIZE{0, 0};
    return SIZE{std::stoi(m[1].str()), std::stoi(m[2].str())};
}

SkinWindow::SkinWindow(const Skin& skin, const std::string& layout, SIZE size) : size_(size) {
    Build(skin, layout);
}

// If no skin has this label or the layout cannot be read, window_ stays null and Ok() is false.
SkinWindow::SkinWindow(const std::string& skinLabel, const std::string& layout) {
    for (const Skin& skin : StagedSkins()) {
        std::string xml;
        if (skin.Label() != skinLabel || !skin.Read(layout, xml))
            continue;
        size_ = LayoutSize(xml);
        Build(skin, layout);
        return;
    }
}

void SkinWindow::Build(const Skin& skin, const std::string& layout) {
    // A zero size, as LayoutSize returns for a layout without a size, builds nothing and leaves
    // Ok() false.
    if (size_.cx <= 0 || size_.cy <= 0)
        return;
    // This setting is process-wide, so the most recently built SkinWindow decides it. Callers
    // reset it with SetResourceZip(L"") when they are done.
    DuiLib::CPaintManagerUI::SetResourceZip(skin.zip ? skin.path.wstring().c_str() : L"");
    DuiLib::CPaintManagerUI::SetResourcePath(
        ((skin.zip ? skin.path.parent_path() : skin.path).wstring() + L"/").c_str());
    // The programs' own control classes stand in as empty containers.
    window_ = std::make_unique<vt::LayoutHost>(
        L"SkinCheckWindow", vt::Utf8ToWideString(layout),
        [](LPCTSTR, vt::LayoutHost&) { return new DuiLib::CContainerUI; });
    window_->Create(nullptr, L"skin check", WS_POPUP, 0, 0, size_.cx, size_.cy, 0);
    SetWindowPos(window_->GetHWND(), nullptr, 0, 0, size_.cx, size_.cy, SWP_NOZORDER);
    // Pumping lets the new window handle its queued messages before callers query or paint it.
    vt::demo::GuarddeskScene::Pump();
}

SkinWindow::~SkinWindow() {
    // The window is destroyed only if its handle is still a live window.
    if (window_ && IsWindow(window_->GetHWND()))
        DestroyWindow(window_->GetHWND());
    vt::demo::GuarddeskScene::Pump();
}

// Ok() also needs a parsed root control, not just a created window.
bool SkinWindow::Ok() const {
    return window_ && window_->root;
}

// Manager() does not check window_, so callers check Ok() first.
DuiLib::CPaintManagerUI& SkinWindow::Manager() {
    return window_->pm;
}

DuiLib::CControlUI* SkinWindow::Root() {
    return window_ ? window_->root : nullptr;
}

// Paint returns null when the window was not built. Otherwise the caller owns the surface.
cairo_surface_t* SkinWindow::Paint() {
    return Ok() ? vt::RenderManagerToSurface(window_->pm) : nullptr;
}

}  // namespace vt::art
