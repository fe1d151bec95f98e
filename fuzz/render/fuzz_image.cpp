// A PNG or JPEG picture as any bytes after its signature, decoded by the renderer's loader under
// a small pixel budget (so refusals and a JPEG's scaled decoding are reached at the sizes a fuzzer
// makes): a picture past the budget takes no memory of its size, and what is decoded fits it.
// Other formats go to loaders the skins do not use, and are left out.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/render/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
    constexpr std::string_view kJpeg("\xFF\xD8\xFF", 3);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!std::string_view(bytes).starts_with(kPng) && !std::string_view(bytes).starts_with(kJpeg))
        return 0;
    constexpr uint64_t kBudget = 128 * 128;
    const DWORD mask = size % 2 == 0 ? 0xFFFF00FF : 0;
    cairo_surface_t* surface = vt::render::DecodeImage(bytes, mask, kBudget);
    if (!surface)
        return 0;
    const uint64_t width = static_cast<uint64_t>(cairo_image_surface_get_width(surface));
    const uint64_t height = static_cast<uint64_t>(cairo_image_surface_get_height(surface));
    if (width * height > kBudget)
        __builtin_trap();
    cairo_surface_destroy(surface);
    return 0;
}
