#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game/Journal.h"
#include "operator/Version.h"
#include "shell/JournalWriter.h"
#include "support/Datagrams.h"
#include "support/TempFiles.h"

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
    JournalEnd end = JournalEnd::closed;
    std::vector<int64_t> clocks;  // of the ticks
    std::string steps;            // every step's kind, in order
};

Contents contentsOf(const std::string& path) {
    Contents contents;
    std::vector<uint8_t> bytes;
    if (!readJournalFile(path, bytes, contents.error)) return contents;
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
    contents.end = reader.end;
    return contents;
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

// What was recorded reaches the file within the flush interval without close, as when
// the server is killed, and reads as cut short after those ticks; later ticks go into
// later blocks, and close ends the journal.
TEST(JournalWriterTest, TicksReachTheFileWithinTheFlushIntervalAndCloseEndsIt) {
    const std::string path = tempPath("match.journal");
    JournalWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path, header(), error)) << error;
    recordTicks(writer, 0, 5, keepAlive('1'));
    Contents contents;
    for (int wait = 0; wait < 100 && contents.clocks.size() < 5; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        contents = contentsOf(path);
    }
    EXPECT_EQ(contents.clocks, clocks(0, 5));
    EXPECT_FALSE(contents.ended);
    EXPECT_NE(contents.error.find("ends without its closing block"), std::string::npos)
        << contents.error;

    writer.recordKick('2', 5 * 17, SentDigest{});
    writer.recordAnnouncement("restart soon", SentDigest{});
    recordTicks(writer, 5, 3000, keyEvent('1', 3, true));
    writer.close();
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
    std::string error;
    ASSERT_TRUE(writer.open(path, header(), error, 256)) << error;
    recordTicks(writer, 0, 3, keepAlive('1'));
    // A full datagram makes one record larger than the whole buffer.
    recordTicks(writer, 3, 4, Bytes(kDatagramCapacity, 0xab));
    EXPECT_FALSE(writer.recording());
    recordTicks(writer, 4, 6, keepAlive('1'));
    EXPECT_EQ(writer.takeStopLine(),
              "Journal stopped at tick 3: the disk fell behind, the game goes on unrecorded");
    EXPECT_EQ(writer.takeStopLine(), "");
    writer.close();
    const Contents contents = contentsOf(path);
    EXPECT_EQ(contents.error, "");
    EXPECT_TRUE(contents.ended);
    EXPECT_EQ(contents.end, JournalEnd::overflowed);
    EXPECT_EQ(contents.clocks, clocks(0, 3));
}

// The disk filling up under a running journal, as a file size limit: the journal stops
// with one line, and ticks offered after that return at once. It runs in a child of
// its own (the limit is process-wide), forked while this program has one thread.
void recordUntilTheDiskIsFull(const std::string& path) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
    JournalWriter writer;
    std::string error;
    if (!writer.open(path, header(), error)) std::_Exit(3);
    std::string line;
    for (int round = 0; round < 400 && line.empty(); ++round) {
        recordTicks(writer, round * 100, round * 100 + 100, Bytes(200, 0x5a));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        line = writer.takeStopLine();
    }
    const bool stopped = line == "Journal stopped: cannot write " + path + ": File too large";
    if (!stopped || writer.recording() || writer.takeStopLine() != "") std::_Exit(4);
    recordTicks(writer, 0, 100, keepAlive('1'));
    writer.close();
    std::_Exit(0);
}

TEST(JournalWriterTest, AFullDiskStopsTheJournalWithOneLine) {
    const std::string path = tempPath("full.journal");
    EXPECT_EXIT(recordUntilTheDiskIsFull(path), ::testing::ExitedWithCode(0), "");
    const Contents contents = contentsOf(path);
    EXPECT_FALSE(contents.ended);
    EXPECT_NE(contents.error.find("journal truncated at byte "), std::string::npos)
        << contents.error;
}

TEST(JournalWriterTest, AFileThatCannotBeWrittenIsReportedAtOpen) {
    const struct {
        const char* path;
        const char* line;
    } cases[] = {
        {"/nonexistent-folder/match.journal",
         "cannot record to /nonexistent-folder/match.journal: No such file or directory"},
        {"/dev/full", "cannot record to /dev/full: No space left on device"},
    };
    for (const auto& c : cases) {
        JournalWriter writer;
        std::string error;
        EXPECT_FALSE(writer.open(c.path, header(), error));
        EXPECT_EQ(error, c.line);
        EXPECT_FALSE(writer.recording());
        writer.recordTick(0, {}, {}, SentDigest{});
        EXPECT_EQ(writer.takeStopLine(), "");
        writer.close();
    }
}

}  // namespace
