#pragma once

#include <string>
#include <vector>

#include "net/Result.h"

// The client side of the control socket: one command line, its answer.
struct ControlReply {
    std::vector<std::string> lines;  // the answer's lines, or what came before it ended
    Result<> answered;               // the answer came whole, up to its blank line; or why not
};

// Where the unit's server listens.
constexpr const char* kDefaultControlPath = "/run/cubearena/control";
// Commands run between ticks, so an answer comes within a few ticks; a server that is
// stuck for longer is as good as none.
constexpr int kControlReplyTimeoutMs = 5000;

// Connects to the control socket at path, sends the line and reads the answer.
ControlReply askControl(const std::string& path, const std::string& line,
                        int timeoutMs = kControlReplyTimeoutMs);
