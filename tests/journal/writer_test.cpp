#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game/Journal.h"
#include "shell/JournalFile.h"
#include "operator/Version.h"
#include "shell/JournalWriter.h"
#include "support/Datagrams.h"
#include "support/TempFiles.h"
#include "support/Results.h"

namespace {

JournalHeader header() {
    JournalHeader h;
    h.programVersion = programVersion();
    h.levelText = "1 1 1 \n0 0 \n";
    h.spawnSeed = 99;
    return h;
}

struct Contents {
    std::string error;
    bool ended = false;
    bool unfinished = false;
    JournalEnd end = JournalEnd::closed;
    std::vector<int64_t> clocks;  // of the ticks
    std::string steps;            // every step's kind, in order
};

Contents contentsOf(const std::vector<uint8_t>& bytes) {
    Contents contents;
    JournalReader reader;
    if (reader.open(bytes)) {
        JournalEntry tick;
        while (reader.next(tick)) {
            contents.steps += static_cast<char>(tick.step);
            if (tick.step == JournalStep::tick) contents.clocks.push_back(tick.clockMs);
        }
    }
    contents.error = reader.error;
    contents.ended = reader.ended;
    contents.unfinished = reader.unfinished;
    contents.end = reader.end;
    return contents;
}

Contents contentsOf(const std::string& path) {
    const Result<std::vector<uint8_t>> read = readJournalFile(path);
    if (!read) {
        Contents contents;
        contents.error = read.fault->reason;
        return contents;
    }
    return contentsOf(read.value);
}

// Tick n at clock 17 n, with one datagram from one of three senders.
void recordTicks(JournalWriter& writer, int from, int to, const Bytes& bytes) {
    for (int n = from; n < to; ++n) {
        const GenericMessage message =
            queuedDatagram(clientAt(0x7f000001, static_cast<uint16_t>(40000 + n % 3)), bytes);
        writer.recordTick(n * 17, {&message, 1}, {}, SentDigest{});
    }
}

std::vector<int64_t> clocks(int from, int to) {
    std::vector<int64_t> result;
    for (int n = from; n < to; ++n) result.push_back(n * 17);
    return result;
}

void expectClosedWithTicks(const Contents& contents, int ticks) {
    EXPECT_EQ(contents.error, "");
    EXPECT_TRUE(contents.ended);
    EXPECT_EQ(contents.end, JournalEnd::closed);
    EXPECT_EQ(contents.clocks, clocks(0, ticks));
}

// What was recorded reaches the file within the flush interval without close, as when
// the server is killed, and reads as cut short after those ticks; later ticks go into
// later blocks, and close ends the journal and says so.
TEST(JournalWriterTest, TicksReachTheFileWithinTheFlushIntervalAndCloseEndsIt) {
    const std::string path = tempPath("match.journal");
    JournalWriter writer;
    ASSERT_TRUE(succeeded(writer.open(path, header())));
    recordTicks(writer, 0, 5, keepAlive('1'));
    Contents contents;
    for (int wait = 0; wait < 100 && contents.clocks.size() < 5; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        contents = contentsOf(path);
    }
    EXPECT_EQ(contents.clocks, clocks(0, 5));
    EXPECT_FALSE(contents.ended);
    EXPECT_TRUE(contents.unfinished);
    EXPECT_EQ(contents.error, "");

    writer.recordKick('2', 5 * 17, SentDigest{});
    writer.recordAnnouncement("restart soon", SentDigest{});
    recordTicks(writer, 5, 3000, keyEvent('1', 3, true));
    EXPECT_EQ(writer.close(), "Journal closed: " + path);
    EXPECT_EQ(writer.close(), "");
    contents = contentsOf(path);
    EXPECT_EQ(contents.error, "");
    EXPECT_TRUE(contents.ended);
    EXPECT_EQ(contents.end, JournalEnd::closed);
    EXPECT_EQ(contents.clocks, clocks(0, 3000));
    EXPECT_EQ(contents.steps, "tttttka" + std::string(2995, 't'));
    EXPECT_EQ(writer.takeStopLine(), "");
}

TEST(JournalWriterTest, ATickThatDoesNotFitStopsTheJournalOnce) {
    const std::string path = tempPath("overflow.journal");
    JournalWriter writer;
    ASSERT_TRUE(succeeded(writer.open(path, header(), 256)));
    recordTicks(writer, 0, 3, keepAlive('1'));
    // A full datagram makes one record larger than the whole buffer.
    recordTicks(writer, 3, 4, Bytes(kDatagramCapacity, 0xab));
    EXPECT_FALSE(writer.recording());
    recordTicks(writer, 4, 6, keepAlive('1'));
    EXPECT_EQ(writer.takeStopLine(),
              "Journal stopped at tick 3: the disk fell behind, the game goes on unrecorded");
    EXPECT_EQ(writer.takeStopLine(), "");
    // The closing block that says so is on disk.
    EXPECT_EQ(writer.close(), "Journal closed: " + path);
    const Contents contents = contentsOf(path);
    EXPECT_EQ(contents.error, "");
    EXPECT_TRUE(contents.ended);
    EXPECT_EQ(contents.end, JournalEnd::overflowed);
    EXPECT_EQ(contents.clocks, clocks(0, 3));
}

// The disk filling up under a running journal, as a file size limit: the journal stops
// with one line, and ticks offered after that return at once; close does not claim a
// closing block it could not write. It runs in a child of its own (the limit is
// process-wide), forked while this program has one thread.
void recordUntilTheDiskIsFull(const std::string& path) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
    JournalWriter writer;
    if (!writer.open(path, header())) std::_Exit(3);
    std::string line;
    for (int round = 0; round < 400 && line.empty(); ++round) {
        recordTicks(writer, round * 100, round * 100 + 100, Bytes(200, 0x5a));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        line = writer.takeStopLine();
    }
    const bool stopped = line == "Journal stopped: cannot write " + path + ": File too large";
    if (!stopped || writer.recording() || writer.takeStopLine() != "") std::_Exit(4);
    recordTicks(writer, 0, 100, keepAlive('1'));
    const std::string closing = writer.close();
    const std::string told = "Journal not closed: " + path + ": cannot write: File too large; ";
    if (closing.rfind(told, 0) != 0) std::_Exit(5);
    std::_Exit(0);
}

