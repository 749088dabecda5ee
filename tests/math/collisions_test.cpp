// The box, segment and plane tests behind collisions and shots.

#include <gtest/gtest.h>

#include <limits>

#include "expect_near.h"
#include "math/Box.h"
#include "math/Collisions.h"

namespace {

const vec3 kUntouched(7, 7, 7);
const vec3 kBoxMin(0, 0, 0);
const vec3 kBoxMax(10, 10, 10);

TEST(PointInBox, BoundsAreInclusive) {
    const Box cube(vec3(32, 32, 32), 64.0f);
    struct Case {
        vec3 point;
        bool inside;
    } const cases[] = {
        {{32, 32, 32}, true},     {{64, 0, 32}, true},      // on a face and an edge
        {{0, 0, 0}, true},        {{64, 64, 64}, true},     // corners
        {{64.5f, 0, 32}, false},  {{32, -0.001f, 32}, false},
        {{32, 32, 64.01f}, false}, {{std::numeric_limits<float>::quiet_NaN(), 32, 32}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(intersects(cube, c.point), c.inside) << c.point;
}

TEST(PointInBox, ReadsOnlyMinAndMax) {
    Box b;
    b.center = vec3(1000, 1000, 1000);
    b.max = vec3(1, 1, 1);
    EXPECT_TRUE(intersects(b, vec3(0.5f, 0.5f, 0.5f)));
}

TEST(BoxOverlap, TouchingCountsAndTheTestIsSymmetric) {
    const Box a(vec3(0.5f, 0.5f, 0.5f), 1.0f);
    struct Case {
        vec3 center;
        bool overlap;
    } const cases[] = {
        {{1.5f, 0.5f, 0.5f}, true},          // shared face x = 1
        {{1.5f, 1.5f, 0.5f}, true},          // shared edge
        {{1.5f, 1.5f, 1.5f}, true},          // shared corner
        {{0.5f, 0.5f, 0.5f}, true},          // the same box
        {{1.5f, 0.5f, -0.5f}, true},         // face on z, edge on x
        {{1.500001f, 0.5f, 0.5f}, false},    // moved apart along x
        {{0.5f, -0.500001f, 0.5f}, false},   // moved apart along y
        {{0.5f, 0.5f, 1.500001f}, false},    // moved apart along z
    };
    for (const Case& c : cases) {
        const Box b(c.center, 1.0f);
        EXPECT_EQ(intersects(a, b), c.overlap) << c.center;
        EXPECT_EQ(intersects(b, a), c.overlap) << c.center;
    }
}

TEST(LineAABB, SegmentAgainstTheClosedBox) {
    struct Case {
        const char* name;
        vec3 start, end;
        bool hit;
        vec3 point;  // kUntouched when the hit point must not be written
    } const cases[] = {
        {"enters through -x", {-10, 5, 5}, {10, 5, 5}, true, {0, 5, 5}},
        {"enters through +y", {5, 20, 5}, {5, 0, 5}, true, {5, 10, 5}},
        {"starts inside", {5, 5, 5}, {50, 5, 5}, true, {5, 5, 5}},
        {"stops short", {-10, 5, 5}, {-1, 5, 5}, false, kUntouched},
        {"starts beyond", {20, 5, 5}, {50, 5, 5}, false, kUntouched},
        {"parallel outside", {-10, 20, 5}, {10, 20, 5}, false, kUntouched},
        {"grazes an edge", {-10, 10, 5}, {10, 10, 5}, true, {0, 10, 5}},
        {"touches a corner", {-10, -10, 0}, {10, 10, 0}, true, {0, 0, 0}},
        {"ends on the face", {-10, 5, 5}, {0, 5, 5}, true, {0, 5, 5}},
        {"point inside", {3, 3, 3}, {3, 3, 3}, true, {3, 3, 3}},
        {"point outside", {3, 3, 11}, {3, 3, 11}, false, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vec3 hit = kUntouched;
        EXPECT_EQ(Line_AABB(c.start, c.end, kBoxMin, kBoxMax, hit), c.hit);
        expectEq(hit, c.point);
    }
}

TEST(LineAABB, SlabStepNarrowsTheInterval) {
    float enter = 0.0f, exit = 1.0f;
    EXPECT_TRUE(Line_AABB_1d(-10, 40, 0, 10, enter, exit));
    EXPECT_EQ(enter, 0.25f);
    EXPECT_EQ(exit, 0.5f);
    // Parallel inside: true, and the interval is left alone.
    EXPECT_TRUE(Line_AABB_1d(5, 1e-9f, 0, 10, enter, exit));
    EXPECT_EQ(enter, 0.25f);
    EXPECT_EQ(exit, 0.5f);
    // Disjoint from the current interval: false, interval untouched.
    EXPECT_FALSE(Line_AABB_1d(-10, 10, 0, 10, enter, exit));
    EXPECT_EQ(enter, 0.25f);
    EXPECT_EQ(exit, 0.5f);
}

TEST(IntersectsLineAABB, ClipsTheStartOntoTheBox) {
    const Box box(vec3(5, 5, 5), 10.0f);
    struct Case {
        const char* name;
        vec3 start, end;
        bool hit;
        vec3 point, normal;  // normal kUntouched when no face moves the start
    } const cases[] = {
        {"enters through -x", {-10, 5, 5}, {100, 5, 5}, true, {0, 5, 5}, {-1, 0, 0}},
        {"enters through +y", {5, 20, 5}, {5, -20, 5}, true, {5, 10, 5}, {0, 1, 0}},
        {"starts inside", {5, 5, 5}, {100, 5, 5}, true, {5, 5, 5}, kUntouched},
        // The start lands on the -y plane at x = 0; the -y face then counts as crossed too.
        {"enters at an edge", {-10, -10, 5}, {10, 10, 5}, true, {0, 0, 5}, {0, -1, 0}},
        // A miss still moves the start onto the -x plane.
        {"misses above", {-10, 50, 5}, {100, 50, 5}, false, {0, 50, 5}, {-1, 0, 0}},
        // Passes outside the +x/-y edge: +x clips the end first, so -y never sees a crossing.
        {"misses past an edge", {5, -5, 5}, {27, 15, 5}, false, {5, -5, 5}, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vec3 point = kUntouched, normal = kUntouched;
        EXPECT_EQ(intersectsLineAABB(c.start, c.end, box, point, normal), c.hit);
        expectNear(point, c.point, 1e-5f);
        expectEq(normal, c.normal);
    }
}

TEST(PlaneSide, OnThePlaneCountsAsOutside) {
    const vec3 plane(0, 10, 0), up(0, 1, 0);
    EXPECT_TRUE(pointIsInSinglePlane(vec3(3, 10, -4), plane, up));
    EXPECT_TRUE(pointIsInSinglePlane(vec3(0, 11, 0), plane, up));
    EXPECT_FALSE(pointIsInSinglePlane(vec3(0, 9, 0), plane, up));
}

TEST(Distance, Euclidean) { EXPECT_EQ(distanceVec3(vec3(0, 0, 0), vec3(3, 4, 0)), 5.0f); }

TEST(NormalOfAABBCollision, OnlyActiveFacesCountAndTiesKeepTheEarlier) {
    Box box(vec3(0, 0, 0), vec3(10, 8, 10));  // y from -4 to 4
    expectEq(normalOfAABBCollision(box, vec3(4.9f, 0, 0)), vec3(-1, 0, 0));  // nothing active
    expectEq(normalOfAABBCollision(Box(vec3(0, 4, 0), 2.0f), box), vec3(-1, 0, 0));

    box.activeFaces[2] = box.activeFaces[3] = true;
    expectEq(normalOfAABBCollision(box, vec3(0, -3, 0)), vec3(0, -1, 0));  // 1 above the bottom
    expectEq(normalOfAABBCollision(box, vec3(0, 3, 0)), vec3(0, 1, 0));
    expectEq(normalOfAABBCollision(box, vec3(0, 0, 0)), vec3(0, -1, 0));   // the middle: a tie

    // A box resting 0.5 deep on top of the other meets its +y face least.
    for (bool& active : box.activeFaces) active = true;
    expectEq(normalOfAABBCollision(Box(vec3(0, 4.5f, 0), 2.0f), box), vec3(0, 1, 0));
}

TEST(IntersectBox, OrdersTheSlabVectorsAsWholes) {
    vec3 out;
    EXPECT_TRUE(IntersectBox(vec3(-10, -10, -10), vec3(1, 1, 1), kBoxMin, kBoxMax, out));
    expectEq(out, vec3(10, 10, 10));  // the far crossing
    // Through the box, but the shorter of the two vectors is the far one: a miss.
    EXPECT_FALSE(IntersectBox(vec3(-5, 15, -5), vec3(1, -1, 1), kBoxMin, kBoxMax, out));
    expectEq(out, vec3(0, 10, 0));
}

}  // namespace
