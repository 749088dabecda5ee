#include "math/Bounds.h"

namespace {

// Halved in double and rounded back to float.
float halfOf(float size) { return static_cast<float>(static_cast<double>(size) / 2.0); }

}  // namespace

Bounds::Bounds(vec2 corner, float width, float height)
    : left(corner.x),
      right(corner.x + width),
      bottom(corner.y),
      top(corner.y + height),
      width(width),
      height(height),
      halfWidth(halfOf(width)),
      halfHeight(halfOf(height)) {}

Bounds::Bounds(float left, float right, float bottom, float top)
    : left(left),
      right(right),
      bottom(bottom),
      top(top),
      width(right - left),
      height(top - bottom),
      halfWidth(halfOf(width)),
      halfHeight(halfOf(height)) {}

bool Bounds::contains(vec2 p) const {
    return left <= p.x && p.x <= right && bottom <= p.y && p.y <= top;
}

std::ostream& operator<<(std::ostream& out, const Bounds& b) {
    out << "l,r,b,t: " << b.left << ", " << b.right << ", " << b.bottom << ", " << b.top
        << std::endl;
    return out << "w,h: " << b.width << ", " << b.height << std::endl;
}