TEST(JournalWriterTest, AFullDiskStopsTheJournalWithOneLine) {
    const std::string path = tempPath("full.journal");
    EXPECT_EXIT(recordUntilTheDiskIsFull(path), ::testing::ExitedWithCode(0), "");
    // What reached the disk reads up to its last whole block.
    const Contents contents = contentsOf(path);
    EXPECT_EQ(contents.error, "");
    EXPECT_FALSE(contents.ended);
    EXPECT_TRUE(contents.unfinished);
}

// The journal is made new: whatever is at the path already stays as it was, unless it is
// a regular file and the operator said to replace it; a FIFO no one reads is refused
// at once rather than waited on.
TEST(JournalWriterTest, AJournalIsCreatedNewAndNeverThroughALink) {
    const std::string kept = "someone's file\n";
    const auto fileWith = [](const std::string& path, const std::string& text) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        const bool ok = f != nullptr && std::fputs(text.c_str(), f) >= 0;
        if (f != nullptr) std::fclose(f);
        return ok;
    };
    const auto textOf = [](const std::string& path) {
        std::string text;
        std::FILE* f = std::fopen(path.c_str(), "r");
        if (f == nullptr) return std::string("(none)");
        for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text += static_cast<char>(c);
        std::fclose(f);
        return text;
    };
    const std::string target = tempPath("target");
    const std::string exists = "the file exists (--record-overwrite replaces it)";
    const struct {
        const char* what;
        bool overwrite;
        std::function<bool(const std::string&)> make;
        std::string reason;
    } cases[] = {
        {"an existing file", false, [&](const std::string& p) { return fileWith(p, kept); },
         exists},
        {"a link to a file", false,
         [&](const std::string& p) { return ::symlink(target.c_str(), p.c_str()) == 0; },
         "it is a symbolic link"},
        {"a link to a file, overwriting", true,
         [&](const std::string& p) { return ::symlink(target.c_str(), p.c_str()) == 0; },
         "it is a symbolic link"},
        {"a link to nothing", false,
         [](const std::string& p) { return ::symlink("/nonexistent-folder/x", p.c_str()) == 0; },
         "it is a symbolic link"},
        {"a directory, overwriting", true,
         [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; },
         "not a regular file or a pipe"},
        {"a FIFO no one reads", false,
         [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         "no process reads from the pipe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fileWith(target, kept));
        const std::string path = tempPath(std::string("refused-") + c.what);
        ASSERT_TRUE(c.make(path));
        JournalWriter writer;
        JournalDestination to{path, c.overwrite};
        EXPECT_EQ(reasonOf(writer.open(to, header())), "cannot record to " + path + ": " + c.reason);
        EXPECT_FALSE(writer.recording());
        EXPECT_EQ(writer.close(), "");
        EXPECT_EQ(textOf(target), kept);
        ::rmdir(path.c_str());
    }
    // Devices and missing folders, as before.
    for (const auto& [path, line] :
         {std::pair<std::string, std::string>{"/nonexistent-folder/match.journal",
                                              "No such file or directory"},
          {"/dev/full", "not a regular file or a pipe"}}) {
        JournalWriter writer;
        EXPECT_EQ(reasonOf(writer.open(path, header())), "cannot record to " + path + ": " + line);
    }

    // Overwriting a regular file replaces it with the journal.
    ASSERT_TRUE(fileWith(target, std::string(100000, 'x')));
    JournalWriter writer;
    ASSERT_TRUE(succeeded(writer.open(JournalDestination{target, true}, header())));
    recordTicks(writer, 0, 10, keepAlive('1'));
    EXPECT_EQ(writer.close(), "Journal closed: " + target);
    expectClosedWithTicks(contentsOf(target), 10);
}

// A pipe, read by another process in the server's case and by a thread here: nothing is
// synced (a pipe cannot be), every block and the closing one go through.
TEST(JournalWriterTest, AJournalGoesThroughAPipe) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    std::vector<uint8_t> received;
    std::thread reader([&received, fd = ends[0]] {
        uint8_t buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) != 0;) {
            if (n > 0) received.insert(received.end(), buffer, buffer + n);
            if (n < 0 && errno != EINTR) break;
        }
        ::close(fd);
    });
    JournalWriter writer;
    ASSERT_TRUE(succeeded(writer.open(JournalDestination{"-", false, ends[1]}, header())));
    recordTicks(writer, 0, 50, keepAlive('1'));
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * JournalWriter::kFlushIntervalMs));
    EXPECT_EQ(writer.takeStopLine(), "");
    recordTicks(writer, 50, 100, keepAlive('1'));
    EXPECT_EQ(writer.close(), "Journal closed: -");
    reader.join();
    expectClosedWithTicks(contentsOf(received), 100);
}

// A reader that stops reading, as a hung file system would: the game's side never
// waits, and close gives up after its bound and says what was not written.
TEST(JournalWriterTest, CloseGivesUpOnAPipeThatTakesNothing) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::fcntl(ends[0], F_SETPIPE_SZ, 4096);
    JournalWriter writer;
    ASSERT_TRUE(succeeded(writer.open(JournalDestination{"stalled", false, ends[1]}, header(), 65536)));
    recordTicks(writer, 0, 2000, Bytes(100, 0x5a));
    EXPECT_FALSE(writer.recording());  // the buffer filled: the journal stopped on its own
    const std::string line = writer.close();
    EXPECT_EQ(line.rfind("Journal not closed: stalled: the reader took nothing for 1000 ms; ", 0), 0u)
        << line;
    EXPECT_NE(line.find(" bytes not written, it replays up to its last whole block"),
              std::string::npos)
        << line;
    ::close(ends[0]);
}

}  // namespace
