#pragma once

#include "math/Box.h"
#include "math/Vector.h"
#include "player/Player.h"
#include "support/Levels.h"

// Puts a player at a chosen point with a chosen view, standing still.
inline void placePlayer(Player& p, vec3 position, vec3 direction) {
    p.position = position;
    p.look = position + direction;
    p.body = Box(position, vec3(50.0f, 150.0f, 50.0f));
    p.updateDirAndStrafe();
    p.verticalSpeed = 0.0f;
    p.airborne = false;
}

inline float horizontalDistance(vec3 a, vec3 b) {
    const vec3 d = b - a;
    return vec3(d.x, 0.0f, d.z).length();
}
