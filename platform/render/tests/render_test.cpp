// Offscreen renders of small layouts checked by regions and colours (never
// whole files: fonts differ between machines).
#include <gtest/gtest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/render/cairo_renderer.h"
#include "platform/render/image.h"
#include "platform/render/offscreen.h"
#include "platform/render/tray_icons.h"
#include "platform/user/window.h"
#include "platform/render/tests/test_window.h"
#include "platform/render/text.h"
#include "testing/uidriver/ui_driver.h"

using namespace DuiLib;
using namespace vt::render::testing;

namespace {

// Colours are written 0xAARRGGBB, all fully opaque, in the layout PixelAt returns, so they can be
// compared with it directly.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00,
                   kWhite = 0xFFFFFFFF, kGrey = 0xFF808080, kBlack = 0xFF000000,
                   kMagenta = 0xFFFF00FF;

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// Each test opens at most one layout window through Open, and TearDown destroys it.
class RenderTest : public ::testing::Test {
protected:
    // Empties the resource archive name and resets the driver's quit state, so neither carries
    // over from an earlier test.
    void SetUp() override {
        CPaintManagerUI::SetResourceZip(L"");
        vt::UiDriver::ResetQuit();
    }
    // The window is destroyed and its messages pumped before the object is freed, so nothing
    // handled during destruction reaches a deleted object.
    void TearDown() override {
        if (window_ && IsWindow(window_->GetHWND()))
            DestroyWindow(window_->GetHWND());
        vt::UiDriver::Pump();
        window_.reset();
    }

