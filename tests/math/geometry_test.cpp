// vec3, quat, Box and the scalar clamps: the float-exact steps the simulation relies on.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "expect_near.h"
#include "math/Box.h"
#include "math/MathOps.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

namespace {

constexpr float kHalfPi = 1.57079632679489661923f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

quat turn(vec3 axis, float angle) {
    quat q;
    q.fromAxisAngle(axis, angle);
    return q;
}

TEST(Vec3, ArithmeticKeepsTheWrittenOrder) {
    // (1 + 1e8) - 1e8 is 0 in float; any other grouping gives 1.
    EXPECT_EQ(vec3(1, 1e8f, -1e8f).dot(vec3(1, 1, 1)), 0.0f);
    // Three divisions: 5 * (1/3) rounds differently from 5 / 3.
    EXPECT_EQ((vec3(5.0f) / 3.0f).x, 5.0f / 3.0f);
    expectEq(vec3(1, 0, 0).cross(vec3(0, 1, 0)), vec3(0, 0, 1));
    expectEq(vec3(0, 1, 0).cross(vec3(1, 0, 0)), vec3(0, 0, -1));
    expectEq(vec3(2.5f), vec3(2.5f, 2.5f, 2.5f));
}

TEST(Vec3, NormalizeDividesByTheLengthAndSparesZero) {
    EXPECT_EQ(vec3(3, 0, 4).length(), 5.0f);

    vec3 v(3, 2, 6);  // length 7; 3 * (1/7) would round differently from 3 / 7
    v.normalize();
    expectEq(v, vec3(3.0f / 7.0f, 2.0f / 7.0f, 6.0f / 7.0f));

    vec3 zero;
    zero.normalize();
    expectEq(zero, vec3(0, 0, 0));

    vec3 bad(kNaN, 1, 1);  // a not-a-number length is not zero, so it divides
    bad.normalize();
    EXPECT_TRUE(std::isnan(bad.y));
}

TEST(Quat, NormalizeLeavesNearZeroAndNearUnitAlone) {
    struct Case {
        quat in;
        quat expected;
    } const cases[] = {
        {{0, 0, 0, 2}, {0, 0, 0, 1}},
        {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {{0, 0, 0, 1.000001f}, {0, 0, 0, 1.000001f}},    // within tolerance of unit
        {{0, 0, 0, 1.0000049f}, {0, 0, 0, 1.0000049f}},  // squared just inside
        {{0, 0, 0, 1.0000051f}, {0, 0, 0, 1}},           // squared just outside
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{0, 0, 0, 0.003f}, {0, 0, 0, 0.003f}},  // squared 9e-6: treated as zero
        {{0, 0, 0, 0.0032f}, {0, 0, 0, 1}},
        {{kNaN, 0, 0, 2}, {kNaN, 0, 0, 2}},  // a not-a-number length is not greater than anything
    };
    for (const Case& c : cases) {
        quat q = c.in;
        q.normalize();
        SCOPED_TRACE(testing::Message() << "w = " << c.in.w);
        EXPECT_EQ(std::isnan(q.x), std::isnan(c.expected.x));
        if (!std::isnan(c.expected.x)) {
            EXPECT_EQ(q.x, c.expected.x);
        }
        EXPECT_EQ(q.y, c.expected.y);
        EXPECT_EQ(q.z, c.expected.z);
        EXPECT_FLOAT_EQ(q.w, c.expected.w);
    }
}

TEST(Quat, FromAxisAngleUsesTheDoubleStepsAndIgnoresAxisLength) {
    quat q(5, 5, 5, 5);  // the previous value plays no part
    q.fromAxisAngle(vec3(0, 2, 0), kHalfPi);
    const float half = static_cast<float>(static_cast<double>(kHalfPi) * 0.5);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, static_cast<float>(std::sin(static_cast<double>(half))));
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, static_cast<float>(std::cos(static_cast<double>(half))));

    vec3 axis;
    float angle = 0;
    EXPECT_FLOAT_EQ(turn(vec3(0, 0, 1), 1.0f).getAxisAngle(axis, angle), 1.0f);
    EXPECT_FLOAT_EQ(angle, 1.0f);
    expectNear(axis, vec3(0, 0, 1));

    quat().getAxisAngle(axis, angle);  // unguarded: the identity has no axis
    EXPECT_TRUE(std::isnan(axis.x));
    EXPECT_EQ(angle, 0.0f);
}

TEST(Quat, ConjugateFlipsSignBits) {
    const quat c = quat().getConjugate();
    EXPECT_TRUE(std::signbit(c.x) && std::signbit(c.y) && std::signbit(c.z));
    EXPECT_EQ(c.w, 1.0f);
}

