#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "math/Matrix.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

// Component-wise closeness for results that go through sines, cosines or square roots.
constexpr float kNear = 1e-6f;

inline void expectNear(vec3 actual, vec3 expected, float tolerance = kNear) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void expectNear(vec4 actual, vec4 expected, float tolerance = kNear) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

inline void expectNear(quat actual, quat expected, float tolerance = kNear) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

inline void expectNear(const mat4& actual, const mat4& expected, float tolerance = kNear) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "row " << i / 4 << ", column " << i % 4;
    }
}

inline void expectEq(vec3 actual, vec3 expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

// The text a value writes to a fresh stream with default formatting.
template <typename T>
std::string printed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// What a display() call writes to standard output.
template <typename F>
std::string stdoutOf(F&& print) {
    testing::internal::CaptureStdout();
    print();
    std::cout.flush();
    return testing::internal::GetCapturedStdout();
}
