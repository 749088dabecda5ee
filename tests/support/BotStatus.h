#pragma once

// The figures of cubearena-bot's status lines ("NAME [ID] ..., 61.8 updates/s, rtt 0.18 ms"),
// as tests that run the real bot read them.

#include <sstream>
#include <string>
#include <vector>

struct BotStatus {
    double updatesPerSecond = 0.0;
    double rttMs = -1.0;  // -1: no receipt came back that second
};

// The status lines of the bot called `name`, in order.
inline std::vector<BotStatus> botStatusLines(const std::string& output, const std::string& name) {
    std::vector<BotStatus> lines;
    std::istringstream in(output);
    const std::string unit = " updates/s, rtt ";
    for (std::string l; std::getline(in, l);) {
        const size_t at = l.find(unit);
        if (l.rfind(name + " [", 0) != 0 || at == std::string::npos) continue;
        const size_t from = l.rfind(' ', at - 1) + 1;
        BotStatus status;
        status.updatesPerSecond = std::stod(l.substr(from, at - from));
        const std::string rtt = l.substr(at + unit.size());
        if (rtt != "-") status.rttMs = std::stod(rtt);
        lines.push_back(status);
    }
    return lines;
}

// The update rates of those lines, in order.
inline std::vector<double> updateRates(const std::string& output, const std::string& name) {
    std::vector<double> rates;
    for (const BotStatus& s : botStatusLines(output, name)) rates.push_back(s.updatesPerSecond);
    return rates;
}
