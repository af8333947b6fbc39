#include "platform/Centring.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace platform {
namespace {

// One axis. 64-bit sums so that far-off coordinates cannot overflow;
// C++ division already truncates toward zero, as the halvings must.
int Place(int low, int high, int box, int screen) {
    int64_t pos = (int64_t{low} + high) / 2 - int64_t{box} / 2;
    if (pos + box > screen) pos = int64_t{screen} - box;
    // A window that itself lies at negative coordinates keeps its box there.
    if (low >= 0 && pos < 0) pos = 0;
    pos =
        std::clamp<int64_t>(pos, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return static_cast<int>(pos);
}

}  // namespace

ScreenPoint CentredBoxPosition(const ScreenRect& active, int boxWidth, int boxHeight,
                               int screenWidth, int screenHeight) {
    return {Place(active.left, active.right, boxWidth, screenWidth),
            Place(active.top, active.bottom, boxHeight, screenHeight)};
}

}  // namespace platform
