#include "math/Matrix.h"

#include <cmath>
#include <iostream>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRadiansPerDegree = 0.017453292519943295;

template <int N>
void printRows(const float (&m)[N * N]) {
    for (int r = 0; r < N; ++r) {
        std::cout << "|";
        for (int c = 0; c < N; ++c) {
            if (c > 0) std::cout << ", ";
            std::cout << m[N * r + c];
        }
        std::cout << "|\n";
    }
}

// Cosine and sine of an angle in degrees, taken in double and rounded to float.
void cosSinOfDegrees(float degrees, float& c, float& s) {
    const double a = static_cast<double>(degrees) * kRadiansPerDegree;
    c = static_cast<float>(std::cos(a));
    s = static_cast<float>(std::sin(a));
}

}  // namespace

mat3 mat3::transpose() const {
    return {m[0], m[3], m[6],
            m[1], m[4], m[7],
            m[2], m[5], m[8]};
}

vec3 mat3::operator*(const vec3& v) const {
    return {(m[0] * v.x + m[1] * v.y) + m[2] * v.z,
            (m[3] * v.x + m[4] * v.y) + m[5] * v.z,
            (m[6] * v.x + m[7] * v.y) + m[8] * v.z};
}

void mat3::display() const { printRows<3>(m); }

mat4 mat4::transpose() const {
    mat4 t;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) t.m[4 * c + r] = m[4 * r + c];
    }
    return t;
}

mat3 mat4::toMat3() const {
    return {m[0], m[1], m[2],
            m[4], m[5], m[6],
            m[8], m[9], m[10]};
}

mat4 mat4::operator*(const mat4& b) const {
    mat4 p;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const float* row = &m[4 * r];
            p.m[4 * r + c] = ((row[0] * b.m[c] + row[1] * b.m[4 + c]) + row[2] * b.m[8 + c]) +
                             row[3] * b.m[12 + c];
        }
    }
    return p;
}

vec4 mat4::operator*(const vec4& v) const {
    float out[4];
    for (int r = 0; r < 4; ++r) {
        const float* row = &m[4 * r];
        out[r] = ((row[0] * v.x + row[1] * v.y) + row[2] * v.z) + row[3] * v.w;
    }
    return {out[0], out[1], out[2], out[3]};
}

void mat4::display() const { printRows<4>(m); }

mat4 quat::toMatrix() const {
    return {1.0f - (2.0f * (y * y) + 2.0f * (z * z)),
            2.0f * x * y - 2.0f * z * w,
            2.0f * x * z + 2.0f * y * w,
            0.0f,

            2.0f * x * y + 2.0f * z * w,
            1.0f - (2.0f * (x * x) + 2.0f * (z * z)),
            2.0f * y * z - 2.0f * x * w,
            0.0f,

            2.0f * x * z - 2.0f * y * w,
            2.0f * y * z + 2.0f * x * w,
            1.0f - (2.0f * (x * x) + 2.0f * (y * y)),
            0.0f,

            0.0f, 0.0f, 0.0f, 1.0f};
}

mat4 perspective(float l, float r, float b, float t, float n, float f) {
    return {2.0f * n / (r - l), 0.0f, (r + l) / (r - l), 0.0f,
            0.0f, 2.0f * n / (t - b), (t + b) / (t - b), 0.0f,
            0.0f, 0.0f, -(f + n) / (f - n), -(2.0f * f * n) / (f - n),
            0.0f, 0.0f, -1.0f, 0.0f};
}

mat4 perspective(float aspect, float fovy, float near, float far) {
    // fovy / 360 is divided in float; the tangent and the scaling by near are taken in double.
    const float top = static_cast<float>(std::tan(static_cast<double>(fovy / 360.0f) * kPi) *
                                         static_cast<double>(near));
    const float right = top * aspect;
    return perspective(-right, right, -top, top, near, far);
}

mat4 ortho(float l, float r, float b, float t, float n, float f) {
    // The scale terms are divided in double and rounded back.
    const float sx = static_cast<float>(2.0 / static_cast<double>(r - l));
    const float sy = static_cast<float>(2.0 / static_cast<double>(t - b));
    const float sz = static_cast<float>(-2.0 / static_cast<double>(f - n));
    return {sx, 0.0f, 0.0f, -(r + l) / (r - l),
            0.0f, sy, 0.0f, -(t + b) / (t - b),
            0.0f, 0.0f, sz, -(f + n) / (f - n),
            0.0f, 0.0f, 0.0f, 1.0f};
}

mat4 ortho(float aspect, float near, float far) {
    // The positive edge goes in as the bottom, so y points down the view.
    if (aspect <= 1.0f) {
        const float inverse = 1.0f / aspect;
        return ortho(-1.0f, 1.0f, inverse, -inverse, near, far);
    }
    return ortho(-aspect, aspect, 1.0f, -1.0f, near, far);  // also a not-a-number aspect
}

mat4 lookAt(vec3 eye, vec3 center, vec3 up) {
    vec3 f = eye - center;  // from the target back to the eye
    f.normalize();
    vec3 s = f.cross(up);  // points to the left of the view direction
    s.normalize();
    const vec3 u = s.cross(f);
    const mat4 rotation(s.x, s.y, s.z, 0.0f,
                        u.x, u.y, u.z, 0.0f,
                        f.x, f.y, f.z, 0.0f,
                        0.0f, 0.0f, 0.0f, 1.0f);
    return rotation * translate(-eye.x, -eye.y, -eye.z);
}

mat4 translate(float x, float y, float z) {
    return {1.0f, 0.0f, 0.0f, x,
            0.0f, 1.0f, 0.0f, y,
            0.0f, 0.0f, 1.0f, z,
            0.0f, 0.0f, 0.0f, 1.0f};
}

mat4 translate(vec3 t) { return translate(t.x, t.y, t.z); }

mat4 scale(float x, float y, float z) {
    return {x, 0.0f, 0.0f, 0.0f,
            0.0f, y, 0.0f, 0.0f,
            0.0f, 0.0f, z, 0.0f,
            0.0f, 0.0f, 0.0f, 1.0f};
}

mat4 scale(float s) { return scale(s, s, s); }

mat4 rotateX(float degrees) {
    float c, s;
    cosSinOfDegrees(degrees, c, s);
    return {1.0f, 0.0f, 0.0f, 0.0f,
            0.0f, c, -s, 0.0f,
            0.0f, s, c, 0.0f,
            0.0f, 0.0f, 0.0f, 1.0f};
}

mat4 rotateY(float degrees) {
    float c, s;
    cosSinOfDegrees(degrees, c, s);
    return {c, 0.0f, s, 0.0f,
            0.0f, 1.0f, 0.0f, 0.0f,
            -s, 0.0f, c, 0.0f,
            0.0f, 0.0f, 0.0f, 1.0f};
}

mat4 rotateZ(float degrees) {
    float c, s;
    cosSinOfDegrees(degrees, c, s);
    return {c, -s, 0.0f, 0.0f,
            s, c, 0.0f, 0.0f,
            0.0f, 0.0f, 1.0f, 0.0f,
            0.0f, 0.0f, 0.0f, 1.0f};
}
