#pragma once

#include <cstdint>
#include <string>

#include "operator/CommandLine.h"
#include "shell/MatchJournals.h"

// The server's command line: cubearena-server [--level FILE] [--bind ADDRESS]
// [--record FILE [--record-overwrite] | --record-dir DIR [--record-keep SIZE]]
// [--control PATH] [--metrics ADDRESS:PORT] [--view ADDRESS:PORT] [--help] [--version] PORT.
struct ServerOptions {
    int port = 0;
    std::string levelPath;    // empty: the shipped level (see defaultLevelPath)
    uint32_t bindAddress = 0;  // IPv4, network byte order; 0 is every address
    std::string journalPath;   // empty: no journal of the match; "-" standard output
    bool journalOverwrite = false;  // an existing regular file at journalPath is replaced
    std::string journalDir;    // empty: no journal per match
    uint64_t journalKeepBytes = kDefaultRecordKeepBytes;  // the journals kept in journalDir take at most this
    std::string controlPath;   // empty: no control socket
    uint32_t metricsAddress = 0;  // IPv4, network byte order, for --metrics
    int metricsPort = -1;         // -1: no metrics served
    uint32_t viewAddress = 0;  // IPv4, network byte order, for --view
    int viewPort = -1;         // -1: no live view
};

extern const char* const kServerUsageLine;  // the fatal line of a bad command line

// Parses argv into options, an early exit (help, version), or for a bad command line a
// fault whose line is the fatal line "usage: port" and whose reason holds the usage.
Result<Parsed<ServerOptions>> parseServerOptions(int argc, const char* const* argv);
