#pragma once

#include "math/Box.h"
#include "math/Vector.h"

// Point, box and segment tests. Bounds are inclusive: touching counts.

// Inline: the level's collision queries call them for every cell they test.
inline bool intersects(Box box, vec3 p) {
    return box.min.x <= p.x && p.x <= box.max.x &&
           box.min.y <= p.y && p.y <= box.max.y &&
           box.min.z <= p.z && p.z <= box.max.z;
}
inline bool intersects(Box a, Box b) {
    return b.max.x >= a.min.x && a.max.x >= b.min.x &&
           b.max.y >= a.min.y && a.max.y >= b.min.y &&
           b.max.z >= a.min.z && a.max.z >= b.min.z;
}

// One slab of the segment test start + dir * t; narrows [enter, exit].
bool Line_AABB_1d(float start, float dir, float min, float max, float& enter, float& exit);
// Segment start..end against the closed box; on true, hit is the entry point.
bool Line_AABB(vec3 start, vec3 end, vec3 boxMin, vec3 boxMax, vec3& hit);

bool pointIsInSinglePlane(vec3 point, vec3 planePoint, vec3 normal);
// Clips the segment to the box. outPoint always receives the clipped start (it may lie
// outside the box on a miss); outNormal the normal of the face that last moved the start.
bool intersectsLineAABB(vec3 start, vec3 end, Box box, vec3& outPoint, vec3& outNormal);

float distanceVec3(vec3 a, vec3 b);

// Consider only the faces whose activeFaces flag is set; (-1, 0, 0) when none is.
vec3 normalOfAABBCollision(Box a, Box b);
vec3 normalOfAABBCollision(Box box, vec3 point);

// Unguarded: axis-parallel rays divide by zero. out is always written.
bool IntersectBox(vec3 origin, vec3 dir, vec3 boxMin, vec3 boxMax, vec3& out);
