// Matrices and builders, interpolation, reflection, vector clamps and Bounds.

#include <gtest/gtest.h>

#include <cmath>

#include "expect_near.h"
#include "math/Bounds.h"
#include "math/MathOps.h"
#include "math/Matrix.h"
#include "math/Quaternion.h"

namespace {

constexpr float kHalfPi = 1.57079632679489661923f;

mat4 rows(vec4 r0, vec4 r1, vec4 r2, vec4 r3) {
    return {r0.x, r0.y, r0.z, r0.w, r1.x, r1.y, r1.z, r1.w,
            r2.x, r2.y, r2.z, r2.w, r3.x, r3.y, r3.z, r3.w};
}

quat turn(vec3 axis, float angle) {
    quat q;
    q.fromAxisAngle(axis, angle);
    return q;
}

TEST(Matrix, BuildersAndProducts) {
    struct Case {
        const char* name;
        mat4 actual, expected;
    } const cases[] = {
        {"frustum", perspective(-1, 1, -1, 1, 1, 3),
         rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -2, -3}, {0, 0, -1, 0})},
        {"off-centre frustum", perspective(0, 2, 0, 4, 1, 3),
         rows({1, 0, 1, 0}, {0, 0.5f, 1, 0}, {0, 0, -2, -3}, {0, 0, -1, 0})},
        {"perspective from 90 degrees", perspective(1, 90, 1, 3), perspective(-1, 1, -1, 1, 1, 3)},
        {"perspective aspect widens x", perspective(2, 90, 1, 3), perspective(-2, 2, -1, 1, 1, 3)},
        {"ortho cube", ortho(-1, 1, -1, 1, -1, 1), scale(1, 1, -1)},
        {"ortho offset", ortho(0, 4, 0, 2, 1, 5),
         rows({0.5f, 0, 0, -1}, {0, 1, 0, -1}, {0, 0, -0.5f, -1.5f}, {0, 0, 0, 1})},
        {"ortho wide", ortho(2, 1, 5), ortho(-2, 2, 1, -1, 1, 5)},
        {"ortho tall", ortho(0.5f, 1, 5), ortho(-1, 1, 2, -2, 1, 5)},
        {"lookAt", lookAt({0, 0, 5}, {0, 0, 0}, {0, 1, 0}),
         rows({-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -5}, {0, 0, 0, 1})},
        {"lookAt from +x", lookAt({3, 0, 0}, {0, 0, 0}, {0, 1, 0}),
         rows({0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, -3}, {0, 0, 0, 1})},
        {"rotateX", rotateX(90), rows({1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1})},
        {"rotateY", rotateY(90), rows({0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1})},
        {"rotateZ", rotateZ(90), rows({0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1})},
        {"translate", translate(vec3(1, 2, 3)),
         rows({1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1})},
        {"transpose", translate(1, 2, 3).transpose(),
         rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1})},
        {"product applies the right operand first", translate(1, 0, 0) * scale(2),
         rows({2, 0, 0, 1}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1})},
        {"identity quaternion", quat().toMatrix(), mat4()},
        {"quaternion quarter turn about z", turn({0, 0, 1}, kHalfPi).toMatrix(), rotateZ(90)},
        {"quaternion quarter turn about x", turn({1, 0, 0}, kHalfPi).toMatrix(), rotateX(90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(c.actual, c.expected);
    }
}

