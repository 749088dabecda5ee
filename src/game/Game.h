#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/FloodLimit.h"
#include "game/HealthCounts.h"
#include "core/Messages.h"
#include "game/Wire.h"
#include "player/Player.h"
#include "world/MapManager.h"

// One datagram the game sends, and where to.
struct Outgoing {
    Client to;
    wire::Datagram datagram;
};

// Why a player left the table, as the operator is told it.
enum class Removal : uint8_t { leaveRequest, timedOut, kicked, answeredAsAServer };
constexpr size_t kRemovalReasons = 4;
const char* removalReason(Removal reason);

// A join, a departure, a soak or a chat line, as whoever tells the story of a match needs
// it: the console lines carry names, which need not be unique, and the world state no
// longer shows where a target stood once it is dead.
struct GameEvent {
    enum class Kind : uint8_t { join, leave, soak, chat };
    Kind kind = Kind::join;
    char id = 0;                      // who joined or left; the shooter; chat: the speaker
                                      // (kServerSpeaker for the operator's say)
    char target = 0;                  // soak: who was soaked
    Removal reason = Removal::leaveRequest;  // leave: why
    char name[kNameLength + 1] = {};  // join: the name kept
    char text[kTalkTextSize + 1] = {};  // chat: the line as relayed
    vec3 position;                    // soak: where the shooter stood
    vec3 targetPosition;              // soak: where the target stood
};

// What one call into the game produces: the datagrams in the order they are to be sent,
// the console lines in the order they are to be printed, what happened to the players,
// and the game's own counters (totals since its start). The shell sends and prints it;
// tests and the replay read it.
struct Outbox {
    std::vector<Outgoing> datagrams;
    std::vector<std::string> lines;
    std::vector<GameEvent> events;
    std::vector<std::string> notes;  // for standard error: where players came from, why they left
    HealthCounts counts;

    // Keeps the capacity, so a running server stops allocating once it has seen a busy tick.
    void clear();
};

// "player 2 (NAME)", the name escaped, as the operator's lines name a player.
std::string playerLabel(const Player& player);

// A player who left, as the console's status remembers it.
struct RemovedPlayer {
    char id = 0;
    std::string name;  // escaped for the console
    std::string address;
    Removal reason = Removal::leaveRequest;
    int64_t atMs = 0;
};

// The status command shows this many of the latest removals.
constexpr size_t kRemembersRemovals = 4;

// What the operator sees of one player.
struct PlayerStatus {
    char id = 0;
    std::string name;
    Client client;
    int32_t points = 0;
    bool alive = false;
    int64_t msSinceLastDatagram = 0;
};

// The game as a computation: the player table, the dispatcher and the tick's phases. A
// clock reading and datagrams go in, an Outbox comes out; it holds no socket, prints
// nothing and reads no clock, so a recorded tick replays to the same outbox from the same
// state. Each entry point starts a fresh outbox.
struct Game {
    // The creator's seeds, kept so that a journal can make the same game again.
    uint64_t spawnSeed;
    uint64_t floodSeed;
    std::vector<Player> players;  // in join order; a player's index is its update slot
    MapManager mapMan;
    SpawnDraws spawns;  // seeds each joining player's own spawn draws
    // What anyone can make the game send or print by asking to join a full game.
    FloodLimit fullNoticeLimit;
    FloodLimit refusalLineLimit;
    // Joins from one address (all its ports), and the join and leave announcements (the
    // console line, the note and the broadcast) by the address of the player announced.
    FloodLimit joinLimit;
    FloodLimit announcementLimit;
    // By identifier: joined while the announcements were held back. Such a join is said
    // as soon as the limit allows, if the player is still there; a player who leaves
    // before that was never heard of, so its leave is not said either.
    std::array<bool, kMaxPlayers> joinUnannounced{};
    uint64_t announcementsWithheld = 0;
    // Each player's chat lines, by identifier ('1' to '4').
    std::array<LeakyBucket, kMaxPlayers> chatBuckets{};
    uint64_t chatLinesWithheld = 0;
    std::vector<RemovedPlayer> recentRemovals;  // the latest last
    Outbox outbox;

    // The creator picks the seeds: of the spawn rows, and of the flood limits' slots.
    explicit Game(uint64_t spawnSeed = 0, uint64_t floodSeed = 0);
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // One tick at the clock reading nowMs: dispatch, advance and time out, world state,
    // then shots. The order is the game's behaviour. `answering` are the senders that sent
    // us our own receipt since the last tick: a player at such an address is no client,
    // and is dropped before the datagrams are handled.
    const Outbox& tick(int64_t nowMs, const Inbox& datagrams,
                       std::span<const Client> answering = {});

    // Operator entry points, between ticks.
    // Tells the player it was kicked, then removes it as a leave request would, with the
    // same line and announcement; nowMs stamps the removal for the status.
    const Outbox& kick(char id, int64_t nowMs);
    // A line from the server to every player (the console line is the caller's to choose).
    const Outbox& announce(std::string_view text);
    // Every player in table order, as seen at the clock reading nowMs.
    std::vector<PlayerStatus> status(int64_t nowMs) const;

    // The steps of a tick, callable on their own; they add to the current outbox.
    Player* playerByID(char id);
    bool playerIDExists(char id);
    char playerJoin(const GenericMessage* message, float now);
    void playerDisconnect(char id);
    // The same, telling the operator why.
    void playerDisconnect(char id, Removal reason, int64_t nowMs);
    void broadcast(const wire::Datagram& datagram);
    // The dispatcher: handles the datagrams in arrival order.
    void readMessages(const Inbox& datagrams, float now);
    // Removes every player at one of these addresses, as a leave would.
    void dropAnsweringPlayers(std::span<const Client> answering, int64_t nowMs);

private:
    void dispatch(const GenericMessage& message, float now);
    void refuseJoin(const Client& from, float now);
    // Index by identifier, as the chat buckets.
    static size_t slotOf(char id);
    // The join's line, note and broadcast, if the announcement limit allows them now.
    bool announceJoin(const Player& joined, int64_t nowMs);
    void announcePendingJoins(int64_t nowMs);
    LeakyBucket& chatBucket(char id);
    void relayChat(const Player& speaker, const TalkMessage& line, float now);
    // The line sent to everyone, as an event for those who tell the match.
    void chatEvent(char speaker, const wire::Datagram& line);
    // The player the datagram names, if it comes from that player's address.
    Player* currentPlayer(const GenericMessage& message, char id);
    void advancePlayers(float now);
    void sendWorldState();
    void resolveShots(float now);
    void soak(Player& shooter, Player& target, float now);
    void sendTo(const Client& to, const wire::Datagram& datagram);
    void print(std::string line);
    void note(std::string line);
    void countWithheld();
};
