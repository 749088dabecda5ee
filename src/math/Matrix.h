#pragma once

#include "math/Quaternion.h"
#include "math/Vector.h"

// Row-major matrices acting on column vectors from the left: element (r, c) is m[n*r + c],
// a translation sits in the last column and A * B applies B first. A client that needs
// OpenGL's column-major memory order transposes them.

struct mat3 {
    float m[9] = {1, 0, 0,
                  0, 1, 0,
                  0, 0, 1};

    mat3() = default;
    constexpr mat3(float m0, float m1, float m2,
                   float m3, float m4, float m5,
                   float m6, float m7, float m8)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8} {}

    mat3 transpose() const;
    vec3 operator*(const vec3& v) const;
    // One row per line on standard output: "|a, b, c|".
    void display() const;
};

struct mat4 {
    float m[16] = {1, 0, 0, 0,
                   0, 1, 0, 0,
                   0, 0, 1, 0,
                   0, 0, 0, 1};

    mat4() = default;
    constexpr mat4(float m0, float m1, float m2, float m3,
                   float m4, float m5, float m6, float m7,
                   float m8, float m9, float m10, float m11,
                   float m12, float m13, float m14, float m15)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15} {}

    mat4 transpose() const;
    // The upper-left 3x3 block.
    mat3 toMat3() const;
    mat4 operator*(const mat4& b) const;
    vec4 operator*(const vec4& v) const;
    void display() const;
};

// Frustum projection, as glFrustum.
mat4 perspective(float left, float right, float bottom, float top, float near, float far);
// Symmetric frustum from the aspect ratio (width over height) and a vertical field of view
// in degrees.
mat4 perspective(float aspect, float fovy, float near, float far);
// Orthographic projection, as glOrtho.
mat4 ortho(float left, float right, float bottom, float top, float near, float far);
// The shorter side spans -1 to 1; y points down the view.
mat4 ortho(float aspect, float near, float far);
mat4 lookAt(vec3 eye, vec3 center, vec3 up);

mat4 translate(float x, float y, float z);
mat4 translate(vec3 t);
mat4 scale(float x, float y, float z);
mat4 scale(float s);

// Right-handed rotations; the angle is in degrees.
mat4 rotateX(float degrees);
mat4 rotateY(float degrees);
mat4 rotateZ(float degrees);
