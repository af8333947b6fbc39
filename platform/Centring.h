// Where a message box goes when it appears over the window that was active
// before it: centred on that window, pushed back inside the screen on the
// right and bottom, and kept off negative coordinates unless the window
// itself already lies there.
//
// Pure arithmetic; thread-safe.
#pragma once

namespace platform {

// A screen rectangle; right and bottom are exclusive (right = left + width).
struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// The box's new top-left corner. `active` is the outer rectangle of the
// window that was active until the box appeared; the screen is the primary
// display, whose top-left corner is (0, 0). Every halving truncates toward
// zero. A result that does not fit in an int is clamped to the int range.
ScreenPoint CentredBoxPosition(const ScreenRect& active, int boxWidth, int boxHeight,
                               int screenWidth, int screenHeight);

}  // namespace platform
