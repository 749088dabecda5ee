#pragma once

#include "math/Vector.h"
#include "player/Player.h"

// Puts a living player at pos, looking along dir.
inline void placeAt(Player& p, vec3 pos, vec3 dir) {
    p.moveAll(pos - p.position, 1.0f);
    p.look = p.position + dir;
    p.updateDirAndStrafe();
}
