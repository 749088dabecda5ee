#include "bot/Fleet.h"

#include <cmath>

#include "bot/BotText.h"

namespace bot {

Fleet::Fleet(const Options& opts, uint32_t seed)
    : options(opts), server(opts.host + ":" + std::to_string(opts.port)) {
    const std::vector<std::string> names = botNames(options.name, options.bots);
    for (int i = 0; i < options.bots; ++i) {
        bots.emplace_back(i, names[static_cast<size_t>(i)], options.mode,
                          seed + static_cast<uint32_t>(i));
    }
    // One line of chat from the fleet, not one per bot.
    if (options.say) bots.front().sayText = options.sayText;
}

void Fleet::start(Micros now, Output& out) {
    startedAt = now;
    statusAt = now + kSecond;
    bots.front().start(now, out);
}

// The first bot in the game hears for all of them.
int Fleet::listener() const {
    for (const Bot& b : bots) {
        if (b.joined()) return b.index;
    }
    return -1;
}

void Fleet::receive(int bot, const char* bytes, int size, Micros now, Output& out) {
    if (finished || bot < 0 || bot >= static_cast<int>(bots.size())) return;
    // Asked before: the line that removes the listener is still its to print.
    const bool listening = bot == listener();
    Output local;
    bots[static_cast<size_t>(bot)].receive(bytes, size, now, local);
    out.sends.insert(out.sends.end(), local.sends.begin(), local.sends.end());
    out.lines.insert(out.lines.end(), local.lines.begin(), local.lines.end());
    out.errors.insert(out.errors.end(), local.errors.begin(), local.errors.end());
    if (listening) out.lines.insert(out.lines.end(), local.heard.begin(), local.heard.end());
}

void Fleet::step(Micros now, bool interrupted, Output& out) {
    if (finished) return;
    for (Bot& b : bots) b.step(now, out);

    for (const Bot& b : bots) {
        if (b.state == BotState::Refused) {
            out.errors.push_back("game full: the server at " + server + " refused " +
                                escapeText(b.name) + ", it already has four players");
            finish(1, now, out);
            return;
        }
        if (b.state == BotState::Kicked) {
            out.errors.push_back(escapeText(b.name) + ": kicked by the server at " + server +
                                 "; not joining again");
            finish(1, now, out);
            return;
        }
        if (b.state == BotState::Lost) {
            out.errors.push_back(escapeText(b.name) + ": " + b.failure + " (" + server + ")");
            finish(1, now, out);
            return;
        }
    }
    if (interrupted) {
        out.lines.push_back("interrupted: leaving");
        finish(0, now, out);
        return;
    }
    if (options.seconds > 0.0 &&
        now - startedAt >= static_cast<Micros>(std::llround(options.seconds * kSecond))) {
        finish(0, now, out);
        return;
    }

    // Join one after another: the next bot once the previous one has its identifier.
    for (size_t i = 1; i < bots.size(); ++i) {
        if (bots[i].state == BotState::Idle && bots[i - 1].joined()) bots[i].start(now, out);
    }

    if (now >= statusAt) {
        if (!options.quiet) {
            for (Bot& b : bots) {
                if (b.state != BotState::Idle) out.lines.push_back(b.statusLine(now));
            }
        }
        statusAt += kSecond;
        if (statusAt <= now) statusAt = now + kSecond;
    }
}

void Fleet::finish(int code, Micros now, Output& out) {
    for (Bot& b : bots) b.leave(now, out);
    finished = true;
    exitCode = code;
}

}  // namespace bot
