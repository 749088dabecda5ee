// The memory a level costs. For each level below the server is started with it and the
// resident set (VmRSS) and its peak (VmHWM) are read from /proc at its listening line;
// then a journal whose header carries the same level is replayed, and the replay's peak
// resident set is read when it exits.
//
//   cubearena-bench-levels [--server PATH] [--replay PATH]
//                          [--baseline-server PATH --baseline-replay PATH] [--rounds R]
//
// --server defaults to the built server and --replay to the replay tool beside the build;
// the baseline pair (another build) runs in the same run, the two alternating round by
// round. A server or replay that dies on the way is reported with its exit status.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "BenchOptions.h"
#include "Processes.h"
#include "game/Journal.h"
#include "operator/Version.h"
#include "world/MapWriter.h"

namespace {

struct Options {
    std::string server = CUBEARENA_SERVER_PATH;
#ifdef CUBEARENA_REPLAY_PATH
    std::string replay = CUBEARENA_REPLAY_PATH;
#else
    std::string replay;  // no replay tool in this build: its figures are left out
#endif
    std::string baselineServer;
    std::string baselineReplay;
    int rounds = 2;
};

// A full grid of 128 x 128 x 256 cells (the largest the loader takes): a floor, the rest
// empty, as the map tool writes it.
std::string fullLevel() {
    LevelCells level(128, 128, 256);
    for (int c = 0; c < level.columns; ++c) {
        for (int d = 0; d < level.depth; ++d) level.at(c, 0, d).cubeType = 1;
    }
    return levelFileText(level);
}

// The same grid with a kind of its own in every cell (no editor writes such a level; it
// is the most its cells can cost).
std::string distinctLevel() {
    LevelCells level(128, 128, 256);
    for (size_t n = 0; n < level.cells.size(); ++n) {
        level.cells[n].cubeType = static_cast<int>(n) + 1;
        level.cells[n].cubeParam = -static_cast<int>(n % 7);
    }
    return levelFileText(level);
}

// The number after `key` in /proc/PID/status, in kB; -1 when it is not there.
long statusKb(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    }
    return -1;
}

struct Figures {
    long rssKb = -1;
    long peakKb = -1;
    std::string failure;  // why there are no figures
};

