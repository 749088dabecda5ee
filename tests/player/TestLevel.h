#pragma once

#include <functional>
#include <sstream>
#include <string>

#include "math/Box.h"
#include "math/Vector.h"
#include "player/Player.h"

// Level text in the mapdata layout: columns, rows, depth, then one "type param" pair per
// cell, column slowest and depth fastest. Every line ends in a blank so numbers never fuse.
inline std::string levelText(int columns, int rows, int depth,
                             const std::function<bool(int, int, int)>& solid) {
    std::ostringstream out;
    out << columns << ' ' << rows << ' ' << depth << " \n";
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            for (int k = 0; k < depth; ++k) out << (solid(i, j, k) ? 1 : 0) << " 0 ";
        }
        out << '\n';
    }
    return out.str();
}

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
