#include "math/Box.h"

Box::Box(vec3 c, vec3 size) {
    const vec3 half = size / 2.0f;
    center = c;
    min = c - half;
    max = c + half;
}

Box::Box(vec3 c, float edge) { *this = Box(c, vec3(edge)); }

void Box::move(vec3 direction, float amount) {
    const vec3 d = direction * amount;
    center += d;
    min += d;
    max += d;
}

vec3 Box::left() const { return {min.x, center.y, center.z}; }
vec3 Box::right() const { return {max.x, center.y, center.z}; }
vec3 Box::bottom() const { return {center.x, min.y, center.z}; }
vec3 Box::top() const { return {center.x, max.y, center.z}; }
vec3 Box::near() const { return {center.x, center.y, min.z}; }
vec3 Box::far() const { return {center.x, center.y, max.z}; }
