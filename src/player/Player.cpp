#include "player/Player.h"

#include <iostream>

#include "world/MapManager.h"

namespace {

// Rows 0-3 stand on the high platforms, rows 4-7 on the ground; spawn lifts both by
// kSpawnLift, so the table holds the heights as they were measured.
const Pose kSpawnTable[kSpawnRowCount] = {
    {{1010.68f, 538.201f, 133.03f}, {1010.67f, 538.15f, 134.028f},
     {0.0236078f, -0.0194449f, -0.000244947f, 0.999531f}},
    {{113.387f, 538.201f, 1036.47f}, {114.386f, 538.169f, 1036.5f},
     {0.00980021f, 0.68764f, -0.00984103f, 0.725916f}},
    {{1033.1f, 538.201f, 1919.44f}, {1033.13f, 538.091f, 1918.44f},
     {-3.91328e-05f, 0.998179f, -0.0527532f, 0.0290938f}},
    {{1922.29f, 538.201f, 997.49f}, {1921.29f, 538.13f, 997.454f},
     {-0.0235345f, 0.729366f, -0.0235971f, -0.683302f}},
    {{191.587f, 154.201f, 281.457f}, {192.335f, 154.277f, 282.116f},
     {0.0364354f, -0.398095f, -0.0171409f, -0.916444f}},
    {{1771.3f, 154.201f, 251.968f}, {1770.62f, 154.384f, 252.683f},
     {0.0881591f, 0.381228f, 0.0334798f, -0.919641f}},
    {{1789.25f, 154.201f, 1788.33f}, {1788.55f, 154.4f, 1787.64f},
     {0.0407307f, 0.924549f, 0.0941632f, -0.366942f}},
    {{251.774f, 154.201f, 1809.15f}, {252.445f, 154.425f, 1808.44f},
     {-0.040981f, 0.91708f, 0.107472f, 0.381698f}},
};

constexpr float kSpawnLift = 120.0f;
const vec3 kWorldUp(0.0f, 1.0f, 0.0f);

constexpr float kWalkSpeed = 6.0f;
constexpr float kStrafeSpeed = 6.0f;
constexpr float kJumpSpeed = 12.0f;
constexpr double kGravity = 0.5;
// Above any speed ever set, so gravity acts every tick.
constexpr float kGravityCutoff = 13.0f;

constexpr float kRespawnDelayMs = 4000.0f;
// The level's floor is at y 0; a player this far below it fell through a hole, with
// nothing left to land on, and dies as a soaked player does.
constexpr float kFallenOutY = -1000.0f;

// A view whose direction has x and z both inside this square is refused: it keeps the
// view from passing straight up or down.
constexpr double kVerticalLimit = 0.1;

void setPose(Player& p, const Pose& pose) {
    p.position = pose.position;
    p.look = pose.look;
    p.rotation = pose.rotation;
}

// Shared by spawn and die: fresh view axes, speeds, body, and no input held.
void resetMotion(Player& p) {
    p.updateDirAndStrafe();
    p.walkSpeed = kWalkSpeed;
    p.strafeSpeed = kStrafeSpeed;
    p.verticalSpeed = 0.0f;
    p.airborne = false;
    p.body = Box(p.position, kBodySize);
    p.forwardAxis = 0.0f;
    p.strafeAxis = 0.0f;
    for (bool& key : p.keys) key = false;
}

bool insideVerticalLimit(vec3 d) {
    const double x = d.x;
    const double z = d.z;
    return -kVerticalLimit < x && x < kVerticalLimit && -kVerticalLimit < z && z < kVerticalLimit;
}

// Walking and strafing keep to the horizontal plane, whatever the view's pitch.
vec3 levelStep(vec3 along, float distance) {
    vec3 d = along * distance;
    d.y = 0.0f;
    return d;
}

}  // namespace

uint64_t SpawnDraws::next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The top bits by multiplication: uniform over the rows to within 2^-61.
int SpawnDraws::nextRow() {
    return static_cast<int>((next() >> 32) * kSpawnRowCount >> 32);
}

Player::Player() : Player('0', "NO_NAME") {}

Player::Player(char id, const char* name) : Player(id, name, 0.0f) {}

Player::Player(char id, const char* name, float now, SpawnDraws draws)
    : id(id),
      lastMessageTime(now),
      keys{},
      body(),
      playerUpdate(),
      mapMan(nullptr),
      position(),
      look(),
      up(),
      direction(),
      strafeDirection(),
      rotation(),
      walkSpeed(0.0f),
      strafeSpeed(0.0f),
      verticalSpeed(0.0f),
      forwardAxis(0.0f),
      strafeAxis(0.0f),
      velocity(),
      airborne(false),
      dead(false),
      deathTime(0.0f),
      client(),
      spawnDraws(draws) {
    int n = 0;
    if (name != nullptr) {
        for (; n < kNameLength && name[n] != '\0'; ++n) playerUpdate.name[n] = name[n];
    }
    playerUpdate.name[n] = '\0';
    spawn();
}

void Player::spawn() { spawnAt(spawnDraws.nextRow()); }

void Player::spawnAt(int row) {
    // Rows outside the table wrap into it rather than read past it.
    row = ((row % kSpawnRowCount) + kSpawnRowCount) % kSpawnRowCount;
    setPose(*this, kSpawnTable[row]);
    position.y += kSpawnLift;
    look.y += kSpawnLift;
    up = kWorldUp;
    resetMotion(*this);
}

void Player::die(float now) {
    dead = true;
    deathTime = now;
    setPose(*this, kDeathCamera);
    resetMotion(*this);
}

void Player::setMapMan(MapManager* map) { mapMan = map; }