    // Replaces any window window_ held before. The returned reference stays valid until the next
    // Open or TearDown. The pump lets creation, layout and the first paint finish before a test
    // renders or drives the window.
    LayoutWindow& Open(const std::wstring& xml) {
        window_ = std::make_unique<LayoutWindow>(xml);
        window_->Create(nullptr, L"render", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
        vt::UiDriver::Pump();
        return *window_;
    }
    // A null result from RenderWindowToSurface is held as an empty pointer, on which the deleter
    // is never called. ExpectPixels checks for that case.
    Surface Render() {
        return Surface(vt::RenderWindowToSurface(window_->GetHWND()), &cairo_surface_destroy);
    }
    // Dark pixels (text ink on white) in a region.
    static int InkIn(cairo_surface_t* s, RECT rc) {
        int count = 0;
        for (int y = rc.top; y < rc.bottom; ++y) {
            for (int x = rc.left; x < rc.right; ++x) {
                uint32_t p = PixelAt(s, x, y);
                if (((p >> 16) & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && (p & 0xFF) < 128)
                    ++count;
            }
        }
        return count;
    }

    std::unique_ptr<LayoutWindow> window_;
};

// One expected colour at one pixel, with a label printed when the colour differs.
struct Probe {
    int x, y;
    uint32_t color;
    const char* what;
};

void ExpectPixels(cairo_surface_t* s, const std::vector<Probe>& probes) {
    // A failed assertion here only leaves this function; the calling test goes on to its next
    // check.
    ASSERT_NE(s, nullptr);
    for (const Probe& p : probes) {
        // The message repeats the actual pixel in hex, beside the expected colour.
        EXPECT_EQ(PixelAt(s, p.x, p.y), p.color)
            << p.what << " at " << p.x << "," << p.y << std::hex << " got " << PixelAt(s, p.x, p.y);
    }
}

// With a 10-pixel inset, the 120x80 window leaves columns 10..109 and rows 10..69 for the
// children. The gradient control takes rows 10..29, and the bordered one fills rows 30..69 with
// its two-pixel border on columns 10, 11, 108 and 109.
TEST_F(RenderTest, ColoursGradientsAndBorders) {
    Open(
        L"<Window size=\"120,80\"><VerticalLayout bkcolor=\"#FFFF0000\" inset=\"10,10,10,10\">"
        L"<Control height=\"20\" bkcolor=\"#FF000000\" bkcolor2=\"#FFFFFFFF\"/>"
        L"<Control bkcolor=\"#FF00FF00\" bordersize=\"2\" bordercolor=\"#FF0000FF\"/>"
        L"</VerticalLayout></Window>");
    Surface s = Render();
    ExpectPixels(s.get(), {{2, 2, kRed, "root background in the inset"},
                           {60, 50, kGreen, "child background"},
                           {10, 45, kBlue, "left border"},
                           {11, 45, kBlue, "border is two pixels"},
                           {12, 45, kGreen, "inside the border"},
                           {109, 69, kBlue, "bottom-right border"}});
    // The gradient runs from black at the top to white at the bottom.
    const uint32_t top = PixelAt(s.get(), 60, 10), bottom = PixelAt(s.get(), 60, 29);
    // Only the blue byte is checked, which follows the grey level of a black-to-white gradient.
    // Rows 10 and 29 are the gradient's first and last rows.
    EXPECT_LT(top & 0xFF, 0x20u);
    EXPECT_GT(bottom & 0xFF, 0xD0u);
}

// Four controls sit side by side in the 200x100 window over black: the nine-slice at columns
// 0..99, the keyed picture at 100..139, the source-and-dest one at 140..179 and the fade-0 one at
// 180..199.
TEST_F(RenderTest, NineSliceKeepsCornersAndImageStringsApply) {
    // 30x30: 10-pixel corners in four colours, grey edges, white middle.
    WritePng(SkinDir() / "nine.png", 30, 30, kGrey,
             {{0, 0, 10, 10, kRed},
              {20, 0, 10, 10, kGreen},
              {0, 20, 10, 10, kBlue},
              {20, 20, 10, 10, kYellow},
              {10, 10, 10, 10, kWhite}});
    // The blue square at 5,5 of this 20x20 picture, stretched over the 40x100 control, covers
    // columns 110..129 and rows 25..74. So 120,50 is blue, while 102,2, where magenta was masked,
    // shows the black behind it.
    WritePng(SkinDir() / "keyed.png", 20, 20, kMagenta, {{5, 5, 10, 10, kBlue}});
    Open(
        L"<Window size=\"200,100\"><HorizontalLayout bkcolor=\"#FF000000\">"
        L"<Control width=\"100\" bkimage=\"file='nine.png' corner='10,10,10,10'\"/>"
        L"<Control width=\"40\" bkimage=\"file='keyed.png' mask='#FFFF00FF'\"/>"
        L"<Control width=\"40\" bkimage=\"file='nine.png' source='0,0,10,10' dest='5,5,15,15'\"/>"
        L"<Control bkimage=\"file='nine.png' source='10,10,20,20' fade='0'\"/>"
        L"</HorizontalLayout></Window>");
    // The third control's dest 5,5,15,15 is measured from its left edge at 140. The 10x10 red
    // corner therefore lands on 145..154 by 5..14, and probes on both sides of it check this.
    Surface s = Render();
    ExpectPixels(s.get(), {{0, 0, kRed, "top-left corner"},
                           {9, 9, kRed, "corner keeps its 10 pixels"},
                           {10, 10, kWhite, "middle starts after the corner"},
                           {90, 9, kGreen, "top-right corner"},
                           {89, 5, kGrey, "top edge stretched"},
                           {0, 90, kBlue, "bottom-left corner"},
                           {99, 99, kYellow, "bottom-right corner"},
                           {50, 50, kWhite, "middle stretched"},
                           {102, 2, kBlack, "masked colour is transparent"},
                           {120, 50, kBlue, "unmasked part stretched"},
                           {142, 2, kBlack, "outside the destination"},
                           {145, 5, kRed, "source part at the destination"},
                           {154, 14, kRed, "destination is 10 pixels"},
                           {155, 15, kBlack, "after the destination"},
                           {190, 50, kBlack, "fade 0 draws nothing"}});
}

// Button b covers columns 0..49 and the disabled button off covers 50..99, so 25,25 is on b and
// 75,25 is on off.
TEST_F(RenderTest, ButtonShowsHotAndPushedImagesAsTheDriverMovesAndPresses) {
    WritePng(SkinDir() / "normal.png", 8, 8, kBlue);
    WritePng(SkinDir() / "hot.png", 8, 8, kGreen);
    WritePng(SkinDir() / "pushed.png", 8, 8, kRed);
    WritePng(SkinDir() / "disabled.png", 8, 8, kGrey);
    auto& w = Open(
        L"<Window size=\"100,50\"><HorizontalLayout bkcolor=\"#FFFFFFFF\">"
        L"<Button name=\"b\" width=\"50\" normalimage=\"normal.png\" hotimage=\"hot.png\" "
        L"pushedimage=\"pushed.png\" disabledimage=\"disabled.png\"/>"
        L"<Button name=\"off\" width=\"50\" enabled=\"false\" normalimage=\"normal.png\" "
        L"disabledimage=\"disabled.png\"/></HorizontalLayout></Window>");
    vt::UiDriver driver(w.Manager());
    // Renders anew on every call, so each read shows the state after the last pump.
    auto colour = [&] { return PixelAt(Render().get(), 25, 25); };
    EXPECT_EQ(colour(), kBlue);
    EXPECT_EQ(PixelAt(Render().get(), 75, 25), kGrey);
    driver.MoveTo({25, 25});
    vt::UiDriver::Pump();
    EXPECT_EQ(colour(), kGreen);
    driver.Press({25, 25});
    vt::UiDriver::Pump();
    EXPECT_EQ(colour(), kRed);
    driver.Release({25, 25});
    vt::UiDriver::Pump();
    // After the release the pointer is still over the button, so the button returns to its hot
    // picture rather than its normal one. The press and release on it record the click note.
    EXPECT_EQ(colour(), kGreen);
    EXPECT_NE(std::find(w.notes.begin(), w.notes.end(), L"click:b"), w.notes.end());
}

TEST_F(RenderTest, TextStaysInsideItsRectangleWithEllipsisWrapAndCjk) {
    Open(
        L"<Window size=\"300,200\"><Container bkcolor=\"#FFFFFFFF\">"
        L"<Label name=\"plain\" float=\"true\" pos=\"10,10,150,40\" text=\"Hello\" "
        L"textcolor=\"#FF000000\"/>"
        L"<Label float=\"true\" pos=\"10,50,90,80\" text=\"WWWWWWWWWWWWWWWWWWWW\" "
        L"endellipsis=\"true\" textcolor=\"#FF000000\"/>"
        L"<Text float=\"true\" pos=\"160,10,290,190\" text=\"one two three four five six seven "
        L"eight nine ten\" textcolor=\"#FF000000\"/>"
        L"<Label float=\"true\" pos=\"10,100,150,140\" text=\"\x4E2D\x6587\x5B57\" "
        L"textcolor=\"#FF000000\"/>"
        L"</Container></Window>");
    Surface s = Render();
    // Ink inside each label and none anywhere else.
    const RECT labels[] = {
        {10, 10, 150, 40}, {10, 50, 90, 80}, {160, 10, 290, 190}, {10, 100, 150, 140}};
    int inside = 0;
    for (const RECT& rc : labels) {
        EXPECT_GT(InkIn(s.get(), rc), 10) << rc.left << "," << rc.top;
        inside += InkIn(s.get(), rc);
    }
    // The four rectangles do not overlap, so the whole window's ink equals their sum only if no
    // text drew outside its own rectangle.
    EXPECT_EQ(InkIn(s.get(), RECT{0, 0, 300, 200}), inside);
    // Ellipsis: the last characters are dots on the baseline, so the upper
    // half of the last few columns stays empty, unlike the full-height Ws.
    EXPECT_GT(InkIn(s.get(), RECT{10, 50, 40, 65}), 0);
    // The label spans 10..89 by 50..79; this rectangle is its last six columns and its upper
    // twelve rows.
    EXPECT_EQ(InkIn(s.get(), RECT{84, 50, 90, 62}), 0);
    // Word wrap: ink on several separate lines.
    int lines = 0;
    bool inLine = false;
    // Scans the Text control one pixel row at a time and counts each step from a blank row to an
    // inked row as the start of a line.
    for (int y = 10; y < 190; ++y) {
        const bool ink = InkIn(s.get(), RECT{160, y, 290, y + 1}) > 0;
        lines += ink && !inLine;
        inLine = ink;
    }
    EXPECT_GE(lines, 2);
}

// The 10x10 surface only supplies a cairo context for MakeLayout, and nothing is drawn on it. A
// count of zero unknown glyphs means every character of the run was given a glyph with the
// manager's fonts.
TEST_F(RenderTest, CjkTextHasGlyphsInTheFallbackFont) {
    auto& w = Open(L"<Window size=\"50,20\"><Label/></Window>");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    cairo_t* cr = cairo_create(surface);
    vt::render::TextRun run;
    run.text = L"\x5B66\x4E60\x684C\x9762";  // a common phrase of four characters
    PangoLayout* layout = vt::render::MakeLayout(cr, w.Manager(), run, 0);
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST_F(RenderTest, EditShowsCaretAfterTypedTextAndSelection) {
    auto& w = Open(
        L"<Window size=\"200,40\"><HorizontalLayout bkcolor=\"#FFFFFFFF\">"
        L"<Edit name=\"e\" textcolor=\"#FF000000\"/></HorizontalLayout></Window>");
    vt::UiDriver driver(w.Manager());
    ASSERT_TRUE(driver.Type(L"e", L"abc"));
    vt::UiDriver::Pump();
    Surface typed = Render();
    const int ink = InkIn(typed.get(), RECT{0, 0, 200, 40});
    EXPECT_GT(ink, 10);
    // The text and the caret must stay within the first 60 of the 200 columns.
    EXPECT_EQ(InkIn(typed.get(), RECT{60, 0, 200, 40}), 0) << "caret and text stay near the left";
    auto* edit = static_cast<CEditUI*>(driver.Find(L"e"));
    // The selection is changed without a pump, and the next render must already show it. Pixels in
    // the selection colour 0xFF3399FF are counted along row 20 in columns 0..59.
    edit->SetSelAll();
    Surface selected = Render();
    int blue = 0;
    for (int x = 0; x < 60; ++x)
        blue += PixelAt(selected.get(), x, 20) == 0xFF3399FF;
    EXPECT_GT(blue, 5);
}

TEST_F(RenderTest, ProgressFillsUpToItsValue) {
    Open(
        L"<Window size=\"100,20\"><HorizontalLayout bkcolor=\"#FFFFFFFF\">"
        L"<Progress value=\"30\" forecolor=\"#FFFF0000\"/></HorizontalLayout></Window>");
    Surface s = Render();
    // Column 30 is where the fill of this 100-pixel-wide bar ends at value 30, so columns 29 and
    // 31 are probed on either side of that edge.
    ExpectPixels(s.get(), {{5, 10, kRed, "filled part"},
                           {29, 10, kRed, "end of the value"},
                           {31, 10, kWhite, "after the value"}});
}

// The bytes of a `width` x `height` picture of the given RGBA pixels (rows of R, G, B, A) saved
// as `format` by GdkPixbuf.
std::string Encoded(const char* format, const std::vector<guchar>& rgba, int width, int height) {
    // The pixbuf reads rgba in place, with rows of width*4 bytes and no destroy function, so rgba
    // must outlive it; the pixbuf is unreferenced before returning. A failed save gives an empty
    // string, which callers assert against.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, width,
                                                 height, width * 4, nullptr, nullptr);
    gchar* buffer = nullptr;
    gsize size = 0;
    const bool saved =
        gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr) != FALSE;
    g_object_unref(pixbuf);
    std::string bytes = saved ? std::string(buffer, size) : std::string();
    g_free(buffer);
    return bytes;
}

// PNG and JPEG are decoded by the loader their first bytes name, other formats by the one
// the bytes are guessed to be; every pixel comes out premultiplied, the mask colour clear.
TEST(DecodeImage, FormatsAlphaAndMask) {
    // An opaque pixel, a half-transparent one, a clear one and one of the mask colour.
    const std::vector<guchar> row = {0x20, 0x40, 0x60, 255, 200, 100, 50, 128,
                                     255,  255,  255,  0,   255, 0,   255, 255};
    const std::string png = Encoded("png", row, 4, 1);
    const std::string bmp = Encoded("bmp", row, 4, 1);  // keeps no alpha
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(bmp.empty());
    // The pixel 200,100,50 at alpha 128 premultiplies to 200*128/255, about 100 (0x64), then 50
    // (0x32) and 25 (0x19), giving 0x80643219. The clear pixel is 0, and the magenta one is
    // cleared by the mask. BMP drops alpha, so the same pixels come out opaque, the clear one as
    // opaque white, while the mask still clears the magenta one.
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<uint32_t> pixels;
    } cases[] = {
        {"png", png, {0xFF204060, 0x80643219, 0, 0}},
        {"bmp", bmp, {0xFF204060, 0xFFC86432, 0xFFFFFFFF, 0}},
    };
    for (const Case& c : cases) {
        Surface surface(vt::render::DecodeImage(c.bytes, 0xFFFF00FF), &cairo_surface_destroy);
        ASSERT_NE(surface, nullptr) << c.what;
        ASSERT_EQ(cairo_image_surface_get_width(surface.get()), 4) << c.what;
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(PixelAt(surface.get(), x, 0), c.pixels[x])
                << c.what << " pixel " << x << std::hex << " got " << PixelAt(surface.get(), x, 0);
    }

