#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "bot/BotAim.h"
#include "bot/BotOptions.h"
#include "bot/BotWire.h"
#include "core/Messages.h"
#include "player/Player.h"

// One player of the bot: joining, keeping alive, playing its mode, and the figures of
// its status line. It never touches a socket or the clock: datagrams and clock
// readings (microseconds of a monotonic clock) come in, datagrams and lines go out.
namespace bot {

using Micros = int64_t;

constexpr Micros kMillisecond = 1000;
constexpr Micros kSecond = 1000 * kMillisecond;

// A join request that brought no identifier is sent again after kJoinRetry, each wait
// twice the one before up to kJoinRetryMost: the request, its answer or the world
// state may each have been lost. With no identifier for kJoinGiveUp the server is gone.
constexpr Micros kJoinRetry = 1 * kSecond;
constexpr Micros kJoinRetryMost = 8 * kSecond;
constexpr Micros kJoinGiveUp = 30 * kSecond;
// No world state for longer than the server lets a player be silent: the server has
// dropped this player (or soon will), so it joins again.
constexpr Micros kDroppedAfter = static_cast<Micros>(kConnectionTimeoutMs) * kMillisecond;
// The server drops a player silent for 5 s; twice a second leaves room for losses.
constexpr Micros kKeepAlivePeriod = 500 * kMillisecond;
// Held keys are sent again this often: a lost key event or a respawn releases them.
constexpr Micros kKeyRefreshPeriod = 1 * kSecond;
// A datagram whose receipt has not come back by then counts as lost. Receipts carry
// nothing to match them by, so they pair with datagrams in order, and a lost one skews
// the round trip until its datagram ages out.
constexpr Micros kReceiptGiveUp = 1 * kSecond;
// A mouse event counts as applied after this many updates following its receipt (the
// tick that was running when it arrived may still report the old view).
constexpr int kMouseSettleUpdates = 2;
constexpr Micros kMouseGiveUp = 500 * kMillisecond;
// A settled view further than this from the prediction means the rules disagree.
constexpr double kPredictionTolerance = 0.01;
// A hunter stops walking this close to its target.
constexpr float kCloseEnough = 120.0f;
// ... and walks only when facing it within this angle.
constexpr double kWalkCone = 0.5;

struct Outgoing {
    int bot;
    Datagram datagram;
};

// What one call asks of the program. Heard lines (chat and announcements) are kept
// apart so that a fleet of bots prints each line once.
struct Output {
    std::vector<Outgoing> sends;
    std::vector<std::string> lines;
    std::vector<std::string> heard;
    std::vector<std::string> errors;  // why a run ends badly, for standard error
};

enum class BotState { Idle, Joining, Playing, Refused, Kicked, Lost, Left };

struct Bot {
    enum class Sent { Join, Mouse, Other };
    struct Unreceipted {
        Micros sentAt;
        Sent what;
    };

    int index;
    std::string name;  // as the server stores it
    Mode mode;
    std::string sayText;  // sent once after the first join when not empty
    BotState state = BotState::Idle;
    char id = 0;
    std::string failure;  // why the bot is Lost

    Micros joinStartedAt = 0;
    Micros joinSentAt = 0;
    Micros joinRetryWait = kJoinRetry;  // before the next join request

    UpdateMessage world;
    bool haveSelf = false;  // world holds this player
    Micros lastUpdateAt = 0;
    bool dead = false;

    int updatesSinceStatus = 0;
    Micros statusSince = 0;
    Micros rttSum = 0;
    int rttCount = 0;
    std::deque<Unreceipted> unreceipted;
    int unexpectedDatagrams = 0;

    bool keysWanted[kKeyCount] = {};
    bool keysHeld[kKeyCount] = {};  // as far as the server knows
    Micros keysRefreshedAt = 0;
    Micros keepAliveAt = 0;

    bool mouseOutstanding = false;
    bool mouseReceipted = false;
    int updatesSinceMouseReceipt = 0;
    Micros mouseSentAt = 0;
    vec3 predicted;
    double worstPredictionMiss = 0.0;
    int targetSlot = -1;

    std::mt19937 rng;
    Micros wanderChangeAt = 0;
    int wanderTurnPerUpdate = 0;
    int wanderTurnUpdatesLeft = 0;

    Bot(int index, std::string name, Mode mode, uint32_t seed);

    void start(Micros now, Output& out);
    void receive(const char* bytes, int size, Micros now, Output& out);
    // Timers: join retries, keep-alives, key refreshes, being dropped, wandering.
    void step(Micros now, Output& out);
    void leave(Micros now, Output& out);
    // The line of the last second; starts the next second's counts.
    std::string statusLine(Micros now);

    bool joined() const { return state == BotState::Playing; }
    int score() const;

  private:
    void send(const Datagram& d, Sent what, Micros now, Output& out);
    void beginJoin(Micros now, Output& out);
    void sendJoin(Micros now, Output& out);
    void onReceipt(Micros now);
    void onIdAssignment(char assigned, Micros now, Output& out);
    void becomePlayer(char assigned, Micros now, Output& out, const char* how);
    void rejoin(Micros now, Output& out);
    void onTalk(const TalkMessage& talk, Output& out);
    void onUpdate(const UpdateMessage& update, Micros now, Output& out);
    void settleMouse(const PlayerUpdate& self, Output& out);
    void hunt(const PlayerUpdate& self, Micros now, Output& out);
    void wanderTurn(Micros now, Output& out);
    void wanderChoose(Micros now, Output& out);
    void syncKeys(Micros now, Output& out);
    void releaseAllKeys();
    std::string speakerName(char speaker) const;
};

}  // namespace bot
