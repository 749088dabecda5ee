#include "math/MathOps.h"

#include <cmath>

namespace {

// a + (b - a) * t from the type's own operators.
template <typename V>
V lerpOf(V a, V b, float t) {
    return a + (b - a) * t;
}

template <typename V>
V nlerpOf(V a, V b, float t) {
    V v = lerp(a, b, t);
    v.normalize();
    return v;
}

// Rotates a towards b in the plane they span; both are expected to be unit vectors.
template <typename V>
V slerpOf(V a, V b, float t) {
    const float d = clamp(a.dot(b), -1.0f, 1.0f);
    const float theta = std::acos(d) * t;
    V rel = b - a * d;
    rel.normalize();
    return a * std::cos(theta) + rel * std::sin(theta);
}

// The normal is doubled first, then scaled by the dot product.
template <typename V>
V reflectOf(V i, V n) {
    return i - (n * 2.0f) * n.dot(i);
}

// Beyond this cosine the two rotations are too close for a stable sine ratio.
constexpr double kNearlyParallel = 0.9995;

}  // namespace

vec2 clamp(vec2 v, float low, float high) { return {clamp(v.x, low, high), clamp(v.y, low, high)}; }
vec4 clamp(vec4 v, float low, float high) {
    return {clamp(v.x, low, high), clamp(v.y, low, high), clamp(v.z, low, high),
            clamp(v.w, low, high)};
}

float lerp(float a, float b, float t) { return lerpOf(a, b, t); }
vec2 lerp(vec2 a, vec2 b, float t) { return lerpOf(a, b, t); }
vec3 lerp(vec3 a, vec3 b, float t) { return lerpOf(a, b, t); }
vec4 lerp(vec4 a, vec4 b, float t) { return lerpOf(a, b, t); }

quat lerp(quat a, quat b, float t) {
    const float s = static_cast<float>(1.0 - static_cast<double>(t));
    return {a.x * s + b.x * t, a.y * s + b.y * t, a.z * s + b.z * t, a.w * s + b.w * t};
}

vec2 nlerp(vec2 a, vec2 b, float t) { return nlerpOf(a, b, t); }
vec3 nlerp(vec3 a, vec3 b, float t) { return nlerpOf(a, b, t); }
vec4 nlerp(vec4 a, vec4 b, float t) { return nlerpOf(a, b, t); }
quat nlerp(quat a, quat b, float t) { return nlerpOf(a, b, t); }

vec2 slerp(vec2 a, vec2 b, float t) { return slerpOf(a, b, t); }
vec3 slerp(vec3 a, vec3 b, float t) { return slerpOf(a, b, t); }
vec4 slerp(vec4 a, vec4 b, float t) { return slerpOf(a, b, t); }

quat slerp(quat a, quat b, float t) {
    a.normalize();
    b.normalize();
    double d = (static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y) +
               (static_cast<double>(a.z) * b.z + static_cast<double>(a.w) * b.w);
    // q and -q are the same rotation: take the one on the shorter arc.
    if (d < 0.0) {
        b = quat(-b.x, -b.y, -b.z, -b.w);
        d = -d;
    }
    if (d > kNearlyParallel) return nlerp(a, b, t);
    const double theta = std::acos(d);
    const double sinTheta = std::sin(theta);
    const double wa = std::sin((1.0 - t) * theta) / sinTheta;
    const double wb = std::sin(t * theta) / sinTheta;
    quat q(static_cast<float>(wa * a.x + wb * b.x), static_cast<float>(wa * a.y + wb * b.y),
           static_cast<float>(wa * a.z + wb * b.z), static_cast<float>(wa * a.w + wb * b.w));
    q.normalize();
    return q;
}

vec2 reflect(vec2 i, vec2 n) { return reflectOf(i, n); }
vec3 reflect(vec3 i, vec3 n) { return reflectOf(i, n); }
vec4 reflect(vec4 i, vec4 n) { return reflectOf(i, n); }