    // JPEG is lossy: an 8 x 8 square of one colour comes out close to it and opaque.
    std::vector<guchar> square;
    // Sixty-four pixels of one colour fill exactly one 8x8 JPEG block. Each channel may drift by
    // up to 8 in lossy coding, but alpha must be fully opaque.
    for (int i = 0; i < 64; ++i)
        square.insert(square.end(), {0x20, 0x40, 0x60, 255});
    Surface jpeg(vt::render::DecodeImage(Encoded("jpeg", square, 8, 8), 0), &cairo_surface_destroy);
    ASSERT_NE(jpeg, nullptr);
    const uint32_t p = PixelAt(jpeg.get(), 4, 4);
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 0x20, 8);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 0x40, 8);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 0x60, 8);

    // Bytes that only begin like a picture, or are none, give no surface.
    EXPECT_EQ(vt::render::DecodeImage(png.substr(0, 20), 0), nullptr);
    EXPECT_EQ(vt::render::DecodeImage("no picture at all", 0), nullptr);
}

// A PNG of `side` x `side` black pixels of one bit each (its zlib stream in stored blocks): an
// eighth of a byte per pixel in the file, three or four once decoded.
std::string BlackPng(uint32_t side) {
    // This is the table for the CRC-32 that PNG chunks carry, built once from the reflected
    // polynomial 0xEDB88320.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            t[n] = c;
        }
        return t;
    }();
    auto crc32 = [](std::string_view bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes)
            c = table[(c ^ b) & 0xFF] ^ (c >> 8);
        return ~c;
    };
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // The length field counts the data only, while the CRC covers the four-byte type and the data.
    auto chunk = [&](const char* type, const std::string& data) {
        const std::string body = type + data;
        return be32(static_cast<uint32_t>(data.size())) + body + be32(crc32(body));
    };
    // Each row: filter 0, then the bits.
    const std::string raw(static_cast<size_t>(side) * (1 + (side + 7) / 8), '\0');
    // 0x78 0x01 is a zlib header for deflate with a 32 KiB window and no dictionary. As a 16-bit
    // number, 0x7801 is 30721 = 31 * 991, the multiple of 31 that the header check requires.
    std::string zlib = "\x78\x01";
    // A stored block holds at most 65535 bytes. The first byte of each block sets the final bit
    // only on the last block, and its block-type bits stay 0, meaning stored.
    for (size_t at = 0; at < raw.size(); at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        zlib += static_cast<char>(at + n == raw.size() ? 1 : 0);
        // The length is followed by its one's complement, both little-endian as deflate requires.
        zlib += {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(~n),
                 static_cast<char>(~n >> 8)};
        zlib.append(raw, at, n);
    }
    // Over n zero bytes, Adler-32's first sum stays 1 and the second becomes n mod 65521. For side
    // 64 the trailer is therefore 576 << 16 | 1.
    zlib += be32(static_cast<uint32_t>(raw.size() % 65521) << 16 | 1);  // Adler-32 of zeros
    // IHDR holds the width and height, bit depth 1 and colour type 0 (greyscale), then the
    // compression, filter and interlace methods, all 0.
    const std::string header = be32(side) + be32(side) + std::string("\x01\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) +
           chunk("IEND", "");
}

