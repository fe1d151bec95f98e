// guarddesk's main window as the renderer's tests and benchmark paint it: the
// program's own layouts (Main.xml with the app view control, from the skin's
// packing folder) on a screen of the given size with the top bar placed for
// it, with a full page of app tiles whose icons are
// drawn here, and nothing of the frame's start-up (no login, no service).
//
// Thread safety: the window belongs to the creating thread. Ownership: the
// scene owns its window and its icon folder (removed with it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/duilib/UIlib.h"

class CAppViewUI;

namespace vt::demo {

class GuarddeskScene {
public:
    // Builds the window at `width` x `height` and fills the first own-app page.
    GuarddeskScene(int width, int height);
    ~GuarddeskScene();
    GuarddeskScene(const GuarddeskScene&) = delete;
    GuarddeskScene& operator=(const GuarddeskScene&) = delete;

    bool Ok() const { return view_ != nullptr; }
    DuiLib::CPaintManagerUI& Manager();
    HWND Window() const;
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The tiles placed, with the colour each one's icon is filled with.
    struct Tile {
        std::wstring container;  // the tile's container name ("parent%d")
        std::wstring icon;       // the icon's path as the tile names it
        uint32_t color;          // 0xFFRRGGBB
    };
    const std::vector<Tile>& Tiles() const { return tiles_; }

    // Handles what the thread's queue holds (layout, paints, timers due).
    static void Pump();

private:
    class MainWindow;
    int width_;
    int height_;
    std::filesystem::path icons_;
    std::unique_ptr<MainWindow> window_;
    CAppViewUI* view_ = nullptr;
    std::vector<Tile> tiles_;
};

}  // namespace vt::demo
