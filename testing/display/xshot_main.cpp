// xshot: what the X screen shows, for scripts.
//
//   xshot OUT.png        writes the root window's pixels as a PNG; exits 2 when the screen
//                        shows no picture (black, or one colour), after writing it
//   xshot --windows      lists the mapped top-level windows, bottom to top:
//                        "id pid left top width height class<TAB>title"
//
// The display is DISPLAY's; exit 1 when it cannot be opened or the PNG cannot be written.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "testing/display/x_screen.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: xshot OUT.png | xshot --windows\n");
        return 1;
    }
    if (std::strcmp(argv[1], "--windows") == 0) {
        for (const auto& w : vt::testing::MappedWindows())
            std::printf("0x%lx %ld %d %d %d %d %s\t%s\n", w.id, w.pid, w.rect.left, w.rect.top,
                        w.rect.Width(), w.rect.Height(), w.wmClass.c_str(), w.title.c_str());
        return 0;
    }
    const vt::testing::ScreenImage screen = vt::testing::CaptureScreen();
    if (!screen.Valid()) {
        std::fprintf(stderr, "xshot: cannot read the X screen (DISPLAY=%s)\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 1;
    }
    if (!vt::testing::WritePng(screen, argv[1])) {
        std::fprintf(stderr, "xshot: cannot write %s\n", argv[1]);
        return 1;
    }
    const bool shows = vt::testing::ShowsPicture(
        screen, vt::testing::ScreenRect{0, 0, screen.width, screen.height});
    return shows ? 0 : 2;
}