// What gdk-pixbuf's loaders decode while it is alive, whoever made them: the pixel buffers they
// take ("area-prepared", once a loader has allocated the picture's pixels) and the rows they
// fill ("area-updated"), heard through emission hooks of the loader's signals.
class DecodeWatch {
public:
    // Taking a class reference makes sure the loader type is registered and its signals exist
    // before they are looked up. Emission hooks then hear every emission by any loader instance.
    DecodeWatch() {
        g_type_class_unref(g_type_class_ref(GDK_TYPE_PIXBUF_LOADER));
        prepared_ = g_signal_lookup("area-prepared", GDK_TYPE_PIXBUF_LOADER);
        updated_ = g_signal_lookup("area-updated", GDK_TYPE_PIXBUF_LOADER);
        preparedHook_ = g_signal_add_emission_hook(prepared_, 0, OnPrepared, this, nullptr);
        updatedHook_ = g_signal_add_emission_hook(updated_, 0, OnUpdated, this, nullptr);
    }
    // The hooks are removed so that no later emission calls into a destroyed watch.
    ~DecodeWatch() {
        g_signal_remove_emission_hook(prepared_, preparedHook_);
        g_signal_remove_emission_hook(updated_, updatedHook_);
    }
    // The hooks hold this object's address, so a copy would count nothing, and its destructor
    // would remove the original's hooks.
    DecodeWatch(const DecodeWatch&) = delete;
    DecodeWatch& operator=(const DecodeWatch&) = delete;

