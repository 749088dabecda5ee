#include "math/Quaternion.h"

#include <cmath>
#include <iostream>

namespace {
constexpr float kUnitTolerance = 0.00001f;
}

void quat::normalize() {
    const float m = ((w * w + x * x) + y * y) + z * z;
    const double md = m;
    const double tolerance = kUnitTolerance;
    // Written as "not greater than" so a not-a-number length also leaves the value as it is.
    if (!(std::fabs(md) > tolerance) || !(std::fabs(md - 1.0) > tolerance)) return;
    const float r = static_cast<float>(std::sqrt(md));
    w /= r;
    x /= r;
    y /= r;
    z /= r;
}

quat quat::getConjugate() const { return {-x, -y, -z, w}; }

void quat::fromAxisAngle(vec3 axis, float angle) {
    const float half = static_cast<float>(static_cast<double>(angle) * 0.5);
    axis.normalize();
    const float s = static_cast<float>(std::sin(static_cast<double>(half)));
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = static_cast<float>(std::cos(static_cast<double>(half)));
}

float quat::getAxisAngle(vec3& axis, float& angle) const {
    const float s = static_cast<float>(std::sqrt(static_cast<double>((x * x + y * y) + z * z)));
    axis = vec3(x / s, y / s, z / s);
    angle = static_cast<float>(std::acos(static_cast<double>(w)) * 2.0);
    return angle;
}

quat quat::operator*(const quat& b) const {
    return {w * b.x + x * b.w + y * b.z - z * b.y,
            w * b.y + y * b.w + z * b.x - x * b.z,
            w * b.z + z * b.w + x * b.y - y * b.x,
            w * b.w - x * b.x - y * b.y - z * b.z};
}

vec3 quat::operator*(const vec3& v) const {
    vec3 unit = v;
    unit.normalize();
    const quat p(unit.x, unit.y, unit.z, 0.0f);
    const quat t = p * getConjugate();
    const quat r = *this * t;
    return {r.x, r.y, r.z};
}

void quat::display() const {
    std::cout << "quat(" << x << ", " << y << ", " << z << ", " << w << ")";
}

