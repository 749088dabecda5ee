#include <gtest/gtest.h>

#include "math/Collisions.h"

TEST(Smoke, Builds) {
    vec3 hit;
    EXPECT_TRUE(Line_AABB({-10, 5, 5}, {10, 5, 5}, {0, 0, 0}, {10, 10, 10}, hit));
}