    // The pixels of every buffer allocated, and the rows decoded into them, since the last Reset.
    uint64_t allocatedPixels = 0;
    uint64_t decodedRows = 0;
    void Reset() { allocatedPixels = decodedRows = 0; }

private:
    // values[0] is the emitting loader. Its pixbuf's width and height are widened to 64 bits
    // before they are multiplied. Returning TRUE keeps the hook installed for later emissions.
    static gboolean OnPrepared(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
        auto* loader = GDK_PIXBUF_LOADER(g_value_get_object(&values[0]));
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
            static_cast<DecodeWatch*>(data)->allocatedPixels +=
                static_cast<uint64_t>(gdk_pixbuf_get_width(pixbuf)) *
                static_cast<uint64_t>(gdk_pixbuf_get_height(pixbuf));
        return TRUE;
    }
    // ("area-updated", x, y, width, height)
    static gboolean OnUpdated(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
        // values[4] is the height of the updated area; a negative height counts as 0.
        static_cast<DecodeWatch*>(data)->decodedRows +=
            static_cast<uint64_t>(std::max(0, g_value_get_int(&values[4])));
        return TRUE;
    }

    // The signal ids and hook ids are kept so the destructor can remove the hooks.
    guint prepared_ = 0, updated_ = 0;
    gulong preparedHook_ = 0, updatedHook_ = 0;
};

