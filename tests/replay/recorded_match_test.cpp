// A match recorded by the real server with bots on 127.0.0.1, then replayed by the tool.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "game/Journal.h"
#include "shell/JournalFile.h"
#include "replay/ReplayTool.h"
#include "support/Levels.h"
#include "support/ServerProcess.h"
#include "support/Subprocess.h"
#include "support/TempFiles.h"
#include "support/Results.h"

#if defined(CUBEARENA_BOT_PATH) && defined(CUBEARENA_SERVER_PATH) && defined(CUBEARENA_REPLAY_PATH)

namespace {

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Three bots for three seconds in the shipped arena; once the server has handled their
// leave requests it is stopped with SIGTERM and closes the journal. Recorded once for the
// tests below (in each test program: ctest runs each test on its own).
struct RecordedMatch {
    std::string journal;
    std::string serverOutput;
    bool recorded = false;

    RecordedMatch() {
        journal = tempPath("bots.journal");
        ServerProcess server;
        if (!server.start(shippedLevelText(), {"--record", journal})) return;
        Subprocess bots;
        bots.spawn({CUBEARENA_BOT_PATH, "--bots", "3", "--seconds", "3", "127.0.0.1",
                    std::to_string(server.port)});
        const bool botsEnded = bots.waitExit(30000) && server.waitFor("bot3 disconnected\n", 10000);
        server.signal(SIGTERM);
        recorded = botsEnded && server.waitStatus(10000) == 0;
        serverOutput = server.output;
    }
};

const RecordedMatch& match() {
    static const RecordedMatch* const recorded = new RecordedMatch;
    return *recorded;
}

TEST(RecordedMatchTest, TheServerRecordsAndClosesItsJournal) {
    ASSERT_TRUE(match().recorded) << match().serverOutput;
    EXPECT_NE(match().serverOutput.find("Recording the match to " + match().journal + "\n"),
              std::string::npos);
    EXPECT_NE(match().serverOutput.find("Journal closed: " + match().journal + "\n"),
              std::string::npos);
}

TEST(RecordedMatchTest, AJournalThatCannotBeCreatedStopsTheServerAtStart) {
    ServerProcess server;
    const std::string level = shippedLevelText();
    ASSERT_TRUE(server.prepare(&level));
    ASSERT_TRUE(server.launch({"--record", "/nonexistent-folder/match.journal", "0"}));
    EXPECT_EQ(server.waitStatus(10000), 1);
    EXPECT_NE(server.output.find("Error recording the match\n"), std::string::npos)
        << server.output;
    EXPECT_NE(server.errors.find("cubearena-server: cannot record to "
                                 "/nonexistent-folder/match.journal: No such file or directory\n"),
              std::string::npos)
        << server.errors;
    EXPECT_EQ(server.output.find("Server is listening"), std::string::npos) << server.output;
}

TEST(RecordedMatchTest, TheRecordedMatchReplaysAndMatches) {
    ASSERT_TRUE(match().recorded) << match().serverOutput;
    const ToolRun run = replayTool({match().journal});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(oneLine(run.output, "replay matches: ", " ticks, 3 players, ")) << run.output;
    const ToolRun summary = replayTool({match().journal, "--summary", "--at", "100"});
    EXPECT_EQ(summary.status, 0) << summary.output;
    for (const char* line :
         {"tick 100 (clock ", "bot1 (1) joined", "bot3 (3) left", "final scores: "}) {
        EXPECT_NE(summary.output.find(line), std::string::npos) << line << "\n" << summary.output;
    }
}

// One byte of a mouse datagram changed (the journal rewritten around it, so only the
// game can tell): the replay names that tick.
TEST(RecordedMatchTest, AChangedDatagramByteIsReportedAtItsTick) {
    ASSERT_TRUE(match().recorded) << match().serverOutput;
    const Result<std::vector<uint8_t>> read = readJournalFile(match().journal);
    ASSERT_TRUE(succeeded(read));
    const std::vector<uint8_t>& bytes = read.value;
    JournalReader reader;
    ASSERT_TRUE(reader.open(bytes)) << reader.error;
    std::vector<JournalEntry> entries;
    JournalEntry entry;
    uint64_t ticks = 0;
    int64_t changedTick = -1;
    while (reader.next(entry)) {
        if (changedTick < 0 && entry.step == JournalStep::tick) {
            for (GenericMessage& m : entry.datagrams) {
                if (m.data[0] != 'm' || m.data[4] == 0x55) continue;
                m.data[4] = 0x55;
                changedTick = static_cast<int64_t>(ticks);
                break;
            }
        }
        ticks += entry.step == JournalStep::tick;
        entries.push_back(entry);
    }
    ASSERT_TRUE(reader.ended) << reader.error;
    ASSERT_GE(changedTick, 0) << "the bots sent no mouse datagram";
    const std::string changed = tempPath("changed.journal");
    writeFile(changed, encodeJournal(reader.header, entries));
    const ToolRun run = replayTool({changed});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.output.rfind("replay differs at tick " + std::to_string(changedTick) + " (clock ", 0),
        0u)
        << run.output;
}

TEST(RecordedMatchTest, TheToolSaysWhatIsWrongWithItsCommandLine) {
    ASSERT_TRUE(match().recorded) << match().serverOutput;
    const struct {
        std::vector<std::string> args;
        int status;
        std::string starts;
    } cases[] = {
        {{}, 2, "cubearena-replay: FILE is required\nusage: cubearena-replay "},
        {{match().journal, "--at", "ten"}, 2, "cubearena-replay: --at takes a tick number, not"},
        {{match().journal, "--at", "99999999"}, 1,
         "cubearena-replay: " + match().journal + ": no tick 99999999: the journal holds "},
        {{"/nonexistent-folder/match.journal"}, 1,
         "cubearena-replay: /nonexistent-folder/match.journal: cannot read "},
    };
    for (const auto& c : cases) {
        const ToolRun run = replayTool(c.args);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_EQ(run.output.rfind(c.starts, 0), 0u) << run.output;
    }
}

// Cut short after its header, a journal replays up to its last whole block and says
// so; cut inside its header, there is nothing to replay and one line says why.
TEST(RecordedMatchTest, ACutJournalReplaysItsWholeBlocksOrGivesOneLine) {
    ASSERT_TRUE(match().recorded) << match().serverOutput;
    const Result<std::vector<uint8_t>> read = readJournalFile(match().journal);
    ASSERT_TRUE(succeeded(read));
    const std::vector<uint8_t>& bytes = read.value;
    const std::string cut = tempPath("cut.journal");
    // The header holds the level, most of the file; the ticks are the last few kilobytes.
    writeFile(cut, std::vector<uint8_t>(bytes.begin(), bytes.end() - 200));
    const ToolRun run = replayTool({cut});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(oneLine(run.output, "replay matches: ",
                        " ticks, 3 players, ") &&
                run.output.find("; the recording ends without its closing block (the server "
                                "did not stop cleanly)\n") != std::string::npos)
        << run.output;

    const std::string header = tempPath("header.journal");
    writeFile(header, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));
    const ToolRun refused = replayTool({header});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(oneLine(refused.output, "cubearena-replay: " + header + ": journal truncated at byte 100: ",
                        "cut short"))
        << refused.output;
}

}  // namespace

#endif
