#pragma once

#include <cstdint>

#include "math/Box.h"
#include "math/Quaternion.h"
#include "math/Vector.h"
#include "net/Client.h"
#include "player/PlayerUpdate.h"

struct MapManager;

// Key codes, the index into Player::keys.
enum PlayerKey : int {
    KEY_STRAFE_MINUS = 0,
    KEY_STRAFE_PLUS = 1,
    KEY_BACKWARD = 2,
    KEY_FORWARD = 3,
    KEY_JUMP = 4,
    KEY_SHOOT = 5,
};
constexpr int kKeyCount = 6;
constexpr int kSpawnRowCount = 8;

// The body: a box this size centred on the player's position.
constexpr vec3 kBodySize(50.0f, 150.0f, 50.0f);
// The mouse turns the view by one radian per this many counts.
constexpr double kMouseCountsPerRadian = 360.0;
// A player silent for longer than this has lost its connection.
constexpr float kConnectionTimeoutMs = 5000.0f;

// A pose in the world: where a player stands, the point it looks at, its orientation.
struct Pose {
    vec3 position;
    vec3 look;
    quat rotation;
};

// Outside the level (negative x and z), looking in; the dead body is parked here too,
// away from every shot.
constexpr Pose kDeathCamera = {{-1375.2f, 797.701f, -1280.61f},
                               {-1374.52f, 797.664f, -1279.88f},
                               {-0.0758345f, 0.904769f, -0.164282f, -0.385529f}};

// Uniform draws of spawn rows, a small value that a player carries and copies with
// itself. Whoever creates the player seeds it, so spawning is reproducible (splitmix64,
// the same sequence on every platform).
struct SpawnDraws {
    uint64_t state = 0;

    SpawnDraws() = default;
    explicit SpawnDraws(uint64_t seed) : state(seed) {}
    uint64_t next();
    int nextRow();
};

// The server's authoritative record of one participant. A plain copyable value: the
// server keeps players by value and copies them when its table changes.
struct Player {
    char id;
    float lastMessageTime;
    bool keys[kKeyCount];
    Box body;
    PlayerUpdate playerUpdate;  // also the only storage of name and points
    MapManager* mapMan;         // not owned
    vec3 position;
    vec3 look;
    vec3 up;
    vec3 direction;
    vec3 strafeDirection;
    quat rotation;
    float walkSpeed;
    float strafeSpeed;
    float verticalSpeed;
    float forwardAxis;
    float strafeAxis;
    vec3 velocity;
    bool airborne;
    bool dead;
    float deathTime;
    Client client;
    SpawnDraws spawnDraws;  // the rows of this player's spawns

    // Player('0', "NO_NAME").
    Player();
    // At clock reading 0 with unseeded spawn draws: for tools that need a record.
    Player(char id, const char* name);
    // A living player at a spawn row drawn from `draws`; lastMessageTime is `now`.
    Player(char id, const char* name, float now, SpawnDraws draws = SpawnDraws());

    void spawn();
    void spawnAt(int row);
    void die(float now);
    void setMapMan(MapManager* map);

    void connectedMessageReceived(float now);
    bool lostConnection(float now) const;

    PlayerUpdate getPlayerUpdate();
    char getPlayerID() const;
    const char* getName() const;
    bool alive() const;
    bool isShooting() const;
    Box getBox() const;
    void incPoints();
    void decPoints();
    vec3 getPosition() const;
    vec3 getDirection() const;
    vec3 getStrafe() const;
    vec3 getUp() const;
    quat getRotation() const;
    void setRotation(quat q);
    void toConsole() const;

    // Controls and view.
    void setKey(int key, bool down);
    void rotateView(int dx, int dy);
    void rotateViewAround(float angle, vec3 axis, bool postMultiply);
    void updateDirAndStrafe();

    // One fixed step of the simulation; now decides a dead player's respawn and is the
    // time of death of a player who falls out of the level.
    void update(float now);
    void jump();
    void moveAll(vec3 v, float scale);
    void move(float amount);
    void strafe(float amount);
    vec3 shoot(const MapManager* map) const;
};