// A picture's size is judged from its header: one past the budget is refused before a buffer
// for its pixels is taken or a row of it decoded (a few hundred kilobytes that name 12000 x
// 12000 pixels would take half a gigabyte and a minute); a JPEG past the budget is decoded at a
// fraction of its size.
TEST(DecodeImage, HeldToThePixelBudget) {
    // At exactly 64*64 pixels the picture is decoded. With one pixel less of budget, or a
    // 12000x12000 picture against the library's maximum, nothing may be allocated and no row
    // decoded, so the refusal must come from the header alone.
    DecodeWatch watch;
    Surface small(vt::render::DecodeImage(BlackPng(64), 0, 64 * 64), &cairo_surface_destroy);
    ASSERT_NE(small, nullptr) << "a picture at the budget";
    EXPECT_EQ(PixelAt(small.get(), 5, 5), 0xFF000000u);
    EXPECT_EQ(watch.allocatedPixels, 64u * 64u) << "the watch hears the loader";
    EXPECT_GE(watch.decodedRows, 64u);

    const struct {
        uint32_t side;
        uint64_t budget;
    } past[] = {{64, 64 * 64 - 1}, {12000, vt::render::kMaxImagePixels}};
    for (const auto& c : past) {
        watch.Reset();
        EXPECT_EQ(vt::render::DecodeImage(BlackPng(c.side), 0, c.budget), nullptr) << c.side;
        EXPECT_EQ(watch.allocatedPixels, 0u) << c.side << " x " << c.side << ": pixels allocated";
        EXPECT_EQ(watch.decodedRows, 0u) << c.side << " x " << c.side << ": rows decoded";
    }

    // The grey 200x100 photo has 20000 pixels. A budget of 5000 is a quarter of that, which a
    // half-size decode at 100 x 50 meets exactly.
    std::vector<guchar> photo(200 * 100 * 4, 0x80);
    const std::string jpeg = Encoded("jpeg", photo, 200, 100);
    watch.Reset();
    Surface half(vt::render::DecodeImage(jpeg, 0, 100 * 50), &cairo_surface_destroy);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(half.get()), 100);
    EXPECT_EQ(cairo_image_surface_get_height(half.get()), 50);
    EXPECT_EQ(watch.allocatedPixels, 100u * 50u) << "only the half size is allocated";
    watch.Reset();
    // Even an eighth, 25 pixels wide by 12 or 13 high, is over a budget of 20.
    EXPECT_EQ(vt::render::DecodeImage(jpeg, 0, 20), nullptr) << "an eighth is still too large";
    EXPECT_EQ(watch.allocatedPixels, 0u);
}

