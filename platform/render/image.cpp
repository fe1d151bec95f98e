/*
 * Reads skin image strings into ImageSpec, decodes picture bytes through gdk-pixbuf into
 * premultiplied cairo ARGB surfaces under a pixel budget, caches them per file and mask, and draws
 * them into a control's rectangle. DrawImage drives the path: ParseImageSpec, then
 * ImageCache::Get, which reads the resource or an absolute file and calls DecodeImage, then
 * clamping of source and destination, then Tile, a single Blit, or nine Blits for the corners. The
 * budget check runs in the loader's size-prepared callback, which writes into a Budget on
 * DecodeImage's stack, so it is connected before the first write. Surfaces stay owned by the cache
 * until Clear or its destruction.
 */
#include "platform/render/image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cwctype>
#include <string_view>

#include "platform/core/debug_output.h"
#include "platform/core/file.h"
#include "platform/core/text.h"
#include "platform/duilib/paint_manager.h"

namespace vt::render {
namespace {

// The name='value' pairs of an image string, in order.
std::map<std::wstring, std::wstring> ReadPairs(const std::wstring& text) {
    // A name given twice keeps its last value; names are lowercased below so keys match whatever
    // their case, while values keep theirs.
    std::map<std::wstring, std::wstring> pairs;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::iswspace(text[i]))
            ++i;
        // Once no '=' follows, the rest of the text is dropped: "file='a.png' junk" yields only
        // file.
        size_t eq = text.find(L'=', i);
        if (eq == std::wstring::npos)
            break;
        std::wstring name = text.substr(i, eq - i);
        while (!name.empty() && std::iswspace(name.back()))
            name.pop_back();
        size_t open = eq + 1;
        while (open < text.size() && std::iswspace(text[open]))
            ++open;
        // An '=' with nothing after it ends parsing without adding that name.
        if (open >= text.size())
            break;
        wchar_t quote = text[open];
        size_t close;
        std::wstring value;
        // A quoted value runs to the matching quote, or to the end of the text if it is never
        // closed; source='0,0,16,16' gives 0,0,16,16 and resumes just past the closing quote.
        if (quote == L'\'' || quote == L'"') {
            close = text.find(quote, open + 1);
            if (close == std::wstring::npos)
                close = text.size();
            value = text.substr(open + 1, close - open - 1);
            i = close + 1;
        } else {
            close = open;
            while (close < text.size() && !std::iswspace(text[close]))
                ++close;
            value = text.substr(open, close - open);
            i = close;
        }
        for (auto& ch : name)
            ch = static_cast<wchar_t>(std::towlower(ch));
        pairs[name] = value;
    }
    return pairs;
}

// All zeros is how ImageSpec marks source, dest and corner as not given.
bool IsEmpty(const RECT& rc) {
    return rc.left == 0 && rc.top == 0 && rc.right == 0 && rc.bottom == 0;
}

