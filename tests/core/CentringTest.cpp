/*
 * Checks CentredBoxPosition, which places a box of a given size over the active window on a 1024 ×
 * 768 screen and returns its top-left point.
 */
#include <gtest/gtest.h>

#include "platform/Centring.h"

using platform::CentredBoxPosition;
using platform::ScreenRect;

// Expected points are the truncated midpoint of each edge pair minus half the box, as in (212 +
// 812) / 2 − 150 = 362. A box past the right or bottom edge is pulled back, as in 1000 → 1024 −
// 200 = 824. A box pushed below 0 by a window starting at 0 is set to 0.
TEST(Centring, BoxLandsOverTheActiveWindowAndStaysOnTheScreen) {
    struct Case {
        const char* what;
        ScreenRect active;
        int boxW, boxH;
        int x, y;
    };
    // Screen 1024 x 768 throughout.
    const Case cases[] = {
        {"middle of the screen: centres coincide", {212, 184, 812, 584}, 300, 120, 362, 324},
        {"odd sizes truncate each halving", {0, 0, 101, 51}, 31, 11, 35, 20},
        {"against the right edge: right edges coincide", {700, 100, 1024, 500}, 400, 100, 624, 250},
        {"past the right and bottom edges", {900, 700, 1300, 900}, 200, 100, 824, 668},
        {"top at 0, box taller than the window: top of the screen",
         {100, 0, 500, 60},
         200,
         150,
         200,
         0},
        {"left at 0, box wider than the window", {0, 100, 80, 300}, 300, 50, 0, 175},
        {"window at negative coordinates keeps a negative box",
         {-400, -300, -100, -100},
         200,
         100,
         -350,
         -250},
        {"window straddling the left edge: halving truncates toward zero",
         {-301, 10, 0, 110},
         100,
         20,
         -200,
         50},
        {"box larger than the screen, window on it: pinned at the origin",
         {0, 0, 1024, 768},
         2000,
         1000,
         0,
         0},
    };
    for (const Case& c : cases) {
        platform::ScreenPoint p = CentredBoxPosition(c.active, c.boxW, c.boxH, 1024, 768);
        EXPECT_EQ(p.x, c.x) << c.what;
        EXPECT_EQ(p.y, c.y) << c.what;
    }
}

// The edge sums here exceed INT_MAX, so the midpoint must come out without overflow before the box
// is pulled back to 1024 − 100 and 768 − 100.
TEST(Centring, FarOffCoordinatesDoNotOverflow) {
    const ScreenRect active{2000000000, 2000000000, 2100000000, 2100000000};
    platform::ScreenPoint p = CentredBoxPosition(active, 100, 100, 1024, 768);
    EXPECT_EQ(p.x, 924);
    EXPECT_EQ(p.y, 668);
}
