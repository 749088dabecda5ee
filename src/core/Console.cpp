#include "core/Console.h"

#include <cstdio>
#include <mutex>

#include "core/Timing.h"

void printLine(std::string_view line) {
    std::string text(line);
    text += '\n';
    // One locked write and flush, so lines from the two threads stay whole.
    flockfile(stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    funlockfile(stdout);
}

std::string escapeForConsole(const char* text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += *c;
        }
    }
    return out;
}

std::string FailureLog::record(int64_t nowMs) {
    if (reportedAny && nowMs - lastReportMs < intervalMs) {
        ++heldBack;
        return {};
    }
    std::string text(line);
    if (heldBack > 0) {
        text += " (" + std::to_string(heldBack + 1) + " times since the last report)";
    }
    reportedAny = true;
    lastReportMs = nowMs;
    heldBack = 0;
    return text;
}

namespace {
std::mutex failureLogsLock;
}

void reportFailure(FailureLog& log) {
    std::string text;
    {
        std::lock_guard<std::mutex> guard(failureLogsLock);
        text = log.record(getCurrentMillisecond());
    }
    if (!text.empty()) {
        printLine(text);
    }
}