// Draws part `src` of the picture stretched over `dst`.
void Blit(cairo_t* cr, cairo_surface_t* surface, double sx, double sy, double sw, double sh,
          double dx, double dy, double dw, double dh, double alpha) {
    // Zero or negative sizes would make the scale below divide by zero or flip the picture, so
    // such parts draw nothing.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    // The clip and transform are undone by the matching cairo_restore, so the caller's state is
    // unchanged.
    cairo_save(cr);
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_clip(cr);
    cairo_translate(cr, dx, dy);
    // After translate and scale, the part's pixel 0,0 lands on dx,dy and its sw pixels span dw: sw
    // 16 and dw 32 give a scale of 2.
    cairo_scale(cr, dw / sw, dh / sh);
    // A sub-surface keeps the filter from reaching the neighbouring parts.
    cairo_surface_t* part = cairo_surface_create_for_rectangle(surface, sx, sy, sw, sh);
    cairo_set_source_surface(cr, part, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    // PAD repeats the part's edge pixels outward, so bilinear sampling at its border does not
    // blend with transparency.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // At 1:1 no filtering is needed, and nearest keeps the copy exact.
    cairo_pattern_set_filter(pattern,
                             (dw == sw && dh == sh) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    if (alpha >= 1.0)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    // Destroyed after the restore, which drops the source pattern still referring to it.
    cairo_surface_destroy(part);
}

// Repeats the source part at its own size along tiled axes; an untiled axis is stretched over the
// whole destination. The clip cuts the last partial tile: sw 16, dw 40 and xtiled give tiles at
// dx, dx+16 and dx+32, the last shown 8 wide.
void Tile(cairo_t* cr, cairo_surface_t* surface, double sx, double sy, double sw, double sh,
          const ImageSpec& spec, double dx, double dy, double dw, double dh, double alpha) {
    cairo_save(cr);
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_clip(cr);
    double stepX = spec.xtiled ? sw : dw;
    double stepY = spec.ytiled ? sh : dh;
    // The loops end only because both steps are positive; DrawImage returns before calling here
    // unless sw, sh, dw and dh are all above 0.
    for (double y = dy; y < dy + dh; y += stepY) {
        for (double x = dx; x < dx + dw; x += stepX)
            Blit(cr, surface, sx, sy, sw, sh, x, y, stepX, stepY, alpha);
    }
    cairo_restore(cr);
}

}  // namespace

bool ParseImageSpec(const std::wstring& text, ImageSpec& out) {
    // Reset first, so keys absent from the text keep their defaults.
    out = ImageSpec{};
    // Text without '=' is a bare file name; only trailing whitespace is trimmed.
    if (text.find(L'=') == std::wstring::npos) {
        std::wstring name = text;
        while (!name.empty() && std::iswspace(name.back()))
            name.pop_back();
        out.file = name;
        return !out.file.empty();
    }
    auto pairs = ReadPairs(text);
    auto get = [&](const wchar_t* key) -> const std::wstring* {
        auto it = pairs.find(key);
        return it == pairs.end() ? nullptr : &it->second;
    };
    // file wins over res when both are given.
    if (auto v = get(L"file"))
        out.file = *v;
    else if (auto r = get(L"res"))
        out.file = *r;
    if (auto v = get(L"source"))
        out.source = DuiLib::ParseRect(v->c_str());
    if (auto v = get(L"dest"))
        out.dest = DuiLib::ParseRect(v->c_str());
    if (auto v = get(L"corner"))
        out.corner = DuiLib::ParseRect(v->c_str());
    if (auto v = get(L"mask"))
        out.mask = DuiLib::ParseColor(v->c_str());
    // Clamped into a byte's range: fade='300' gives 255, fade='-5' gives 0.
    if (auto v = get(L"fade"))
        out.fade = std::clamp(DuiLib::ParseInt(v->c_str()), 0, 255);
    if (auto v = get(L"xtiled"))
        out.xtiled = DuiLib::ParseBool(v->c_str());
    if (auto v = get(L"ytiled"))
        out.ytiled = DuiLib::ParseBool(v->c_str());
    // Keys other than those read above are ignored.
    return !out.file.empty();
}

namespace {

// A loader for the format the picture's first bytes name (PNG and JPEG, the skins' pictures),
// so that the format is not guessed from the bytes again for every picture; a loader that
// guesses for the rest.
constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view kJpeg("\xFF\xD8\xFF", 3);

// A typed loader when the bytes start with the PNG or JPEG prefix and that loader can be made;
// otherwise one that detects the format. The caller owns the returned reference.
GdkPixbufLoader* LoaderFor(const std::string& bytes) {
    const std::string_view head(bytes);
    const char* type = head.starts_with(kPng) ? "png" : head.starts_with(kJpeg) ? "jpeg" : nullptr;
    if (type != nullptr) {
        if (GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, nullptr))
            return loader;
    }
    return gdk_pixbuf_loader_new();
}

// What the picture's header gave, and what the loader was told to do with it.
struct Budget {
    // The most pixels the decoded picture may have.
    uint64_t maxPixels;
    // The bytes start with the JPEG prefix, so the loader can decode at a reduced size.
    bool jpeg;
    // Set when the callback told the loader to give up.
    bool refused = false;
    int width = 0;  // the size to decode at
    int height = 0;
};

// Called once the header is read, before any pixel is decoded or its memory taken. Within the
// budget: decoded as it is. A JPEG past it: at the largest of a half, a quarter or an eighth of
// its size that fits (libjpeg decodes at that size; asking for exactly it leaves nothing to
// scale). Anything else past it: a size of 0 x 0, on which the loader gives up.
void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    // data is the Budget on DecodeImage's stack, alive for the whole write and close.
    auto* budget = static_cast<Budget*>(data);
    // The product is taken in uint64_t, so no pair of int sizes can overflow it.
    const auto pixels = [](uint64_t w, uint64_t h) { return w * h; };
    budget->width = width;
    budget->height = height;
    // Non-positive sizes are passed through unchanged and left to the loader.
    if (width <= 0 || height <= 0 || pixels(width, height) <= budget->maxPixels)
        return;
    if (budget->jpeg) {
        // Tries a half, a quarter and an eighth, rounding up. 10000 x 8000 (80 M pixels) against
        // 16 Mi: a half, 5000 x 4000, is 20 M, too many; a quarter, 2500 x 2000, is 5 M and is
        // chosen.
        for (int scale = 2; scale <= 8; scale *= 2) {
            const int w = (width + scale - 1) / scale;
            const int h = (height + scale - 1) / scale;
            if (pixels(w, h) <= budget->maxPixels) {
                budget->width = w;
                budget->height = h;
                gdk_pixbuf_loader_set_size(loader, w, h);
                return;
            }
        }
    }
    // Not a JPEG, or too large even at an eighth.
    budget->refused = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
}

}  // namespace

