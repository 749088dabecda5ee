#include "math/MathOps.h"

int clamp(int value, int low, int high) {
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

float clamp(float value, float low, float high) {
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

vec3 lerp(vec3 a, vec3 b, float t) { return a + (b - a) * t; }
