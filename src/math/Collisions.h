#pragma once

#include "math/Box.h"
#include "math/Vector.h"

// Point, box and segment tests. Bounds are inclusive: touching counts.

bool intersects(Box box, vec3 point);
bool intersects(Box a, Box b);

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
