#pragma once

#include <string>
#include <vector>

#include "FakeServer.h"
#include "bot/Fleet.h"

// Runs a fleet against the FakeServer on a simulated clock: the fleet steps every
// millisecond, the server ticks every 16.667 ms, datagrams cross without delay.
struct Harness {
    FakeServer server;
    bot::Fleet fleet;
    bot::Micros now = 0;
    bot::Micros nextTick = 0;
    std::vector<std::string> lines;  // standard output's and standard error's, in order
    bool interrupt = false;

    explicit Harness(const bot::Options& options) : fleet(options, 7) {}

    static bot::Options options(int bots, bot::Mode mode) {
        bot::Options o;
        o.host = "127.0.0.1";
        o.port = 12345;
        o.bots = bots;
        o.mode = mode;
        return o;
    }

    void take(const bot::Output& out) {
        lines.insert(lines.end(), out.lines.begin(), out.lines.end());
        lines.insert(lines.end(), out.errors.begin(), out.errors.end());
        server.arrive(out, now);
    }

    void start() {
        bot::Output out;
        fleet.start(now, out);
        take(out);
    }

    // Advances the clock until `until` or the fleet ends.
    void runUntil(bot::Micros until) {
        while (now < until && !fleet.finished) {
            now += bot::kMillisecond;
            bot::Output out;
            if (now >= nextTick) {
                server.tick(static_cast<float>(now / bot::kMillisecond));
                nextTick += 16667;
            }
            server.flush([&](int bot, const char* bytes, int size) {
                fleet.receive(bot, bytes, size, now, out);
            });
            fleet.step(now, interrupt, out);
            take(out);
        }
    }
    void runFor(bot::Micros span) { runUntil(now + span); }

    int count(const std::string& part) const {
        int n = 0;
        for (const std::string& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }
    std::string all() const {
        std::string s;
        for (const std::string& l : lines) s += l + "\n";
        return s;
    }
};
