#include "math/Vector.h"

#include <cmath>

namespace {

// Length is the square root of the single-precision dot product, taken in double.
float rootOf(float squaredLength) {
    return static_cast<float>(std::sqrt(static_cast<double>(squaredLength)));
}

}  // namespace

vec2 vec2::operator+(const vec2& b) const { return {x + b.x, y + b.y}; }
vec2 vec2::operator-(const vec2& b) const { return {x - b.x, y - b.y}; }
vec2 vec2::operator*(const float& s) const { return {x * s, y * s}; }
void vec2::operator/=(const float& s) {
    x /= s;
    y /= s;
}
float vec2::dot(vec2 b) const { return x * b.x + y * b.y; }
void vec2::normalize() {
    const float len = rootOf(dot(*this));
    if (static_cast<double>(len) == 0.0) return;
    *this /= len;
}

float vec3::length() const { return rootOf(dot(*this)); }
void vec3::normalize() {
    const float len = length();
    if (static_cast<double>(len) == 0.0) return;  // a zero vector stays zero
    *this /= len;
}

vec4 vec4::operator+(const vec4& b) const { return {x + b.x, y + b.y, z + b.z, w + b.w}; }
vec4 vec4::operator-(const vec4& b) const { return {x - b.x, y - b.y, z - b.z, w - b.w}; }
vec4 vec4::operator*(const float& s) const { return {x * s, y * s, z * s, w * s}; }
void vec4::operator/=(const float& s) {
    x /= s;
    y /= s;
    z /= s;
    w /= s;
}
float vec4::dot(vec4 b) const { return ((x * b.x + y * b.y) + z * b.z) + w * b.w; }
void vec4::normalize() {
    const float len = rootOf(dot(*this));
    if (static_cast<double>(len) == 0.0) return;
    *this /= len;
}

std::ostream& operator<<(std::ostream& out, const vec2& v) { return out << v.x << ", " << v.y; }
std::ostream& operator<<(std::ostream& out, const vec3& v) {
    return out << v.x << ", " << v.y << ", " << v.z;
}
std::ostream& operator<<(std::ostream& out, const vec4& v) {
    return out << v.x << ", " << v.y << ", " << v.z << ", " << v.w;
}
