#include "math/Collisions.h"

#include <cmath>

#include "math/MathOps.h"

namespace {

// Outward unit normals in face order -x, +x, -y, +y, -z, +z.
constexpr vec3 kFaceNormals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0},
                                  {0, 1, 0},  {0, 0, -1}, {0, 0, 1}};

constexpr float kNoDepth = 10000000000.0f;

vec3 shallowestActiveFace(const bool (&active)[6], const float (&depth)[6]) {
    int best = 0;
    float bestDepth = kNoDepth;
    for (int i = 0; i < 6; ++i) {
        if (active[i] && depth[i] < bestDepth) {  // strict: ties keep the earlier face
            best = i;
            bestDepth = depth[i];
        }
    }
    return kFaceNormals[best];
}

}  // namespace

bool Line_AABB_1d(float start, float dir, float min, float max, float& enter, float& exit) {
    if (std::fabs(static_cast<double>(dir)) < 1.0e-8) {
        return start >= min && start <= max;
    }
    const float inv = 1.0f / dir;
    float t0 = (min - start) * inv;
    float t1 = (max - start) * inv;
    if (t0 > t1) {
        const float t = t0;
        t0 = t1;
        t1 = t;
    }
    if (t0 > exit || t1 < enter) return false;
    if (t0 > enter) enter = t0;
    if (t1 < exit) exit = t1;
    return true;
}

bool Line_AABB(vec3 start, vec3 end, vec3 boxMin, vec3 boxMax, vec3& hit) {
    float enter = 0.0f;
    float exit = 1.0f;
    const vec3 d = end - start;
    if (!Line_AABB_1d(start.x, d.x, boxMin.x, boxMax.x, enter, exit)) return false;
    if (!Line_AABB_1d(start.y, d.y, boxMin.y, boxMax.y, enter, exit)) return false;
    if (!Line_AABB_1d(start.z, d.z, boxMin.z, boxMax.z, enter, exit)) return false;
    hit = start + d * enter;
    return true;
}

bool pointIsInSinglePlane(vec3 point, vec3 planePoint, vec3 normal) {
    return (point - planePoint).dot(normal) >= 0.0f;
}

bool intersectsLineAABB(vec3 start, vec3 end, Box box, vec3& outPoint, vec3& outNormal) {
    const vec3 planePoints[6] = {{box.min.x, 0, 0}, {box.max.x, 0, 0}, {0, box.min.y, 0},
                                 {0, box.max.y, 0}, {0, 0, box.min.z}, {0, 0, box.max.z}};
    for (int i = 0; i < 6; ++i) {
        const vec3& plane = planePoints[i];
        const vec3& normal = kFaceNormals[i];
        const bool startOutside = pointIsInSinglePlane(start, plane, normal);
        const bool endOutside = pointIsInSinglePlane(end, plane, normal);
        if (startOutside == endOutside) continue;
        const float t = (plane - start).dot(normal) / (end - start).dot(normal);
        const vec3 crossing = lerp(start, end, t);
        if (startOutside) {
            start = crossing;
            outNormal = normal;
        } else {
            end = crossing;
        }
    }
    outPoint = start;
    return intersects(box, start);
}

float distanceVec3(vec3 a, vec3 b) {
    const vec3 d = a - b;
    return static_cast<float>(std::sqrt(static_cast<double>((d.x * d.x + d.y * d.y) + d.z * d.z)));
}

vec3 normalOfAABBCollision(Box a, Box b) {
    const float depth[6] = {a.max.x - b.min.x, b.max.x - a.min.x, a.max.y - b.min.y,
                            b.max.y - a.min.y, a.max.z - b.min.z, b.max.z - a.min.z};
    return shallowestActiveFace(b.activeFaces, depth);
}

vec3 normalOfAABBCollision(Box box, vec3 p) {
    const float depth[6] = {p.x - box.min.x, box.max.x - p.x, p.y - box.min.y,
                            box.max.y - p.y, p.z - box.min.z, box.max.z - p.z};
    return shallowestActiveFace(box.activeFaces, depth);
}

bool IntersectBox(vec3 origin, vec3 dir, vec3 boxMin, vec3 boxMax, vec3& out) {
    const vec3 t1 = (boxMax - origin) / dir;
    const vec3 t2 = (boxMin - origin) / dir;
    const bool t2Longer = t2.length() > t1.length();
    const vec3 nearVec = t2Longer ? t1 : t2;
    const vec3 farVec = t2Longer ? t2 : t1;
    float tFar = farVec.x < farVec.y ? farVec.x : farVec.y;
    tFar = tFar < farVec.z ? tFar : farVec.z;
    float tNear = nearVec.x > nearVec.y ? nearVec.x : nearVec.y;
    tNear = tNear > nearVec.z ? tNear : nearVec.z;
    out = origin + dir * tFar;
    return tFar >= tNear;
}
