#pragma once

#include <ostream>

#include "math/Vector.h"

// An axis-aligned rectangle that keeps its size and half size beside its edges. Nothing
// recomputes them after construction.
struct Bounds {
    float left;
    float right;
    float bottom;
    float top;
    float width;
    float height;
    float halfWidth;
    float halfHeight;

    // corner is the lower-left corner.
    Bounds(vec2 corner, float width, float height);
    Bounds(float left, float right, float bottom, float top);

    // Edges are inclusive.
    bool contains(vec2 p) const;
};

// Two lines: "l,r,b,t: " and the edges, then "w,h: " and the size, each flushed.
std::ostream& operator<<(std::ostream& out, const Bounds& b);