cairo_surface_t* DecodeImage(const std::string& bytes, DWORD mask, uint64_t maxPixels) {
    GdkPixbufLoader* loader = LoaderFor(bytes);
    // The JPEG flag comes from the same prefix test as LoaderFor, whether or not a typed loader
    // could be made.
    Budget budget{maxPixels, std::string_view(bytes).starts_with(kJpeg)};
    // Connected before the first write, since the header, and with it the callback, may come
    // within that write.
    g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &budget);
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                      bytes.size(), &error) != FALSE;
    if (error) {
        g_error_free(error);
        error = nullptr;
    }
    // close is evaluated first, so the loader is finished even when the write failed; both must
    // succeed.
    ok = (gdk_pixbuf_loader_close(loader, &error) != FALSE) && ok;
    if (error)
        g_error_free(error);
    // The pixbuf is the loader's; it is read before the loader's reference is dropped below.
    GdkPixbuf* pixbuf = ok && !budget.refused ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // A loader that never told the size, or decoded past it, is not believed either.
    if (pixbuf && static_cast<uint64_t>(gdk_pixbuf_get_width(pixbuf)) *
                          static_cast<uint64_t>(gdk_pixbuf_get_height(pixbuf)) >
                      maxPixels)
        pixbuf = nullptr;
    if (!pixbuf) {
        if (budget.refused)
            OutputDebugStringW((L"render: a picture of " + std::to_wstring(budget.width) + L" x " +
                                std::to_wstring(budget.height) + L" is past the pixel budget\n")
                                   .c_str());
        g_object_unref(loader);
        return nullptr;
    }
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    unsigned char* out = cairo_image_surface_get_data(surface);
    const int outStride = cairo_image_surface_get_stride(surface);
    // A mask of 0 turns masking off; otherwise only its low 24 bits count: mask 0xFFFF00FF clears
    // the alpha of pixels with r 0xFF, g 0x00, b 0xFF.
    const uint32_t maskRgb = mask & 0x00FFFFFF;
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by each side's own stride, which may exceed width times bytes per
        // pixel.
        const guchar* in = pixels + static_cast<size_t>(y) * rowstride;
        auto* row = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * outStride);
        for (int x = 0; x < width; ++x, in += channels) {
            uint32_t r = in[0], g = in[1], b = in[2];
            // A pixbuf without an alpha channel is opaque throughout.
            uint32_t a = channels == 4 ? in[3] : 255;
            if (mask != 0 && ((r << 16) | (g << 8) | b) == maskRgb)
                a = 0;
            if (a == 255) {  // most pixels: nothing to premultiply
                // cairo's ARGB32 is one native-endian 32-bit word per pixel, alpha in the top
                // byte.
                row[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
                continue;
            }
            // Premultiplied with integer division: r 200 at a 128 gives 25600 / 255 = 100.
            r = r * a / 255;
            g = g * a / 255;
            b = b * a / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    // The data was written directly, so cairo must be told before drawing from it.
    cairo_surface_mark_dirty(surface);
    g_object_unref(loader);
    return surface;
}

ImageCache::~ImageCache() {
    Clear();
}

void ImageCache::Clear() {
    // Failed loads are cached as null and have nothing to destroy.
    for (auto& [key, surface] : surfaces_) {
        if (surface)
            cairo_surface_destroy(surface);
    }
    surfaces_.clear();
    loaded_.clear();
    missing_.clear();
}

// Keyed by file and mask, so one picture with two masks is decoded twice. A failed load is cached
// as null and not retried until Clear.
cairo_surface_t* ImageCache::Get(const std::wstring& file, DWORD mask) {
    auto key = std::make_pair(file, mask);
    auto it = surfaces_.find(key);
    if (it != surfaces_.end())
        return it->second;
    std::string bytes;
    cairo_surface_t* surface = nullptr;
    // A picture named by an absolute path (an app's icon) is read from disk even
    // while the skin comes from an archive.
    const bool absolute = !file.empty() && (file[0] == L'/' || file[0] == L'\\' ||
                                            (file.size() > 1 && file[1] == L':'));
    // The resource loader is tried first; the disk only for absolute names.
    if (DuiLib::CPaintManagerUI::LoadResourceFile(file.c_str(), bytes) ||
        (absolute && vt::ReadWholeFile(std::wstring_view(file), bytes)))
        surface = DecodeImage(bytes, mask);
    surfaces_[key] = surface;
    if (surface) {
        loaded_.insert(file);
    } else if (missing_.insert(file).second) {
        OutputDebugStringW((L"render: image \"" + file + L"\" cannot be loaded\n").c_str());
    }
    return surface;
}

// Also true when sizes collapse to nothing and nothing is drawn.
bool DrawImage(cairo_t* cr, ImageCache& cache, const RECT& rcControl, const std::wstring& text) {
    ImageSpec spec;
    if (!ParseImageSpec(text, spec))
        return false;
    cairo_surface_t* surface = cache.Get(spec.file, spec.mask);
    if (!surface)
        return false;
    const double imgW = cairo_image_surface_get_width(surface);
    const double imgH = cairo_image_surface_get_height(surface);
    double sx = 0, sy = 0, sw = imgW, sh = imgH;
    if (!IsEmpty(spec.source)) {
        // The source is clamped into the picture; a right or bottom before its left or top gives
        // width or height 0. Source 0,0,16,16 on a 10 x 10 picture gives sw and sh of 10.
        sx = std::clamp<double>(spec.source.left, 0, imgW);
        sy = std::clamp<double>(spec.source.top, 0, imgH);
        sw = std::clamp<double>(spec.source.right, sx, imgW) - sx;
        sh = std::clamp<double>(spec.source.bottom, sy, imgH) - sy;
    }
    double dx = rcControl.left, dy = rcControl.top;
    double dw = rcControl.right - rcControl.left, dh = rcControl.bottom - rcControl.top;
    if (!IsEmpty(spec.dest)) {
        // dest is offset from the control's top-left and cut at its right and bottom: control left
        // 100, right 200 and dest 10,0,150,... give dx 110 and dw min(140, 90) = 90.
        dx = rcControl.left + spec.dest.left;
        dy = rcControl.top + spec.dest.top;
        dw = std::min<double>(spec.dest.right - spec.dest.left, rcControl.right - dx);
        dh = std::min<double>(spec.dest.bottom - spec.dest.top, rcControl.bottom - dy);
    }
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return true;
    // fade 255 gives alpha 1.0, which Blit paints without the alpha pass.
    const double alpha = spec.fade / 255.0;
    // Tiling ignores corner.
    if (spec.xtiled || spec.ytiled) {
        Tile(cr, surface, sx, sy, sw, sh, spec, dx, dy, dw, dh, alpha);
        return true;
    }
    const RECT& c = spec.corner;
    if (IsEmpty(c)) {
        Blit(cr, surface, sx, sy, sw, sh, dx, dy, dw, dh, alpha);
        return true;
    }
    // Nine slices: corners at their own size, edges stretched along one axis,
    // the middle both ways. Corners wider than the destination shrink to fit.
    double l = std::min<double>(c.left, sw), r = std::min<double>(c.right, sw - l);
    double t = std::min<double>(c.top, sh), b = std::min<double>(c.bottom, sh - t);
    // Each corner takes at most half the destination: dw 10 with l and r of 8 gives dl and dr of
    // 5, leaving a middle column of 0 that Blit skips.
    double dl = std::min(l, dw / 2), dr = std::min(r, dw / 2);
    double dt = std::min(t, dh / 2), db = std::min(b, dh / 2);
    // Origins and sizes of the three columns and rows; a corner keeps scale 1 unless halving above
    // shrank it.
    const double srcX[3] = {sx, sx + l, sx + sw - r};
    const double srcW[3] = {l, sw - l - r, r};
    const double srcY[3] = {sy, sy + t, sy + sh - b};
    const double srcH[3] = {t, sh - t - b, b};
    const double dstX[3] = {dx, dx + dl, dx + dw - dr};
    const double dstW[3] = {dl, dw - dl - dr, dr};
    const double dstY[3] = {dy, dy + dt, dy + dh - db};
    const double dstH[3] = {dt, dh - dt - db, db};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            Blit(cr, surface, srcX[col], srcY[row], srcW[col], srcH[row], dstX[col], dstY[row],
                 dstW[col], dstH[row], alpha);
        }
    }
    return true;
}

}  // namespace vt::render
