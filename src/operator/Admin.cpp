#include "operator/Admin.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <system_error>
#include <thread>
#include <utility>

#include "shell/Console.h"
#include "game/Game.h"
#include "core/NetworkInfo.h"

namespace {

constexpr const char* kCommands = "commands: status, kick ID, say TEXT, quit";
constexpr size_t kTextMax = kTalkTextSize - 1;
// Reading a terminal from the background fails; after `fg` it works again.
constexpr unsigned kBackgroundRetryUs = 500000;
// A terminal that hung up reads as ended at once, again and again; this bounds the spin.
constexpr unsigned kEndOfInputRetryUs = 100000;

// Splits "kick 2" into "kick" and "2"; the rest keeps its inner blanks.
void splitCommand(const std::string& line, std::string& word, std::string& rest) {
    const char* const blanks = " \t\r";
    const size_t start = line.find_first_not_of(blanks);
    if (start == std::string::npos) return;
    const size_t end = line.find_first_of(blanks, start);
    word = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) return;
    const size_t restStart = line.find_first_not_of(blanks, end);
    if (restStart == std::string::npos) return;
    const size_t restEnd = line.find_last_not_of(blanks);
    rest = line.substr(restStart, restEnd + 1 - restStart);
}

std::string statusLine(const PlayerStatus& player) {
    return std::string("player ") + player.id + " (" + escapeForConsole(player.name.c_str()) +
           ") at " + addressText(player.client.addr) + ": score " +
           std::to_string(player.points) + ", " + (player.alive ? "alive" : "dead") +
           ", last datagram " + std::to_string(player.msSinceLastDatagram) + " ms ago";
}

std::string removalLine(const RemovedPlayer& removed, int64_t nowMs) {
    return std::string("left: player ") + removed.id + " (" + removed.name + ") at " +
           removed.address + ", " + removalReason(removed.reason) + ", " +
           std::to_string((nowMs - removed.atMs) / 1000) + " s ago";
}

void status(const Game& game, int64_t nowMs, const HealthCounts& totals, AdminAnswer& answer) {
    answer.lines.push_back("status: " + std::to_string(game.players.size()) + " of " +
                           std::to_string(kMaxPlayers) + " players");
    for (const PlayerStatus& player : game.status(nowMs)) {
        answer.lines.push_back(statusLine(player));
    }
    for (const RemovedPlayer& removed : game.recentRemovals) {
        answer.lines.push_back(removalLine(removed, nowMs));
    }
    answer.lines.push_back("since the start: " + describeCounts(totals));
}

void kick(Game& game, const AdminShell& shell, const std::string& id, AdminAnswer& answer) {
    const Player* player = id.size() == 1 ? game.playerByID(id[0]) : nullptr;
    if (player == nullptr) {
        const std::string named = id.empty() ? "given" : "'" + escapeForConsole(id.c_str()) + "'";
        answer.lines.push_back("kick: no player " + named + "; status lists them");
        return;
    }
    answer.lines.push_back("kicked " + playerLabel(*player));
    shell.kick(id[0]);
}

void say(const AdminShell& shell, const std::string& text, int64_t nowMs, AdminAnswer& answer) {
    if (text.empty()) {
        answer.lines.push_back("say: nothing to say");
        return;
    }
    if (shell.sayLines != nullptr) {
        LeakyBucket& bucket = *shell.sayLines;
        bucket.refill(nowMs);
        if (!bucket.hasToken()) {
            if (shell.sayLinesWithheld != nullptr) ++*shell.sayLinesWithheld;
            answer.lines.push_back("say: not sent, more than " +
                                   std::to_string(bucket.rate.perSecond) + " lines a second (" +
                                   std::to_string(bucket.rate.burst) + " at once); say it again later");
            return;
        }
        bucket.takeToken();
    }
    const std::string sent = text.substr(0, kTextMax);
    shell.announce(sent);
    answer.lines.push_back(sent.size() < text.size()
                               ? "said, cut to " + std::to_string(kTextMax) +
                                     " characters: " + escapeForConsole(sent.c_str())
                               : "said: " + escapeForConsole(sent.c_str()));
}

void readLines(AdminInput* input) {
    AdminLines lines;
    bool toldOfEnd = false;
    char buffer[512];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EIO) {
            usleep(kBackgroundRetryUs);
            continue;
        }
        // Ctrl-D on a terminal ends only what was typed so far: the console reads on, so
        // quit stays possible. A pipe or file that ends is done for good.
        if (n == 0 && isatty(STDIN_FILENO) == 1) {
            if (!toldOfEnd) printLine("console: end of input ignored on a terminal; quit stops the server");
            toldOfEnd = true;
            usleep(kEndOfInputRetryUs);
            continue;
        }
        if (n <= 0) return;
        lines.feed(buffer, static_cast<size_t>(n), [input](std::string line) { input->push(std::move(line)); });
    }
}

}  // namespace

void AdminInput::push(std::string line) {
    std::unique_lock<std::mutex> guard(lock);
    room.wait(guard, [this] { return lines.size() < kMaxWaitingAdminLines; });
    lines.push_back(std::move(line));
}

std::vector<std::string> AdminInput::take(size_t most) {
    std::vector<std::string> taken;
    {
        std::lock_guard<std::mutex> guard(lock);
        while (taken.size() < most && !lines.empty()) {
            taken.push_back(std::move(lines.front()));
            lines.pop_front();
        }
    }
    if (!taken.empty()) room.notify_one();
    return taken;
}

void startAdminConsole(AdminInput& input) {
    if (fcntl(STDIN_FILENO, F_GETFD) < 0) return;
    // std::thread reports a failure to start only by throwing; the server runs on
    // without its console then.
    try {
        std::thread(readLines, &input).detach();
    } catch (const std::system_error&) {
    }
}

AdminAnswer runAdminCommand(Game& game, const AdminShell& shell, const std::string& line,
                            int64_t nowMs, const HealthCounts& totals) {
    AdminAnswer answer;
    if (line.find('\0') != std::string::npos) {
        answer.lines.push_back(std::string("line refused: it holds a NUL byte (\\x00); ") +
                               kCommands);
        return answer;
    }
    if (line.size() > kMaxAdminLine) {
        answer.lines.push_back("line too long (more than " + std::to_string(kMaxAdminLine) +
                               " characters); " + kCommands);
        return answer;
    }
    std::string word;
    std::string rest;
    splitCommand(line, word, rest);
    if (word.empty()) return answer;
    if (word == "status" && rest.empty()) {
        status(game, nowMs, totals, answer);
    } else if (word == "kick") {
        kick(game, shell, rest, answer);
    } else if (word == "say") {
        say(shell, rest, nowMs, answer);
    } else if (word == "quit" && rest.empty()) {
        answer.quit = true;
    } else {
        answer.lines.push_back("unknown command '" + escapeForConsole(line.c_str()) + "'; " +
                               kCommands);
    }
    return answer;
}
