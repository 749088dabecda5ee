#include "operator/Options.h"

#include <arpa/inet.h>

#include <CLI/CLI.hpp>

#include "operator/CommandLine.h"
#include "core/NetworkInfo.h"

const char* const kServerUsageLine = "usage: port";

namespace {

const CommandLine kServerLine{
    "cubearena-server",
    "usage: cubearena-server [--level FILE] [--bind ADDRESS] [--record FILE] [--record-overwrite]\n"
    "                        [--record-dir DIR] [--record-keep SIZE] [--control PATH]\n"
    "                        [--metrics ADDRESS:PORT] [--view ADDRESS:PORT] [--help] [--version] PORT\n",
    "Runs the cubearena game server on UDP port PORT (0 picks a free one).\n"
    "\n"
    "options:\n"
    "  --level FILE     the level to load (default: the shipped one, Resources/mapdata\n"
    "                   beside the program or share/cubearena/mapdata of its install)\n"
    "  --bind ADDRESS   the IPv4 address to listen on (default: every address, 0.0.0.0)\n"
    "  --record FILE    keep a journal of the match in FILE, for cubearena-replay: a new\n"
    "                   file, or a pipe a process reads; - is standard output (the\n"
    "                   console then goes to standard error)\n"
    "  --record-overwrite  replace FILE if it is an existing regular file\n"
    "  --record-dir DIR keep a journal of each match (first join to empty game) in DIR,\n"
    "                   as DIR/YYYYMMDD-HHMMSS-PORT.journal after its start (UTC)\n"
    "  --record-keep SIZE  remove the oldest of those journals after each match so that\n"
    "                   they take at most SIZE (such as 500M or 2G; default 1G); a match\n"
    "                   alone over it is cut there\n"
    "  --control PATH   take the console's commands on a Unix socket at PATH too\n"
    "                   (cubearena-ctl --control PATH COMMAND sends one)\n"
    "  --metrics ADDRESS:PORT\n"
    "                   serve Prometheus metrics at http://ADDRESS:PORT/metrics\n"
    "  --view ADDRESS:PORT\n"
    "                   serve a page that shows the match live at http://ADDRESS:PORT/\n"
    "                   (IPv4, port 0 picks a free one; off unless given)\n"
    "  -h, --help       show this text\n"
    "  --version        show the version\n"
    "\n"
    "Commands on standard input and the control socket: status, kick ID, say TEXT, quit.\n"
    "exit status: 0 after a clean stop, 1 for a failure at start, 2 for a bad command "
    "line.\n"};

Fault badCommandLine(const std::string& what) {
    return usageFault(kServerLine, what, kServerUsageLine);
}

// "127.0.0.1:8080": an IPv4 address (network byte order) and a port.
struct Endpoint {
    uint32_t address = 0;  // network byte order
    int port = 0;
};

Result<Endpoint> parseEndpoint(const std::string& text) {
    const Fault notOne{{}, "not an IPv4 address and a port"};
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return notOne;
    const Result<int> number = parsePort(text.substr(colon + 1));
    in_addr parsed{};
    if (!number || inet_pton(AF_INET, text.substr(0, colon).c_str(), &parsed) != 1) return notOne;
    return Endpoint{parsed.s_addr, number.value};
}

}  // namespace

Result<Parsed<ServerOptions>> parseServerOptions(int argc, const char* const* argv) {
    Parsed<ServerOptions> made;
    ServerOptions& options = made.options;
    CLI::App app;
    configureApp(app, kServerLine);
    std::string port;
    std::string level;
    std::string bind;
    std::string journal;
    std::string control;
    std::string metrics;
    std::string view;
    app.add_option("PORT", port)->required();
    app.add_option("--level", level);
    app.add_option("--bind", bind);
    app.add_option("--record", journal);
    app.add_flag("--record-overwrite", options.journalOverwrite);
    std::string dir;
    std::string keep;
    app.add_option("--record-dir", dir);
    app.add_option("--record-keep", keep);
    app.add_option("--control", control);
    app.add_option("--metrics", metrics);
    app.add_option("--view", view);
    const ParseResult parsed = parseArguments(app, argc, argv);
    if (parsed.outcome != ParseOutcome::run) {
        return unlessRun<ServerOptions>(parsed, kServerLine, kServerUsageLine);
    }

    const Result<int> number = parsePort(port);
    if (!number) {
        return badCommandLine("PORT must be a whole number from 0 to 65535, not \"" + port + "\"");
    }
    options.port = number.value;
    if (app.count("--level") > 0 && level.empty()) {
        return badCommandLine("--level takes a file name, not \"\"");
    }
    options.levelPath = level;
    in_addr address{};
    if (app.count("--bind") > 0 && inet_pton(AF_INET, bind.c_str(), &address) != 1) {
        return badCommandLine("--bind takes an IPv4 address such as 127.0.0.1, not \"" + bind + "\"");
    }
    options.bindAddress = address.s_addr;
    if (app.count("--record") > 0 && journal.empty()) {
        return badCommandLine("--record takes a file name, not \"\"");
    }
    if (options.journalOverwrite && journal.empty()) {
        return badCommandLine("--record-overwrite goes with --record FILE");
    }
    options.journalPath = journal;
    if (app.count("--record-dir") > 0 && dir.empty()) {
        return badCommandLine("--record-dir takes a directory, not \"\"");
    }
    if (!dir.empty() && !journal.empty()) {
        return badCommandLine("--record and --record-dir do not go together");
    }
    options.journalDir = dir;
    if (app.count("--record-keep") > 0) {
        const Result<uint64_t> bytes = parseByteSize(keep);
        if (!bytes || bytes.value < kLeastRecordKeepBytes) {
            return badCommandLine(
                "--record-keep takes a size of at least 4K, such as 500M or 2G, not \"" + keep + "\"");
        }
        if (dir.empty()) return badCommandLine("--record-keep goes with --record-dir DIR");
        options.journalKeepBytes = bytes.value;
    }
    if (app.count("--control") > 0 && control.empty()) {
        return badCommandLine("--control takes a socket path, not \"\"");
    }
    options.controlPath = control;
    // The HTTP endpoints: an address is always given, never implied.
    struct EndpointOption {
        const char* name;
        const std::string& text;
        const char* example;
        uint32_t& address;
        int& port;
    };
    const EndpointOption endpoints[] = {
        {"--metrics", metrics, "127.0.0.1:9460", options.metricsAddress, options.metricsPort},
        {"--view", view, "127.0.0.1:8080", options.viewAddress, options.viewPort},
    };
    for (const EndpointOption& e : endpoints) {
        if (app.count(e.name) == 0) continue;
        const Result<Endpoint> at = parseEndpoint(e.text);
        if (!at) {
            return badCommandLine(std::string(e.name) + " takes an IPv4 address and a port such as " +
                                  e.example + ", not \"" + e.text + "\"");
        }
        e.address = at.value.address;
        e.port = at.value.port;
    }
    return made;
}
