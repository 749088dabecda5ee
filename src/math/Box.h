#pragma once

#include "math/Vector.h"

// An axis-aligned box: a cell of the level grid or a player's body.
// Faces are numbered -x, +x, -y, +y, -z, +z throughout the library.
struct Box {
    vec3 center;
    vec3 min;
    vec3 max;
    bool activeFaces[6] = {false, false, false, false, false, false};
    int cubeType = 0;   // level cell: 0 means empty
    int cubeParam = 0;  // level cell: carried along, never interpreted

    Box() = default;
    Box(vec3 center, vec3 size);
    Box(vec3 center, float edge);

    void move(vec3 direction, float amount);

    vec3 left() const;
    vec3 right() const;
    vec3 bottom() const;
    vec3 top() const;
    vec3 near() const;
    vec3 far() const;
};
