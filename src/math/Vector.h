#pragma once

#include <ostream>

// Two-, three- and four-component single-precision vectors. vec3 travels on the
// wire as its three raw floats, so its layout is fixed.

struct vec2 {
    float x = 0.0f;
    float y = 0.0f;

    vec2() = default;
    constexpr vec2(float x, float y) : x(x), y(y) {}

    vec2 operator+(const vec2& b) const;
    vec2 operator-(const vec2& b) const;
    vec2 operator*(const float& s) const;
    void operator/=(const float& s);
    float dot(vec2 b) const;
    void normalize();
};

struct vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    vec3() = default;
    constexpr explicit vec3(float s) : x(s), y(s), z(s) {}
    constexpr vec3(float x, float y, float z) : x(x), y(y), z(z) {}

    // The small operations live here so that the ray walk and the collision tests,
    // which run them thousands of times a tick, inline them.
    vec3 operator+(const vec3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    vec3 operator-(const vec3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    vec3 operator/(const vec3& b) const { return {x / b.x, y / b.y, z / b.z}; }
    vec3 operator*(const float& s) const { return {x * s, y * s, z * s}; }
    vec3 operator/(const float& s) const { return {x / s, y / s, z / s}; }
    void operator+=(const vec3& b) {
        x += b.x;
        y += b.y;
        z += b.z;
    }
    void operator-=(const vec3& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
    }
    void operator/=(const float& s) {
        x /= s;
        y /= s;
        z /= s;
    }
    float dot(vec3 b) const { return (x * b.x + y * b.y) + z * b.z; }
    vec3 cross(vec3 b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
    float length() const;
    void normalize();
};

struct vec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    vec4() = default;
    constexpr vec4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}

    vec4 operator+(const vec4& b) const;
    vec4 operator-(const vec4& b) const;
    vec4 operator*(const float& s) const;
    void operator/=(const float& s);
    float dot(vec4 b) const;
    void normalize();
};

static_assert(sizeof(vec3) == 12, "vec3 is three packed floats on the wire");

std::ostream& operator<<(std::ostream& out, const vec2& v);
std::ostream& operator<<(std::ostream& out, const vec3& v);
std::ostream& operator<<(std::ostream& out, const vec4& v);
