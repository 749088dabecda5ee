#pragma once

#include "math/Quaternion.h"
#include "math/Vector.h"

// Scalar and vector helpers: clamping, interpolation, reflection. t is never clamped.

// low if value < low, else high if value > high, else value (low <= high is not checked).
// Inline: every cell lookup clamps its indices.
inline int clamp(int value, int low, int high) {
    if (value < low) return low;
    if (value > high) return high;
    return value;
}
// The same rule; a not-a-number value comes back unchanged.
inline float clamp(float value, float low, float high) {
    if (value < low) return low;
    if (value > high) return high;
    return value;
}
vec2 clamp(vec2 v, float low, float high);
inline vec3 clamp(vec3 v, float low, float high) {
    return {clamp(v.x, low, high), clamp(v.y, low, high), clamp(v.z, low, high)};
}
vec4 clamp(vec4 v, float low, float high);

float lerp(float a, float b, float t);
vec2 lerp(vec2 a, vec2 b, float t);
vec3 lerp(vec3 a, vec3 b, float t);
vec4 lerp(vec4 a, vec4 b, float t);
quat lerp(quat a, quat b, float t);

vec2 nlerp(vec2 a, vec2 b, float t);
vec3 nlerp(vec3 a, vec3 b, float t);
vec4 nlerp(vec4 a, vec4 b, float t);
quat nlerp(quat a, quat b, float t);

// Vector forms expect unit inputs.
vec2 slerp(vec2 a, vec2 b, float t);
vec3 slerp(vec3 a, vec3 b, float t);
vec4 slerp(vec4 a, vec4 b, float t);
// Shortest-arc interpolation of rotations (normalised first); falls back to nlerp when the
// two are nearly the same.
quat slerp(quat a, quat b, float t);

// i - (n * 2) * dot(n, i); n is expected to be of unit length.
vec2 reflect(vec2 i, vec2 n);
vec3 reflect(vec3 i, vec3 n);
vec4 reflect(vec4 i, vec4 n);