TEST_F(RenderTest, ImagesLoadFromTheZipArchiveAndMissingOnesAreListed) {
    const std::filesystem::path dir = SkinDir() / "zipped";
    std::filesystem::create_directories(dir);
    WritePng(dir / "inzip.png", 4, 4, kGreen);
    std::string bytes;
    {
        std::ifstream in(dir / "inzip.png", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string zipPath = (dir / "skin.zip").string();
    // Builds skin.zip holding the same green picture as img/inzip.png, while the layout names it
    // with a backslash.
    zipFile zip = zipOpen(zipPath.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip(zip, "img/inzip.png", &info, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
    zipCloseFileInZip(zip);
    zipClose(zip, nullptr);

    // An app icon named by an absolute path comes from disk, archive or not; a picture that
    // cannot be loaded gives way to the control's fallback picture, one that loads does not.
    WritePng(dir / "ondisk.png", 4, 4, kRed);
    const std::wstring onDisk = vt::Utf8ToWideString((dir / "ondisk.png").string());
    // The controls take columns 0..19 (picture from the archive), 20..39 (disk picture, whose
    // fallback is unused), 40..59 (missing picture, disk fallback) and 60..79 (missing, no
    // fallback).
    auto& w = Open(
        L"<Window size=\"80,20\"><HorizontalLayout>"
        L"<Control width=\"20\" bkimage=\"img\\inzip.png\"/>"
        L"<Control width=\"20\" fallbackimage=\"img\\inzip.png\" bkimage=\"" +
        onDisk +
        L"\"/>"
        L"<Control width=\"20\" bkimage=\"nowhere.png\" fallbackimage=\"" + onDisk + L"\"/>"
        L"<Control bkimage=\"nowhere.png\"/></HorizontalLayout></Window>");
    // These are set after Open and before Render, and the green pixel at 10,10 shows the archive
    // picture was found when rendering. The archive name is emptied right after the render so
    // later tests do not see it.
    CPaintManagerUI::SetResourcePath(vt::Utf8ToWideString(dir.string()).c_str());
    CPaintManagerUI::SetResourceZip(L"skin.zip");
    Surface s = Render();
    CPaintManagerUI::SetResourceZip(L"");
    EXPECT_EQ(PixelAt(s.get(), 10, 10), kGreen);
    EXPECT_EQ(PixelAt(s.get(), 30, 10), kRed);
    EXPECT_EQ(PixelAt(s.get(), 50, 10), kRed);
    EXPECT_NE(PixelAt(s.get(), 70, 10), kRed);
    // Names are kept as the layout wrote them. nowhere.png is named by two controls but appears
    // once, because the result is a set.
    EXPECT_EQ(vt::render::LoadedImages(w.Manager()),
              (std::set<std::wstring>{L"img\\inzip.png", onDisk}));
    EXPECT_EQ(vt::render::MissingImages(w.Manager()), std::set<std::wstring>{L"nowhere.png"});
}

TEST_F(RenderTest, MeasuresTextForLayout) {
    auto& w =
        Open(L"<Window size=\"50,20\"><Font name=\"DejaVu Sans\" size=\"24\"/><Label/></Window>");
    // Font 0 is the size-24 DejaVu Sans declared in the layout, and -1 must measure smaller than
    // it in both directions.
    const SIZE small = vt::render::MeasureText(w.Manager(), L"Hello", -1, 0);
    const SIZE big = vt::render::MeasureText(w.Manager(), L"Hello", 0, 0);
    EXPECT_GT(small.cx, 0);
    EXPECT_GT(big.cx, small.cx);
    EXPECT_GT(big.cy, small.cy);
    // A limit of 40 pixels must keep every line within 40 and push the six words onto at least
    // three lines of the smaller font.
    const SIZE wrapped =
        vt::render::MeasureText(w.Manager(), L"one two three four five six", -1, 40);
    EXPECT_LE(wrapped.cx, 40);
    EXPECT_GE(wrapped.cy, 3 * small.cy);
    // A single line measured in font 0 is exactly one line height, the same value the manager's
    // font height reports.
    EXPECT_EQ(vt::render::FontLineHeight(*w.Manager().GetFontInfo(0)), big.cy);
    // Layout estimates with the same metrics.
    EXPECT_EQ(w.Manager().GetFontHeight(0), big.cy);
}

// Two 150-high children overflow the 100-high list, so the vertical scroll bar gets a thumb.
// Unscrolled, the region 5 pixels below the thumb is its white track.
TEST_F(RenderTest, ScrollBarThumbIsDrawnWhereItIsGrabbed) {
    auto& w = Open(
        LR"(<Window size="100,100"><VerticalLayout name="list" bkcolor="#FFFFFFFF" vscrollbar="true">
        <Control height="150"/><Control height="150"/></VerticalLayout></Window>)");
    auto* list = static_cast<CContainerUI*>(vt::UiDriver(w.Manager()).Find(L"list"));
    ASSERT_NE(list->GetVerticalScrollBar(), nullptr);
    const RECT thumb = list->GetVerticalScrollBar()->GetThumbRect();
    // A thumb more than 4 pixels tall keeps its centre pixel well inside it.
    ASSERT_GT(thumb.bottom - thumb.top, 4);
    Surface s = Render();
    EXPECT_EQ(PixelAt(s.get(), (thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2),
              0xFFB0B0B0u);
    EXPECT_EQ(PixelAt(s.get(), (thumb.left + thumb.right) / 2, thumb.bottom + 5), kWhite);
}

// The file is written while the window paints during Open, so the setting is made before Open and
// removed after it.
TEST_F(RenderTest, ScreenshotSettingWritesTheMainWindowWhenPainted) {
    const std::filesystem::path shot = SkinDir() / "shot.png";
    std::filesystem::remove(shot);
    setenv("VT_SCREENSHOT", shot.string().c_str(), 1);
    Open(L"<Window size=\"64,32\"><HorizontalLayout bkcolor=\"#FF0000FF\"/></Window>");
    unsetenv("VT_SCREENSHOT");
    cairo_surface_t* png = cairo_image_surface_create_from_png(shot.string().c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 64);
    EXPECT_EQ(cairo_image_surface_get_height(png), 32);
    EXPECT_EQ(PixelAt(png, 30, 15), kBlue);
    cairo_surface_destroy(png);
    EXPECT_TRUE(vt::RenderWindowToPng(window_->GetHWND(), (SkinDir() / "direct.png").string()));
    // A null window gives false.
    EXPECT_FALSE(vt::RenderWindowToPng(nullptr, (SkinDir() / "none.png").string()));
}

// The map file is named after the window class and written on paint. The move to 30,20 and the
// forced repaint happen before the setting is removed, so the file holds screen places after the
// move.
TEST_F(RenderTest, ControlMapSettingWritesEachControlWithItsScreenPlace) {
    const std::filesystem::path folder = SkinDir() / "maps";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    setenv("VT_CONTROL_MAP", folder.string().c_str(), 1);
    auto& w = Open(
        LR"(<Window size="120,60"><HorizontalLayout name="row"><Button name="go" width="50"/>
        <Label name="off" visible="false" text="hidden"/></HorizontalLayout></Window>)");
    w.Manager().FindControl(L"go")->SetTag(42);
    w.Manager().FindControl(L"go")->SetText(L"Go\ton");
    SetWindowPos(w.GetHWND(), nullptr, 30, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    InvalidateRect(w.GetHWND(), nullptr, FALSE);
    UpdateWindow(w.GetHWND());
    vt::UiDriver::Pump();
    unsetenv("VT_CONTROL_MAP");
    std::ifstream in(folder / "RenderTestWindow.txt");
    std::string map((std::istreambuf_iterator<char>(in)), {});
    POINT origin{0, 0};
    ClientToScreen(w.GetHWND(), &origin);
    // Builds one expected line: name, class, the rectangle's four edges offset by the client
    // origin, the visible flag, the tag and the text, separated by tabs.
    auto line = [&](const char* name, const char* cls, int l, int t, int r, int b, int visible,
                    int tag, const char* text) {
        return std::string(name) + "\t" + cls + "\t" + std::to_string(origin.x + l) + "\t" +
               std::to_string(origin.y + t) + "\t" + std::to_string(origin.x + r) + "\t" +
               std::to_string(origin.y + b) + "\t" + std::to_string(visible) + "\t" +
               std::to_string(tag) + "\t" + text + "\n";
    };
    // Tree order; tabs in a text become blanks, so a line is always nine fields.
    EXPECT_EQ(map, line("row", "HorizontalLayoutUI", 0, 0, 120, 60, 1, 0, "") +
                       line("go", "ButtonUI", 0, 0, 50, 60, 1, 42, "Go on") +
                       line("off", "LabelUI", 0, 0, 0, 0, 0, 0, "hidden"));
}

// A tray icon shows the picture its program gave the icon resource; without one, a badge whose
// first character of the tip shows whatever its script ("美" once left an empty box).
TEST(TrayIconPicture, TheProgramsPictureElseABadgeWithTheTipsFirstCharacter) {
    // Counts near-white pixels in the middle 24x24 square, columns and rows 12..35, of a 48-pixel
    // picture. More than 20 means the tip's character drew white ink there.
    auto whiteInMiddle = [](GdkPixbuf* picture) {
        const int stride = gdk_pixbuf_get_rowstride(picture);
        const int channels = gdk_pixbuf_get_n_channels(picture);
        const guchar* pixels = gdk_pixbuf_get_pixels(picture);
        int white = 0;
        for (int y = 12; y < 36; ++y)
            for (int x = 12; x < 36; ++x) {
                const guchar* p = pixels + y * stride + x * channels;
                white += p[0] > 200 && p[1] > 200 && p[2] > 200;
            }
        return white;
    };
    // No picture is set for id 4711, so both tips give a badge. The CJK tip checks that its first
    // character gets a glyph.
    for (const wchar_t* tip : {L"美式发音", L"Kelvara"}) {
        GdkPixbuf* badge = vt::render::TrayIconPicture(4711, tip);
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(badge), 48);
        EXPECT_GT(whiteInMiddle(badge), 20) << vt::WideToUtf8String(tip);
        g_object_unref(badge);
    }

    // mkdtemp replaces the X characters in place, so folder then holds the created directory's
    // path.
    char folder[] = "/tmp/vt-tray-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/logo.png";
    cairo_surface_t* green = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    cairo_t* cr = cairo_create(green);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(green, file.c_str());
    cairo_surface_destroy(green);
    // The 64x64 all-green picture is scaled to 48, and its middle pixel must keep red 0 and green
    // 255.
    vt::SetIconPicture(4712, vt::Utf8ToWideString(file));
    GdkPixbuf* own = vt::render::TrayIconPicture(4712, L"美式发音");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(own), 48);
    const guchar* middle =
        gdk_pixbuf_get_pixels(own) + 24 * gdk_pixbuf_get_rowstride(own) + 24 * gdk_pixbuf_get_n_channels(own);
    EXPECT_EQ(middle[0], 0);
    EXPECT_EQ(middle[1], 255);
    g_object_unref(own);
    // A picture that cannot be read gives the badge.
    vt::SetIconPicture(4713, L"/nonexistent/logo.png");
    GdkPixbuf* fallback = vt::render::TrayIconPicture(4713, L"美");
    ASSERT_NE(fallback, nullptr);
    EXPECT_GT(whiteInMiddle(fallback), 20);
    g_object_unref(fallback);
    std::filesystem::remove_all(folder);
}

}  // namespace