TEST(Matrix, TimesVector) {
    struct Case {
        const char* name;
        mat4 m;
        vec4 in, expected;
    } const cases[] = {
        {"identity", mat4(), {1, -2, 3, 4}, {1, -2, 3, 4}},
        {"translate a point", translate(1, 2, 3), {0, 0, 0, 1}, {1, 2, 3, 1}},
        {"translate a direction", translate(1, 2, 3), {1, 0, 0, 0}, {1, 0, 0, 0}},
        {"scale", scale(2), {1, 1, 1, 1}, {2, 2, 2, 1}},
        {"rotateZ", rotateZ(90), {1, 0, 0, 0}, {0, 1, 0, 0}},
        {"rotateX", rotateX(90), {0, 1, 0, 0}, {0, 0, 1, 0}},
        {"rotateY", rotateY(90), {0, 0, 1, 0}, {1, 0, 0, 0}},
        {"row times column", mat4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16),
         {1, 0, 1, 2}, {12, 28, 44, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(c.m * c.in, c.expected);
    }

    EXPECT_EQ(printed(mat3(1, 2, 3, 4, 5, 6, 7, 8, 9) * vec3(1, 1, 2)), "9, 21, 33");
    const mat3 upper = mat4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16).toMat3();
    const float expected[9] = {1, 2, 3, 5, 6, 7, 9, 10, 11};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(upper.m[i], expected[i]);
    const mat3 t = upper.transpose();
    EXPECT_EQ(t.m[1], 5.0f);
    EXPECT_EQ(t.m[3], 2.0f);
}

TEST(Matrix, QuaternionMatrixRotatesLikeTheQuaternion) {
    quat q(0.3f, -0.5f, 0.2f, 0.7f);
    q.normalize();
    const vec3 v(0.6f, 0.0f, 0.8f);
    const vec3 byQuat = q * v;
    const vec4 byMatrix = q.toMatrix() * vec4(v.x, v.y, v.z, 0);
    expectNear(vec3(byMatrix.x, byMatrix.y, byMatrix.z), byQuat);
}

TEST(Interpolation, LerpNlerpSlerpOfVectors) {
    EXPECT_EQ(lerp(2.0f, 4.0f, 0.5f), 3.0f);
    EXPECT_EQ(lerp(2.0f, 4.0f, 1.5f), 5.0f);  // t is not clamped
    EXPECT_EQ(printed(lerp(vec2(0, 2), vec2(4, 4), 0.25f)), "1, 2.5");
    EXPECT_EQ(printed(lerp(vec4(0, 0, 0, 0), vec4(4, 8, 12, 16), 0.5f)), "2, 4, 6, 8");

    const float h = std::sqrt(0.5f);
    expectNear(nlerp(vec3(1, 0, 0), vec3(0, 1, 0), 0.5f), vec3(h, h, 0));
    expectNear(slerp(vec3(1, 0, 0), vec3(0, 1, 0), 0.5f), vec3(h, h, 0));
    // Halfway along a 60-degree arc is 30 degrees; a third of the way round a quarter
    // circle is too, which nlerp would miss.
    const vec2 sixty(0.5f, std::sqrt(3.0f) / 2);
    for (const vec2& v : {slerp(vec2(1, 0), sixty, 0.5f), slerp(vec2(1, 0), vec2(0, 1), 1.0f / 3)}) {
        EXPECT_NEAR(v.x, std::sqrt(3.0f) / 2, kNear);
        EXPECT_NEAR(v.y, 0.5f, kNear);
    }
    const vec4 a(0.5f, 0.5f, 0.5f, 0.5f);
    expectNear(slerp(a, a, 0.7f), a);  // no angle to cover
    const vec2 n = nlerp(vec2(3, 0), vec2(3, 8), 0.5f);
    EXPECT_NEAR(n.x, 0.6f, kNear);
    EXPECT_NEAR(n.y, 0.8f, kNear);
}

TEST(Interpolation, QuaternionLerpAndNlerp) {
    const quat l = lerp(quat(0, 0, 0, 1), quat(0, 0, 1, 0), 0.5f);
    expectNear(l, quat(0, 0, 0.5f, 0.5f));  // not normalised
    const float h = std::sqrt(0.5f);
    expectNear(nlerp(quat(0, 0, 0, 1), quat(0, 0, 1, 0), 0.5f), quat(0, 0, h, h), 1e-5f);
}