TEST(Quat, ProductAppliesTheRightOperandFirst) {
    const quat yaw = turn(vec3(0, 1, 0), kHalfPi);
    const quat pitch = turn(vec3(1, 0, 0), kHalfPi);
    const vec3 forward(0, 0, 1);
    // pitch takes +z to -y, which yaw leaves alone; the other order ends at +x.
    expectNear((yaw * pitch) * forward, vec3(0, -1, 0));
    expectNear((pitch * yaw) * forward, vec3(1, 0, 0));

    const quat q(0.1f, 0.2f, 0.3f, 0.9f);
    for (const quat& p : {q * quat(), quat() * q}) {
        EXPECT_EQ(p.x, q.x);
        EXPECT_EQ(p.y, q.y);
        EXPECT_EQ(p.z, q.z);
        EXPECT_EQ(p.w, q.w);
    }
}

TEST(Quat, RotatesTheDirectionOfAVector) {
    const quat q = turn(vec3(0, 1, 0), kHalfPi);
    expectNear(q * vec3(1, 0, 0), vec3(0, 0, -1));
    expectNear(q * vec3(5, 0, 0), vec3(0, 0, -1));  // the length is dropped
    expectEq(q * vec3(0, 0, 0), vec3(0, 0, 0));
    // The conjugate stands in for the inverse: a non-unit q scales by its squared length.
    expectEq(quat(0, 0, 0, 2) * vec3(1, 0, 0), vec3(4, 0, 0));
}

TEST(Box, ConstructionAndFacePoints) {
    const Box b(vec3(0, 0, 0), vec3(2, 4, 6));
    expectEq(b.min, vec3(-1, -2, -3));
    expectEq(b.max, vec3(1, 2, 3));
    expectEq(b.left(), vec3(-1, 0, 0));
    expectEq(b.right(), vec3(1, 0, 0));
    expectEq(b.bottom(), vec3(0, -2, 0));
    expectEq(b.top(), vec3(0, 2, 0));
    expectEq(b.near(), vec3(0, 0, -3));
    expectEq(b.far(), vec3(0, 0, 3));

    const Box cube(vec3(32, 32, 32), 64.0f);
    expectEq(cube.center, vec3(32, 32, 32));
    expectEq(cube.min, vec3(0, 0, 0));
    expectEq(cube.max, vec3(64, 64, 64));
    for (bool active : cube.activeFaces) EXPECT_FALSE(active);
    EXPECT_EQ(cube.cubeType, 0);
    EXPECT_EQ(cube.cubeParam, 0);
}

TEST(Box, MoveShiftsAllThreePointsAndKeepsTheCellData) {
    Box cube(vec3(32, 32, 32), 64.0f);
    cube.cubeType = 3;
    cube.cubeParam = 7;
    cube.activeFaces[2] = true;
    cube.move(vec3(0, 1, 0), 10);
    expectEq(cube.center, vec3(32, 42, 32));
    expectEq(cube.min, vec3(0, 10, 0));
    expectEq(cube.max, vec3(64, 74, 64));
    EXPECT_EQ(cube.cubeType, 3);
    EXPECT_EQ(cube.cubeParam, 7);
    EXPECT_TRUE(cube.activeFaces[2]);

    cube.move(vec3(0, 2, 0), 0.5f);  // the direction is not normalised
    expectEq(cube.center, vec3(32, 43, 32));
}

TEST(Clamp, ScalarRules) {
    struct Case {
        int value, low, high, expected;
    } const cases[] = {{5, 0, 3, 3}, {-1, 0, 3, 0}, {2, 0, 3, 2}, {0, 0, 3, 0}, {3, 0, 3, 3},
                       {1, 5, 0, 5}, {7, 5, 0, 0}};  // low > high is not checked
    for (const Case& c : cases) {
        EXPECT_EQ(clamp(c.value, c.low, c.high), c.expected) << c.value << " in " << c.low << ".." << c.high;
        EXPECT_EQ(clamp(float(c.value), float(c.low), float(c.high)), float(c.expected));
    }
    EXPECT_TRUE(std::isnan(clamp(kNaN, 0.0f, 1.0f)));
}

TEST(Printing, Vec3AndQuat) {
    EXPECT_EQ(printed(vec3(1, 2.5f, -3)), "1, 2.5, -3");
    EXPECT_EQ(stdoutOf([] { quat().display(); }), "quat(0, 0, 0, 1)");
}

}  // namespace
