#pragma once

#include <cstdint>

#include "core/Messages.h"
#include "math/Box.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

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

// Spawn rows are drawn uniformly from one generator, seeded once by the server at
// start; tests seed it to make spawning reproducible.
void seedSpawnGenerator(uint32_t seed);
int drawSpawnRow();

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

    Player();
    // Stamps lastMessageTime with the current clock.
    Player(char id, const char* name);
    // The same with the clock reading handed in.
    Player(char id, const char* name, float now);

    void spawn();
    void spawnAt(int row);
    void die(float now);
    void setMapMan(MapManager* map);

    void connectedMessageReceived();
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
