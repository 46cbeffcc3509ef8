#include <algorithm>
#include <cmath>

#include "platform/webview/shell.h"

namespace vorlo::webview {

// A rounded dark tile with a rising green line: drawn, not stored, so the
// program carries no image file.
std::array<uint8_t, 32 * 32 * 4> app_icon_rgba() {
    std::array<uint8_t, 32 * 32 * 4> px{};
    auto inside_tile = [](double x, double y) {
        const double r = 7.0, lo = 1.0, hi = 31.0;
        double cx = std::clamp(x, lo + r, hi - r), cy = std::clamp(y, lo + r, hi - r);
        return (x >= lo && x <= hi && y >= lo && y <= hi) && std::hypot(x - cx, y - cy) <= r;
    };
    // The line: three segments through these points.
    const double pts[][2] = {{7, 23}, {13, 16}, {18, 20}, {25, 9}};
    auto dist_to_line = [&](double x, double y) {
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            double ax = pts[i][0], ay = pts[i][1], bx = pts[i + 1][0], by = pts[i + 1][1];
            double dx = bx - ax, dy = by - ay;
            double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            best = std::min(best, std::hypot(x - (ax + t * dx), y - (ay + t * dy)));
        }
        return best;
    };
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            uint8_t* p = &px[static_cast<size_t>((y * 32 + x) * 4)];
            double fx = x + 0.5, fy = y + 0.5;
            if (!inside_tile(fx, fy)) continue;
            double d = dist_to_line(fx, fy);
            if (d <= 1.6) {
                p[0] = 0x3d, p[1] = 0xdc, p[2] = 0x84, p[3] = 0xff;
            } else {
                p[0] = 0x16, p[1] = 0x1b, p[2] = 0x26, p[3] = 0xff;
            }
        }
    }
    return px;
}

}  // namespace vorlo::webview
