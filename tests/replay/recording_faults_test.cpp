// What the real server's journal keeps when its process, its disk or its reader fails,
// and what the replay tool makes of files that are no journal at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "replay/ReplayTool.h"
#include "support/Levels.h"
#include "support/ServerProcess.h"
#include "support/TempFiles.h"

#if defined(CUBEARENA_BOT_PATH) && defined(CUBEARENA_SERVER_PATH) && defined(CUBEARENA_REPLAY_PATH)

namespace {

const char* const kUnfinished =
    "; the recording ends without its closing block (the server did not stop cleanly)\n";

// Bots on the server for `seconds`, in the background.
struct Bots : Subprocess {
    Bots(uint16_t port, int count, int seconds) {
        spawn({CUBEARENA_BOT_PATH, "--bots", std::to_string(count), "--seconds",
               std::to_string(seconds), "127.0.0.1", std::to_string(port)});
    }
};

// Reads the server's output and errors until `text` is in `console` (one of them).
bool waitIn(Subprocess& server, const std::string& console, const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (console.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        server.readSome(50);
    }
    return true;
}

// The lines the server printed from `marker` on.
std::string linesAfter(const std::string& output, const std::string& marker) {
    const size_t at = output.find(marker);
    return at == std::string::npos ? "" : output.substr(at);
}

// A server killed with SIGKILL in the middle of a match leaves every block it wrote; the
// replay runs them all, and its summary, states and picture work on them.
TEST(RecordingFaultsTest, AKilledServersJournalReplaysUpToItsLastWholeBlock) {
    TempDir dir;
    const std::string journal = dir.path + "/killed.journal";
    ServerProcess server;
    ASSERT_TRUE(server.start(shippedLevelText(), {"--record", journal})) << server.output;
    Bots bots(server.port, 2, 10);
    ASSERT_TRUE(server.waitFor("bot2 joined", 10000)) << server.output;
    // A few flushes' worth of play.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    server.signal(SIGKILL);
    ASSERT_EQ(server.waitStatus(10000), 128 + SIGKILL);

    const ToolRun run = replayTool({journal});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(oneLine(run.output, "replay matches: ", " ticks, 2 players, ")) << run.output;
    EXPECT_NE(run.output.find(kUnfinished), std::string::npos) << run.output;
    const std::string picture = dir.path + "/killed.png";
    const ToolRun summary = replayTool({journal, "--summary", "--at", "30", "--render", picture});
    EXPECT_EQ(summary.status, 0) << summary.output;
    for (const char* line : {"tick 30 (clock ", "bot1 (1) joined", "final scores: ", kUnfinished}) {
        EXPECT_NE(summary.output.find(line), std::string::npos) << line << "\n" << summary.output;
    }
    EXPECT_TRUE(std::filesystem::exists(picture));
}

// Files that are no journal: each refused with one line and status 1, read only as far
// as it takes to tell, in little memory (the largest child's peak, from the kernel).
TEST(RecordingFaultsTest, TheReplayRefusesWhatIsNoJournalAtOnce) {
    TempDir dir;
    const std::string folder = dir.path + "/folder";
    const std::string fifo = dir.path + "/fifo";
    const std::string sparse = dir.path + "/sparse";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
        ::close(fd);
    }
    const struct {
        std::string path;
        std::string line;
    } cases[] = {
        {folder, "cannot read " + folder + ": it is a directory (--list lists the journals in it)"},
        // No writer: it reads as empty at once instead of waiting for one.
        {fifo, "not a cubearena journal at byte 0: no journal magic"},
        {"/dev/zero", "cannot read /dev/zero: not a regular file or a pipe"},
        {sparse, "not a cubearena journal at byte 0: no journal magic"},
    };
    for (const auto& c : cases) {
        const ToolRun run = replayTool({c.path}, 20000);
        EXPECT_EQ(run.status, 1) << c.path << ": " << run.output;
        EXPECT_EQ(run.output, "cubearena-replay: " + c.path + ": " + c.line + "\n");
    }
    rusage children{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 256 * 1024) << "KiB at the peak of one replay";
}

// A FIFO the test reads into memory until its writer closes it, on a thread of its own.
struct FifoReader {
    std::string path;
    int fd = -1;
    std::vector<uint8_t> bytes;
    std::atomic<bool> writerDone{false};
    std::thread thread;

