#include "bot/BotAim.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace bot {

namespace {

// Half the body's width is 25; aim inside it.
constexpr double kAimRadius = 15.0;
constexpr float kDeathCameraReach = 1.0f;
// The server refuses a view within 0.1 of vertical in x and z; at 80 degrees the view
// stays outside that square whatever its heading.
constexpr double kSteepestAim = 80.0 * std::numbers::pi / 180.0;

vec3 unit(vec3 v) {
    v.normalize();
    return v;
}

double heading(vec3 d) { return std::atan2(static_cast<double>(d.x), static_cast<double>(d.z)); }

double elevation(vec3 d) {
    const double y = static_cast<double>(unit(d).y);
    return std::asin(y < -1.0 ? -1.0 : (y > 1.0 ? 1.0 : y));
}

// Into [-pi, pi], so the view turns the short way round.
double wrapAngle(double a) {
    while (a > std::numbers::pi) a -= 2.0 * std::numbers::pi;
    while (a < -std::numbers::pi) a += 2.0 * std::numbers::pi;
    return a;
}

}  // namespace

Player viewReplica(const PlayerUpdate& self) {
    Player p;
    p.position = self.position;
    p.direction = self.direction;
    p.look = self.position + self.direction;
    p.up = vec3(0.0f, 1.0f, 0.0f);
    p.rotation = self.rotation;
    p.updateDirAndStrafe();
    return p;
}

vec3 predictDirection(const Player& replica, MouseDelta delta) {
    Player p = replica;
    p.rotateView(delta.dx, delta.dy);
    return p.direction;
}

MouseDelta aimAt(const PlayerUpdate& self, vec3 target) {
    const vec3 want = target - self.position;
    if (want.length() == 0.0f) return {};
    const vec3 d = self.direction;
    // A positive dx turns the heading down, a positive dy the elevation.
    const double yaw = wrapAngle(heading(d) - heading(want));
    double wanted = elevation(want);
    if (wanted > kSteepestAim) wanted = kSteepestAim;
    if (wanted < -kSteepestAim) wanted = -kSteepestAim;
    const double pitch = elevation(d) - wanted;
    const MouseDelta guess{static_cast<int32_t>(std::lround(yaw * kMouseCountsPerRadian)),
                           static_cast<int32_t>(std::lround(pitch * kMouseCountsPerRadian))};

    // The rounding and the vertical limit are the server's; let its rules pick the count.
    const Player replica = viewReplica(self);
    MouseDelta best = guess;
    double bestMiss = angleBetween(predictDirection(replica, guess), want);
    for (int ix = -1; ix <= 1; ++ix) {
        for (int iy = -1; iy <= 1; ++iy) {
            const MouseDelta candidate{guess.dx + ix, guess.dy + iy};
            const double miss = angleBetween(predictDirection(replica, candidate), want);
            if (miss < bestMiss) {
                best = candidate;
                bestMiss = miss;
            }
        }
    }
    return best;
}

double angleBetween(vec3 a, vec3 b) {
    const double la = static_cast<double>(a.length());
    const double lb = static_cast<double>(b.length());
    if (la == 0.0 || lb == 0.0) return 0.0;
    const double dot = (static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y +
                        static_cast<double>(a.z) * b.z) /
                       (la * lb);
    return std::acos(dot < -1.0 ? -1.0 : (dot > 1.0 ? 1.0 : dot));
}

double aimTolerance(double distance) { return std::atan2(kAimRadius, distance); }

bool atDeathCamera(vec3 position) { return (position - kDeathCamera).length() < kDeathCameraReach; }

int findSlot(const UpdateMessage& world, char id) {
    if (id == 0) return -1;
    for (int i = 0; i < kMaxPlayers; ++i) {
        if (world.updates[i].id == id) return i;
    }
    return -1;
}

int onlySlotNamed(const UpdateMessage& world, const std::string& name) {
    int found = -1;
    for (int i = 0; i < kMaxPlayers; ++i) {
        const PlayerUpdate& p = world.updates[i];
        if (p.id == 0 || name.size() >= sizeof(p.name)) continue;
        if (std::string(p.name, strnlen(p.name, sizeof(p.name))) != name) continue;
        if (found >= 0) return -1;
        found = i;
    }
    return found;
}

int nearestOpponent(const UpdateMessage& world, char self) {
    const int own = findSlot(world, self);
    if (own < 0) return -1;
    const vec3 from = world.updates[own].position;
    int best = -1;
    float bestDistance = 0.0f;
    for (int i = 0; i < kMaxPlayers; ++i) {
        const PlayerUpdate& other = world.updates[i];
        if (i == own || other.id == 0 || atDeathCamera(other.position)) continue;
        const float distance = (other.position - from).length();
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace bot
