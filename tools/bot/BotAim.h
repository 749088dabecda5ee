#pragma once

#include <cstdint>
#include <string>

#include "core/Messages.h"
#include "math/Vector.h"
#include "player/Player.h"

// Aiming by the server's own rules: the bot runs its reported view through a Player
// of its own and Player::rotateView, so the mouse deltas it sends land where the
// server will turn the view.
namespace bot {

struct MouseDelta {
    int32_t dx = 0;
    int32_t dy = 0;
};

// Where a dead player's body is parked, outside the level.
constexpr vec3 kDeathCamera = ::kDeathCamera.position;

// A Player whose view is the one the server reported, its look-at point one unit ahead.
Player viewReplica(const PlayerUpdate& self);
// The view direction the server reaches from this view after one mouse event.
vec3 predictDirection(const Player& replica, MouseDelta delta);
// The mouse event that turns the view closest to target.
MouseDelta aimAt(const PlayerUpdate& self, vec3 target);

// In radians; 0 for a zero vector.
double angleBetween(vec3 a, vec3 b);
// The widest miss that still meets a body at that distance, with a margin for the
// target moving while the shot is on its way.
double aimTolerance(double distance);

bool atDeathCamera(vec3 position);
// Slot of the player with that identifier, or -1.
int findSlot(const UpdateMessage& world, char id);
// Slot of the one player with that name (as the server keeps it), or -1 when no player
// or several have it.
int onlySlotNamed(const UpdateMessage& world, const std::string& name);
// Slot of the closest other player who is alive, or -1.
int nearestOpponent(const UpdateMessage& world, char self);

}  // namespace bot
