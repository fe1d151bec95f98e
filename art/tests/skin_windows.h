// The staged skins as the checks read them: every skin archive and folder of
// the stage, their files, and a window built from one of their layouts the
// way the UI library builds it (the programs' own control classes stand in as
// empty containers of the layout's size).
//
// Thread safety: one thread, the windows' thread. The resource path and
// archive of the UI library are process-wide: a SkinWindow sets them.
#pragma once

#include <cairo.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/duilib/UIlib.h"
#include "testing/uidriver/layout_host.h"

namespace vt::art {

struct Skin {
    std::filesystem::path path;  // the archive or the folder
    bool zip = false;
    std::vector<std::string> names;  // every file, '/'-separated, relative
    std::string Label() const { return path.filename().string(); }
    bool Has(const std::string& name) const;
    bool Read(const std::string& name, std::string& bytes) const;
};

// The stage's skin folder (from VT_STAGE_DIR).
std::filesystem::path StageSkins();
// Every archive and folder of it (the shared "background" folder holds
// pictures only) and the engine's skin folder, sorted by path.
std::vector<Skin> StagedSkins();

// A window of the layout `layout` of the staged skin `skinLabel` (an
// archive's or a folder's name), at the layout's own size.
class SkinWindow {
public:
    SkinWindow(const Skin& skin, const std::string& layout, SIZE size);
    SkinWindow(const std::string& skinLabel, const std::string& layout);
    ~SkinWindow();
    SkinWindow(const SkinWindow&) = delete;
    SkinWindow& operator=(const SkinWindow&) = delete;

    bool Ok() const;
    SIZE Size() const { return size_; }
    DuiLib::CPaintManagerUI& Manager();
    DuiLib::CControlUI* Root();
    // Lays out and paints the window; the caller destroys the surface.
    cairo_surface_t* Paint();

private:
    void Build(const Skin& skin, const std::string& layout);
    SIZE size_{};
    std::unique_ptr<vt::LayoutHost> window_;
};

// The size a layout's window element gives; 0,0 when it names none.
SIZE LayoutSize(const std::string& xml);

}  // namespace vt::art
