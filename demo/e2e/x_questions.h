// What the end-to-end tests of the pupil's session ask the X server beyond the shared screen
// helpers (x_screen.h): the window manager's workspace properties on the root window, a
// window's ICCCM state, and a question the window manager answers only after everything it was
// sent before, so that a test judges the screen once the window manager has handled an action.
//
// Thread safety: one thread; the object holds its own connection to the display DISPLAY names.
#pragma once

#include <vector>

namespace e2e {

class XQuestions {
public:
    XQuestions();
    ~XQuestions();
    XQuestions(const XQuestions&) = delete;
    XQuestions& operator=(const XQuestions&) = delete;

    // Whether the display was opened.
    bool Valid() const { return display_ != nullptr; }

    // The first CARDINAL of a property of the root window; -1 when it is not set.
    long RootCardinal(const char* name);
    void DeleteRootProperty(const char* name);
    // Whether the client window is in the ICCCM normal state (not iconic or withdrawn).
    bool InNormalState(unsigned long window);
    // Where the top edge of a client window's own area lies on the screen (below the title bar
    // its window manager's frame puts above it).
    int ClientTop(unsigned long window);
    // The children of the root window that show (viewable, drawn into, larger than a point): the
    // window managers' frames, their menus and other windows of their own, menus and pop-ups of
    // the programs, and windows no window manager manages.
    std::vector<unsigned long> ShownTopLevels();

    // Asks the window manager for the frame extents of an unmapped window of this object's own
    // and waits for the answer, `seconds` at most: the window manager handles its events in
    // order, so what came to it before (a key, a click) has been handled then. False when no
    // answer came in time.
    bool WindowManagerCaughtUp(int seconds);

private:
    unsigned long Intern(const char* name);
    long Cardinal(unsigned long window, const char* name, bool anyType);

    void* display_;  // Display*
    unsigned long own_ = 0;
};

}  // namespace e2e