TEST(Interpolation, QuaternionSlerpFollowsTheShorterArc) {
    const quat identity;
    const quat quarter = turn(vec3(0, 0, 1), kHalfPi);
    const quat eighth = turn(vec3(0, 0, 1), kHalfPi / 2);
    const quat other = turn(vec3(1, 2, -1), 2.5f);
    const quat negatedQuarter(-quarter.x, -quarter.y, -quarter.z, -quarter.w);
    const auto sameRotation = [](quat a, quat b) {
        return std::fabs(((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w);
    };

    expectNear(slerp(identity, quarter, 0.5f), eighth);
    expectNear(slerp(identity, negatedQuarter, 0.5f), eighth);  // -q is the same turn
    expectNear(slerp(quarter, other, 0.0f), quarter);
    EXPECT_NEAR(sameRotation(slerp(quarter, other, 1.0f), other), 1.0f, kNear);
    // The angle grows evenly with t: a quarter of the way to a quarter turn is 22.5 degrees.
    expectNear(slerp(identity, quarter, 0.25f), turn(vec3(0, 0, 1), kHalfPi / 4));

    for (float t : {0.1f, 0.37f, 0.5f, 0.9f}) {
        const quat q = slerp(quarter, other, t);
        EXPECT_NEAR(((q.x * q.x + q.y * q.y) + q.z * q.z) + q.w * q.w, 1.0f, 1e-5f) << t;
    }
    // Nearly parallel rotations fall back to nlerp without dividing by a vanishing sine.
    const quat tiny = turn(vec3(0, 1, 0), 1e-4f);
    const quat mid = slerp(identity, tiny, 0.5f);
    expectNear(mid, turn(vec3(0, 1, 0), 0.5e-4f));
    expectNear(slerp(quarter, quarter, 0.3f), quarter);
}

TEST(Reflection, AndVectorClamps) {
    expectEq(reflect(vec3(1, -1, 0), vec3(0, 1, 0)), vec3(1, 1, 0));
    EXPECT_EQ(printed(reflect(vec2(2, -3), vec2(0, 1))), "2, 3");
    EXPECT_EQ(printed(reflect(vec4(1, 0, 0, -4), vec4(0, 0, 0, 1))), "1, 0, 0, 4");
    expectEq(clamp(vec3(-2, 0.5f, 9), 0, 1), vec3(0, 0.5f, 1));
    EXPECT_EQ(printed(clamp(vec2(-2, 9), 0, 1)), "0, 1");
    EXPECT_EQ(printed(clamp(vec4(-2, 0.5f, 9, 1), 0, 1)), "0, 0.5, 1, 1");
}

TEST(Bounds, ConstructorsAndInclusiveContains) {
    const Bounds b(vec2(10, 20), 30, 40);
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(b.right, 40);
    EXPECT_EQ(b.bottom, 20);
    EXPECT_EQ(b.top, 60);
    EXPECT_EQ(b.width, 30);
    EXPECT_EQ(b.height, 40);
    EXPECT_EQ(b.halfWidth, 15);
    EXPECT_EQ(b.halfHeight, 20);

    struct Case {
        vec2 p;
        bool inside;
    } const cases[] = {{{40, 60}, true},   {{10, 20}, true},    {{25, 30}, true},
                       {{40.5f, 60}, false}, {{9.9f, 30}, false}, {{25, 60.1f}, false},
                       {{25, 19.9f}, false}};
    for (const Case& c : cases) EXPECT_EQ(b.contains(c.p), c.inside) << c.p;

    const Bounds e(-1, 3, 2, 7);
    EXPECT_EQ(e.width, 4);
    EXPECT_EQ(e.height, 5);
    EXPECT_EQ(e.halfWidth, 2);
    EXPECT_EQ(e.halfHeight, 2.5f);
}

TEST(Printing, VectorsBoundsAndMatrices) {
    EXPECT_EQ(printed(vec2(1, -2.5f)), "1, -2.5");
    EXPECT_EQ(printed(vec4(1, 2, 3, 4)), "1, 2, 3, 4");
    EXPECT_EQ(printed(Bounds(0, 2, 0, 1)), "l,r,b,t: 0, 2, 0, 1\nw,h: 2, 1\n");
    EXPECT_EQ(stdoutOf([] { mat3().display(); }), "|1, 0, 0|\n|0, 1, 0|\n|0, 0, 1|\n");
    EXPECT_EQ(stdoutOf([] { translate(1, 2, 3).display(); }),
              "|1, 0, 0, 1|\n|0, 1, 0, 2|\n|0, 0, 1, 3|\n|0, 0, 0, 1|\n");
}

}  // namespace