    explicit FifoReader(std::string p) : path(std::move(p)) {
        if (::mkfifo(path.c_str(), 0600) != 0) return;
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    // Reads until the writer has closed its end and writerDone is set.
    void start() {
        thread = std::thread([this] {
            uint8_t buffer[65536];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof(buffer));
                if (n > 0) {
                    bytes.insert(bytes.end(), buffer, buffer + n);
                } else if (n == 0 && writerDone.load()) {
                    return;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
        });
    }
    std::vector<uint8_t> finish() {
        writerDone.store(true);
        if (thread.joinable()) thread.join();
        return bytes;
    }
    ~FifoReader() {
        finish();
        if (fd >= 0) ::close(fd);
    }
};

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A small file system of its own to fill, mounted for the test (CI runs as root).
struct SmallDisk {
    TempDir dir;
    std::string error;
    bool mounted = false;
    explicit SmallDisk(const char* size) {
        const std::string options = std::string("size=") + size;
        mounted = !dir.path.empty() &&
                  ::mount("tmpfs", dir.path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!mounted) error = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted) ::umount2(dir.path.c_str(), MNT_DETACH);
    }
};

// The server records to a pipe, a reader that stops reading, standard output or a disk
// that fills; it is stopped with SIGTERM mid-match, exits 0 within the journal's bound,
// and its last lines say truthfully whether the closing block went out. What went out
// replays.
TEST(RecordingFaultsTest, AStopSaysWhetherTheJournalClosedAndNeverHangsOnIt) {
    TempDir dir;
    const std::string shippedLevel = shippedLevelText();
    struct Run {
        ServerProcess server;
        std::unique_ptr<FifoReader> fifo;
        std::unique_ptr<SmallDisk> disk;
        int stalled = -1;  // the read end of a FIFO no one reads
        std::string journal;  // where the journal is, or the bytes below
        std::vector<uint8_t> received;
        ~Run() {
            if (stalled >= 0) ::close(stalled);
        }
    };
    const struct Case {
        const char* what;
        // Sets up where the journal goes; the --record argument, or "" to skip the case.
        std::function<std::string(Run&)> prepare;
        const char* waitForLine;  // before the stop, if any
        std::string closingLine;  // the journal's line at the stop, up to the path's end
        bool replays;
        bool finished;
    } cases[] = {
        {"a FIFO that a process reads",
         [&](Run& r) {
             r.fifo = std::make_unique<FifoReader>(dir.path + "/read.fifo");
             r.fifo->start();
             return r.fifo->path;
         },
         nullptr, "Journal closed: " + dir.path + "/read.fifo\n", true, true},
        {"standard output", [](Run&) { return std::string("-"); }, nullptr,
         "Journal closed: -\n", true, true},
        {"a FIFO whose reader never reads",
         [&](Run& r) {
             const std::string path = dir.path + "/stalled.fifo";
             if (::mkfifo(path.c_str(), 0600) != 0) return std::string();
             r.stalled = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             // Smaller than the journal's header, so the first write already waits.
             ::fcntl(r.stalled, F_SETPIPE_SZ, 4096);
             return path;
         },
         nullptr,
         "Journal not closed: " + dir.path + "/stalled.fifo: the reader took nothing for 1000 ms; ",
         false, false},
        {"a disk that fills up",
         [&](Run& r) {
             // Sixteen pages: room for the header (the shipped level) and a few seconds of play.
             r.disk = std::make_unique<SmallDisk>("64k");
             if (!r.disk->mounted) return std::string();
             r.journal = r.disk->dir.path + "/full.journal";
             return r.journal;
         },
         "Journal stopped: cannot write ", "Journal not closed: ", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run run;
        const std::string record = c.prepare(run);
        if (record.empty()) {
            std::printf("skipped: %s: cannot set it up (%s)\n", c.what,
                        run.disk != nullptr ? ("mount tmpfs: " + run.disk->error).c_str() : std::strerror(errno));
            continue;
        }
        ServerProcess& server = run.server;
        const bool toStandardOutput = record == "-";
        std::string& console = toStandardOutput ? server.errors : server.output;
        if (toStandardOutput) {
            ASSERT_TRUE(server.prepare(&shippedLevel));
            ASSERT_TRUE(server.launch({"--record", "-", "0"}));
            const std::string marker = "Server is listening on port ";
            ASSERT_TRUE(waitIn(server, console, marker, 10000)) << console;
            while (console.find('\n', console.find(marker)) == std::string::npos) {
                ASSERT_TRUE(server.readSome(1000)) << console;
            }
            const size_t at = console.find(marker);
            server.port = static_cast<uint16_t>(std::stoi(console.substr(at + marker.size())));
        } else {
            ASSERT_TRUE(server.start(shippedLevel, {"--record", record})) << server.output << server.errors;
        }
        Bots bots(server.port, 2, 10);
        ASSERT_TRUE(waitIn(server, console, "bot2 joined", 10000)) << console;
        if (c.waitForLine != nullptr) {
            EXPECT_TRUE(waitIn(server, console, c.waitForLine, 20000)) << console;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        }
        server.signal(SIGTERM);
        // The journal's bound is 1 s; the rest is room for a loaded machine.
        ASSERT_EQ(server.waitStatus(8000), 0) << console;
        const std::string last = linesAfter(console, "Journal ");
        const std::string stop = linesAfter(console, c.closingLine);
        EXPECT_FALSE(stop.empty()) << last;
        EXPECT_NE(stop.find("\nServer shutting down (SIGTERM)\n"), std::string::npos) << last;
        if (!c.finished) {
            EXPECT_EQ(console.find("Journal closed"), std::string::npos) << console;
        }
        if (!c.replays) continue;
        std::string journal = run.journal;
        if (journal.empty()) {
            journal = dir.path + "/received.journal";
            writeBytes(journal, toStandardOutput ? std::vector<uint8_t>(server.output.begin(), server.output.end())
                                                 : run.fifo->finish());
        }
        const ToolRun replay = replayTool({journal});
        EXPECT_EQ(replay.status, 0) << replay.output;
        EXPECT_TRUE(oneLine(replay.output, "replay matches: ", " ticks, 2 players, ")) << replay.output;
        EXPECT_EQ(replay.output.find(kUnfinished) != std::string::npos, !c.finished) << replay.output;
    }
}

// Where the journal would overwrite something, follow a link or wait on a FIFO no one
// reads, the server does not start; told to, it replaces a regular file.
TEST(RecordingFaultsTest, TheServerRecordsOnlyToANewFileUnlessToldToReplaceOne) {
    TempDir dir;
    const std::string level = shippedLevelText();
    const std::string other = dir.path + "/other";
    std::ofstream(other) << "someone's file\n";
    const std::string existing = dir.path + "/existing.journal";
    std::ofstream(existing) << "last week's match\n";
    const std::string link = dir.path + "/link.journal";
    ASSERT_EQ(::symlink(other.c_str(), link.c_str()), 0);
    const std::string fifo = dir.path + "/unread.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::vector<std::string> args;
        std::string reason;  // "" when the server starts
    } cases[] = {
        {{"--record", existing}, existing + ": the file exists (--record-overwrite replaces it)"},
        {{"--record", link}, link + ": it is a symbolic link"},
        {{"--record", link, "--record-overwrite"}, link + ": it is a symbolic link"},
        {{"--record", fifo}, fifo + ": no process reads from the pipe"},
        {{"--record", existing, "--record-overwrite"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        ServerProcess server;
        ASSERT_TRUE(server.prepare(&level));
        std::vector<std::string> args = c.args;
        args.push_back("0");
        ASSERT_TRUE(server.launch(args));
        if (c.reason.empty()) {
            ASSERT_TRUE(server.waitFor("Server is listening", 10000)) << server.output;
            server.signal(SIGTERM);
            EXPECT_EQ(server.waitStatus(10000), 0);
            EXPECT_NE(server.output.find("Journal closed: " + existing + "\n"), std::string::npos);
            EXPECT_EQ(replayTool({existing}).status, 0);
            continue;
        }
        EXPECT_EQ(server.waitStatus(10000), 1) << server.output;
        EXPECT_NE(server.output.find("Error recording the match\n"), std::string::npos) << server.output;
        EXPECT_NE(server.errors.find("cubearena-server: cannot record to " + c.reason + "\n"),
                  std::string::npos)
            << server.errors;
        EXPECT_EQ(server.output.find("Server is listening"), std::string::npos) << server.output;
    }
    std::ifstream kept(other);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "someone's file");
}

}  // namespace

#endif
