#pragma once

// Runs the built cubearena-replay on its own, with a bound on the wait.

#include <string>
#include <vector>

#include "support/Subprocess.h"

struct ToolRun {
    int status = -1;  // -1: still running when the time was up
    std::string output;
};

inline ToolRun replayTool(std::vector<std::string> args, int timeoutMs = 60000) {
    args.insert(args.begin(), CUBEARENA_REPLAY_PATH);
    Subprocess tool;
    ToolRun run;
    if (!tool.spawn(args)) return run;
    run.status = tool.waitStatus(timeoutMs);
    run.output = tool.output;
    return run;
}

// The whole output is one line that starts with `prefix` and holds `middle` after it.
inline bool oneLine(const std::string& output, const std::string& prefix,
                    const std::string& middle) {
    return output.rfind(prefix, 0) == 0 &&
           output.find(middle, prefix.size()) != std::string::npos &&
           output.find('\n') == output.size() - 1;
}
