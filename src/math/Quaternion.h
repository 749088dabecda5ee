#pragma once

#include "math/Vector.h"

struct mat4;

// A rotation as (x, y, z, w), vector part first. Travels on the wire as four raw floats.
struct quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    quat() = default;
    constexpr quat(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}

    // Leaves values within 0.00001 of zero or unit squared length unchanged.
    void normalize();
    quat getConjugate() const;
    void fromAxisAngle(vec3 axis, float angle);
    // Unguarded: the identity gives not-a-number axis components.
    float getAxisAngle(vec3& axis, float& angle) const;
    // Hamilton product: (a * b) applies b first, then a.
    quat operator*(const quat& b) const;
    // Rotates the direction of v; its length is discarded.
    vec3 operator*(const vec3& v) const;
    mat4 toMatrix() const;
    void display() const;
};

static_assert(sizeof(quat) == 16, "quat is four packed floats on the wire");
