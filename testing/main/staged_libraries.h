// For tests that copy a staged program or component library into a folder of their own: the
// staged programs find the platform's libraries at "<root>/lib", relative to "<root>/bin/<x>/"
// where they run, as in the installation. `LinkStagedLibraries(root)` makes "<root>/lib" a
// link to the stage's own (VT_STAGE_DIR, which ctest sets for every test).
//
// Thread safety: none; a test's own thread.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vt::testing {

inline void LinkStagedLibraries(const std::filesystem::path& root) {
    const char* stage = std::getenv("VT_STAGE_DIR");
    if (stage == nullptr || *stage == '\0')
        throw std::runtime_error("VT_STAGE_DIR is not set: run the test through ctest");
    std::filesystem::create_directory_symlink(std::filesystem::path(stage) / "lib", root / "lib");
}

}  // namespace vt::testing
