#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "math/Quaternion.h"
#include "math/Vector.h"

// A name keeps at most this many characters; the 12th byte of the wire name is its NUL.
constexpr int kNameLength = 11;

// One player's public state, as every client receives it each tick (60 bytes on the wire).
struct PlayerUpdate {
    quat rotation;
    vec3 position;
    vec3 direction;
    char name[kNameLength + 1];
    int32_t points;
    char shooting;
    char id;  // 0 marks an empty slot
    char padding[2];

    PlayerUpdate() : name{}, points(0), shooting(0), id(0), padding{} {}
};

static_assert(std::is_trivially_copyable_v<PlayerUpdate>);
static_assert(sizeof(PlayerUpdate) == 60);
static_assert(offsetof(PlayerUpdate, rotation) == 0);
static_assert(offsetof(PlayerUpdate, position) == 16);
static_assert(offsetof(PlayerUpdate, direction) == 28);
static_assert(offsetof(PlayerUpdate, name) == 40);
static_assert(offsetof(PlayerUpdate, points) == 52);
static_assert(offsetof(PlayerUpdate, shooting) == 56);
static_assert(offsetof(PlayerUpdate, id) == 57);
static_assert(offsetof(PlayerUpdate, padding) == 58);
