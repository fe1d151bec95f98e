// Skin images: the image strings of layouts ("a.png" or "file='a.png'
// source='0,0,16,16' dest='2,2,18,18' corner='4,4,4,4' mask='#FFFF00FF'
// fade='128'") read into a description, pictures (PNG, JPG, BMP, ICO) loaded
// through gdk-pixbuf from the resource folder or zip archive within a pixel
// budget (`DecodeImage`), and drawing into
// a control's rectangle: the source part, stretched to the destination, with
// nine-slice corners kept unscaled, the mask colour made transparent and the
// fade applied as opacity.
//
// Thread safety: an ImageCache belongs to one paint manager's thread.
// Ownership: the cache owns its surfaces; Get lends them until the cache dies.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/user/user_types.h"

namespace vt::render {

struct ImageSpec {
    std::wstring file;
    RECT source{};   // all zero: the whole picture
    RECT dest{};     // relative to the control; all zero: the whole control
    RECT corner{};   // left, top, right, bottom widths kept unscaled
    DWORD mask = 0;  // 0: none
    int fade = 255;
    bool xtiled = false;
    bool ytiled = false;
};

// False when the text names no file.
bool ParseImageSpec(const std::wstring& text, ImageSpec& out);

class ImageCache {
public:
    ImageCache() = default;
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // The picture named `file` with `mask` applied, loaded once; null when it
    // cannot be read or decoded (logged once per name).
    cairo_surface_t* Get(const std::wstring& file, DWORD mask);
    // Names asked for that loaded, and that did not.
    const std::set<std::wstring>& Loaded() const { return loaded_; }
    const std::set<std::wstring>& Missing() const { return missing_; }
    void Clear();

private:
    std::map<std::pair<std::wstring, DWORD>, cairo_surface_t*> surfaces_;
    std::set<std::wstring> loaded_;
    std::set<std::wstring> missing_;
};

// The most pixels a picture may have: 16 Mi (4096 x 4096; a 5K screen's 5120 x 2880 fits),
// about 64 MiB as a surface. Pictures come from skins, the store's icons and the desktop's
// wallpaper: a hostile one of a few hundred kilobytes can name a size of gigabytes.
constexpr uint64_t kMaxImagePixels = 16ull << 20;

// Decodes picture bytes into a premultiplied ARGB surface (null on failure). The size is read
// from the picture's header before any pixel is decoded: one past `maxPixels` is refused
// before its memory is taken, except a JPEG, which is decoded at a half, a quarter or an eighth
// of its size when that fits (a large photo as a wallpaper).
cairo_surface_t* DecodeImage(const std::string& bytes, DWORD mask,
                             uint64_t maxPixels = kMaxImagePixels);

// Draws the image string into the control rectangle `rcControl`; false when it
// names no file or the picture is missing.
bool DrawImage(cairo_t* cr, ImageCache& cache, const RECT& rcControl, const std::wstring& text);

}  // namespace vt::render