void Player::connectedMessageReceived(float now) { lastMessageTime = now; }

bool Player::lostConnection(float now) const { return now - lastMessageTime > kConnectionTimeoutMs; }

PlayerUpdate Player::getPlayerUpdate() {
    playerUpdate.rotation = rotation;
    playerUpdate.position = position;
    playerUpdate.direction = direction;
    playerUpdate.shooting = isShooting() ? 1 : 0;
    playerUpdate.id = id;
    return playerUpdate;
}

char Player::getPlayerID() const { return id; }
const char* Player::getName() const { return playerUpdate.name; }
bool Player::alive() const { return !dead; }
bool Player::isShooting() const { return keys[KEY_SHOOT]; }
Box Player::getBox() const { return body; }
void Player::incPoints() { ++playerUpdate.points; }
void Player::decPoints() { --playerUpdate.points; }
vec3 Player::getPosition() const { return position; }
vec3 Player::getDirection() const { return direction; }
vec3 Player::getStrafe() const { return strafeDirection; }
vec3 Player::getUp() const { return up; }
quat Player::getRotation() const { return rotation; }
void Player::setRotation(quat q) { rotation = q; }

void Player::toConsole() const {
    std::cout << "Player Infomation\n";
    std::cout << "vec3 pos = " << position << std::endl;
    std::cout << "vec3 look = " << look << std::endl;
    std::cout << "vec3 up = " << up << std::endl;
    std::cout << "quat4 q = ";
    rotation.display();
    std::cout << std::endl;
}

void Player::setKey(int key, bool down) {
    if (key < 0 || key >= kKeyCount) return;
    keys[key] = down;
}

void Player::rotateView(int dx, int dy) {
    // Negating the widened dx keeps the most negative count defined.
    const float pitch = static_cast<float>(static_cast<double>(dy) / kMouseCountsPerRadian);
    const float yaw = static_cast<float>(-static_cast<double>(dx) / kMouseCountsPerRadian);
    updateDirAndStrafe();
    rotateViewAround(pitch, strafeDirection, false);
    // strafeDirection stays the axis of the heading before the yaw until the next event.
    rotateViewAround(yaw, up, false);
}

void Player::rotateViewAround(float angle, vec3 axis, bool postMultiply) {
    quat q;
    q.fromAxisAngle(axis, angle);
    const vec3 d = q * direction;
    if (insideVerticalLimit(d)) return;
    direction = d;
    look = position + direction;
    rotation = postMultiply ? rotation * q : q * rotation;
}

void Player::updateDirAndStrafe() {
    direction = look - position;
    direction.normalize();
    strafeDirection = up.cross(direction);
    strafeDirection.normalize();
}

void Player::update(float now) {
    if (dead) {
        if (now - deathTime >= kRespawnDelayMs) {
            dead = false;
            spawn();
        }
        return;
    }

    forwardAxis = 0.0f;
    strafeAxis = 0.0f;
    if (keys[KEY_STRAFE_MINUS]) strafeAxis -= 1.0f;
    if (keys[KEY_STRAFE_PLUS]) strafeAxis += 1.0f;
    if (keys[KEY_BACKWARD]) forwardAxis -= 1.0f;
    if (keys[KEY_FORWARD]) forwardAxis += 1.0f;

    // A jump pressed in the air stays pending until the player stands again.
    if (keys[KEY_JUMP] && !airborne) {
        jump();
        keys[KEY_JUMP] = false;
    }

    if (verticalSpeed <= kGravityCutoff) {
        verticalSpeed = static_cast<float>(static_cast<double>(verticalSpeed) - kGravity);
    }

    velocity = vec3(0.0f, verticalSpeed, 0.0f);
    if (forwardAxis != 0.0f) {
        const vec3 t = direction * (walkSpeed * forwardAxis);
        velocity += vec3(t.x, 0.0f, t.z);
    }
    if (strafeAxis != 0.0f) {
        const vec3 t = strafeDirection * (strafeSpeed * strafeAxis);
        velocity += vec3(t.x, 0.0f, t.z);
    }

    // Each axis is tried on its own, y then x then z, and a blocked step is undone whole:
    // that order is what lets a player slide along a wall.
    const vec3 vertical(0.0f, velocity.y, 0.0f);
    moveAll(vertical, 1.0f);
    if (mapMan->collides(body)) {
        moveAll(vertical, -1.0f);
        airborne = false;  // a ceiling counts as standing too
        verticalSpeed = 0.0f;
    } else {
        airborne = true;
    }
    if (position.y < kFallenOutY) {
        die(now);
        return;
    }

    if (forwardAxis == 0.0f && strafeAxis == 0.0f) return;

    const vec3 sideX(velocity.x, 0.0f, 0.0f);
    moveAll(sideX, 1.0f);
    if (mapMan->collides(body)) moveAll(sideX, -1.0f);

    const vec3 sideZ(0.0f, 0.0f, velocity.z);
    moveAll(sideZ, 1.0f);
    if (mapMan->collides(body)) moveAll(sideZ, -1.0f);
}

void Player::jump() {
    airborne = true;
    verticalSpeed = kJumpSpeed;
}

void Player::moveAll(vec3 v, float scale) {
    const vec3 d = v * scale;
    position += d;
    look += d;
    body.move(d, 1.0f);
}

void Player::move(float amount) {
    moveAll(levelStep(direction, amount * walkSpeed), 1.0f);
}

void Player::strafe(float amount) {
    moveAll(levelStep(strafeDirection, amount * strafeSpeed), 1.0f);
}

vec3 Player::shoot(const MapManager* map) const {
    return map->pointOfIntersection(position, direction);
}
