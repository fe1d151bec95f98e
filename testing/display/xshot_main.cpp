// xshot: what the X screen shows, for scripts.
//
//   xshot OUT.png        writes the root window's pixels as a PNG; exits 2 when the screen
//                        shows no picture (black, or one colour), after writing it
//   xshot --windows      lists the mapped top-level windows, bottom to top:
//                        "id pid left top width height class<TAB>title"
//   xshot --compare SCREEN.png OWN.png [LEFT TOP]
//                        compares a program's own rendering of a window with the screen's
//                        pixels where the window shows (at LEFT, TOP; 0 0 by default); prints
//                        the share of pixels that differ and exits 3 when it is over 2%
//
// The display is DISPLAY's; exit 1 when it cannot be opened or a PNG cannot be read or
// written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testing/display/x_screen.h"

namespace {

constexpr double kMostDiffering = 0.02;

int Compare(int argc, char** argv) {
    const vt::testing::ScreenImage screen = vt::testing::ReadPng(argv[2]);
    const vt::testing::ScreenImage own = vt::testing::ReadPng(argv[3]);
    if (!screen.Valid() || !own.Valid()) {
        std::fprintf(stderr, "xshot: cannot read %s\n", screen.Valid() ? argv[3] : argv[2]);
        return 1;
    }
    const int left = argc > 4 ? std::atoi(argv[4]) : 0;
    const int top = argc > 5 ? std::atoi(argv[5]) : 0;
    const double share = vt::testing::DifferingShare(screen, own, left, top);
    std::printf("%.4f of the pixels differ\n", share);
    return share > kMostDiffering ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && argc <= 6 && std::strcmp(argv[1], "--compare") == 0)
        return Compare(argc, argv);
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr,
                     "usage: xshot OUT.png | xshot --windows | "
                     "xshot --compare SCREEN.png OWN.png [LEFT TOP]\n");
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