std::string exitText(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

Figures serverAtListening(const std::string& program, const std::string& levelPath) {
    Figures figures;
    int fds[2];
    if (pipe(fds) != 0) return {-1, -1, "no pipe"};
    const pid_t pid = fork();
    if (pid == 0) {
        dieWithParent();
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);  // the levels' spawn warnings
        execl(program.c_str(), program.c_str(), "--level", levelPath.c_str(), "0",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string output;
    if (readPortLine(fds[0], "Server is listening on port ", output) > 0) {
        figures.rssKb = statusKb(pid, "VmRSS:");
        figures.peakKb = statusKb(pid, "VmHWM:");
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    if (figures.rssKb < 0) figures.failure = "no listening line, " + exitText(status);
    return figures;
}

Figures replayPeak(const std::string& program, const std::string& journalPath) {
    const pid_t pid = fork();
    if (pid == 0) {
        dieWithParent();
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(program.c_str(), program.c_str(), "--summary", journalPath.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Figures figures;
    figures.peakKb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) figures.failure = exitText(status);
    return figures;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string mb(long kb) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(kb) / 1024.0);
    return kb < 0 ? "-" : text;
}

void measure(const char* label, const std::string& server, const std::string& replay,
             const char* name, const std::string& levelPath, const std::string& journalPath) {
    const Figures s = serverAtListening(server, levelPath);
    const Figures r = replay.empty() ? Figures{-1, -1, "not run"} : replayPeak(replay, journalPath);
    std::printf("%-8s %-23s server at listening: rss %s, peak %s%s%s; replay peak %s%s%s\n",
                label, name, mb(s.rssKb).c_str(), mb(s.peakKb).c_str(),
                s.failure.empty() ? "" : " ", s.failure.c_str(), mb(r.peakKb).c_str(),
                r.failure.empty() ? "" : " ", r.failure.c_str());
    std::fflush(stdout);
}

const CommandLine kLine{
    "cubearena-bench-levels",
    "usage: cubearena-bench-levels [--server PATH] [--replay PATH]\n"
    "                              [--baseline-server PATH --baseline-replay PATH] [--rounds R]\n",
    "\n"
    "The memory a level costs: the server's resident set and its peak at the listening line,\n"
    "and the peak of a replay of a journal that carries the level, for four levels.\n"
    "\n"
    "options:\n"
    "  --server PATH           the server to run (default: the one built here)\n"
    "  --replay PATH           the replay tool to run (default: the one built here)\n"
    "  --baseline-server PATH  a second server, the two alternating round by round\n"
    "  --baseline-replay PATH  the second server's replay tool (given with it)\n"
    "  --rounds R              rounds, at least 1 (default 2)\n"};

Result<Parsed<Options>> parseOptions(int argc, char** argv) {
    Parsed<Options> made;
    Options& options = made.options;
    CLI::App app;
    configureBenchApp(app, kLine);
    app.add_option("--server", options.server);
    app.add_option("--replay", options.replay);
    CLI::Option* baselineServer = app.add_option("--baseline-server", options.baselineServer);
    CLI::Option* baselineReplay = app.add_option("--baseline-replay", options.baselineReplay);
    baselineServer->needs(baselineReplay);
    baselineReplay->needs(baselineServer);
    app.add_option("--rounds", options.rounds);
    const ParseResult parsed = parseArguments(app, argc, argv);
    if (parsed.outcome != ParseOutcome::run) return unlessRun<Options>(parsed, kLine);
    options.rounds = std::max(1, options.rounds);
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    const Result<Parsed<Options>> parsed = parseOptions(argc, argv);
    if (const std::optional<int> status = stopsHere(parsed, std::cout, std::cerr)) return *status;
    const Options& options = parsed.value.options;
    char pattern[] = "/tmp/cubearena-levels-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string dir = pattern;
    const char* const names[] = {"header 4194304 1 1", "header 2048 2048 1",
                                 "full 128x128x256 file", "2^22 kinds 128x128x256"};
    std::vector<std::string> levelPaths;
    std::vector<std::string> journalPaths;
    for (size_t n = 0; n < std::size(names); ++n) {
        levelPaths.push_back(dir + "/level" + std::to_string(n));
        journalPaths.push_back(dir + "/journal" + std::to_string(n));
    }
    // The files are written by a child: a child forked later shares this process's pages
    // until it execs, and their peak would count the levels' texts too.
    const pid_t writer = fork();
    if (writer == 0) {
        const std::string texts[] = {"4194304 1 1 \n", "2048 2048 1 \n", fullLevel(),
                                     distinctLevel()};
        for (size_t n = 0; n < std::size(texts); ++n) {
            JournalHeader header;
            header.programVersion = programVersion();
            header.levelText = texts[n];
            const std::vector<uint8_t> journal = encodeJournal(header, {});
            if (!writeFile(levelPaths[n], texts[n]) ||
                !writeFile(journalPaths[n], std::string(journal.begin(), journal.end()))) {
                _exit(1);
            }
            std::printf("%s: %zu bytes\n", names[n], texts[n].size());
        }
        std::fflush(stdout);
        _exit(0);
    }
    int written = -1;
    waitpid(writer, &written, 0);
    if (!WIFEXITED(written) || WEXITSTATUS(written) != 0) {
        std::fprintf(stderr, "cannot write the levels into %s\n", dir.c_str());
        return 1;
    }
    std::printf("level memory: %d rounds\n", options.rounds);
    for (int round = 1; round <= options.rounds; ++round) {
        std::printf("round %d\n", round);
        for (size_t n = 0; n < std::size(names); ++n) {
            // Alternate which goes first so that a drift in the machine's load is shared.
            const bool baselineFirst = !options.baselineServer.empty() && round % 2 == 0;
            const auto runBaseline = [&] {
                measure("baseline", options.baselineServer, options.baselineReplay, names[n],
                        levelPaths[n], journalPaths[n]);
            };
            if (baselineFirst) runBaseline();
            measure("server", options.server, options.replay, names[n], levelPaths[n],
                    journalPaths[n]);
            if (!options.baselineServer.empty() && !baselineFirst) runBaseline();
        }
    }
    for (size_t n = 0; n < std::size(names); ++n) {
        std::remove(levelPaths[n].c_str());
        std::remove(journalPaths[n].c_str());
    }
    rmdir(dir.c_str());
    return 0;
}
