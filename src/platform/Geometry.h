// Points, sizes and rectangles in the host view's coordinates (points; the origin at
// the top left, y growing downwards). Plain values, usable from any thread.
#pragma once

namespace platform {

struct Point {
    double x = 0;
    double y = 0;
};

struct Size {
    double width = 0;
    double height = 0;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    Point center() const { return {x + width / 2, y + height / 2}; }
    static Rect centeredAt(Point c, Size s) {
        return {c.x - s.width / 2, c.y - s.height / 2, s.width, s.height};
    }
};

}  // namespace platform
