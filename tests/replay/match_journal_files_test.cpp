// A real server recording each match into a directory, with bots on 127.0.0.1 playing
// several matches with gaps between them; every file is then replayed on its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/MatchJournals.h"
#include "replay/ReplayTool.h"
#include "support/Levels.h"
#include "support/ServerProcess.h"
#include "support/TempFiles.h"
#include "support/Results.h"

#if defined(CUBEARENA_BOT_PATH) && defined(CUBEARENA_SERVER_PATH) && defined(CUBEARENA_REPLAY_PATH)

namespace {

std::vector<StoredJournal> journalsIn(const std::string& dir, uint16_t port) {
    const Result<std::vector<StoredJournal>> found = listMatchJournals(dir, port);
    EXPECT_TRUE(succeeded(found));
    return found.value;
}

// One match: `bots` bots for `seconds`; returns once the server has closed its journal.
void playMatch(ServerProcess& server, int bots, int seconds) {
    const size_t from = server.output.size();
    Subprocess play;
    ASSERT_TRUE(play.spawn({CUBEARENA_BOT_PATH, "--bots", std::to_string(bots), "--seconds",
                            std::to_string(seconds), "127.0.0.1", std::to_string(server.port)}));
    ASSERT_TRUE(play.waitExit(30000));
    // "Journal closed: " or "Journal not closed: ", and its line whole.
    ASSERT_TRUE(server.waitFor("closed: ", 10000, from)) << server.output.substr(from);
    ASSERT_TRUE(server.waitFor("\n", 1000, server.output.find("closed: ", from)));
}

// A small level, so that a small budget holds a few matches.
std::string smallLevel() {
    return levelText(8, 4, 8, [](int i, int j, int k) { return j == 0 || i == 0 || i == 7 || k == 0 || k == 7; });
}

// An idle server writes nothing; three matches with gaps between them leave three files,
// each of which replays on its own (the third too, whose header carries the state the
// first two left); a stop in the middle of a fourth closes that one's file.
TEST(MatchJournalFilesTest, EachMatchIsAFileOfItsOwnThatReplaysAlone) {
    TempDir dir;
    ServerProcess server;
    ASSERT_TRUE(server.start(shippedLevelText(), {"--record-dir", dir.path})) << server.output;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "an idle server wrote a journal";

    const int bots[] = {2, 1, 3};
    for (const int count : bots) {
        playMatch(server, count, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the gap
    }
    const std::vector<StoredJournal> three = journalsIn(dir.path, server.port);
    ASSERT_EQ(three.size(), 3u) << server.output;
    for (size_t n = 0; n < three.size(); ++n) {
        EXPECT_NE(server.output.find("Journal closed: " + dir.path + "/" + three[n].name + "\n"),
                  std::string::npos)
            << server.output;
    }

    // The fourth match is cut short by the stop.
    Subprocess fourth;
    ASSERT_TRUE(fourth.spawn({CUBEARENA_BOT_PATH, "--bots", "2", "--seconds", "10", "127.0.0.1",
                              std::to_string(server.port)}));
    ASSERT_TRUE(server.waitFor("bot2 joined", 10000)) << server.output;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    server.signal(SIGTERM);
    ASSERT_EQ(server.waitStatus(10000), 0);
    const std::vector<StoredJournal> four = journalsIn(dir.path, server.port);
    ASSERT_EQ(four.size(), 4u);
    const std::string last = server.output.substr(server.output.rfind("Recording the match to "));
    EXPECT_NE(last.find("Journal closed: " + dir.path + "/" + four[3].name +
                        "\nServer shutting down (SIGTERM)\n"),
              std::string::npos)
        << last;

    // Each alone: the third's copy in a folder of its own, with none of the others.
    TempDir alone;
    const std::string third = alone.path + "/" + four[2].name;
    std::filesystem::copy_file(dir.path + "/" + four[2].name, third);
    const ToolRun run = replayTool({third});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(oneLine(run.output, "replay matches: ", " ticks, 3 players, ")) << run.output;
    const char* players[] = {"2 players", "1 player", "3 players", "2 players"};
    for (size_t n = 0; n < four.size(); ++n) {
        const ToolRun each = replayTool({dir.path + "/" + four[n].name});
        EXPECT_EQ(each.status, 0) << each.output;
        EXPECT_TRUE(oneLine(each.output, "replay matches: ", players[n])) << n << ": " << each.output;
    }
    const ToolRun list = replayTool({"--list", dir.path});
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_EQ(std::count(list.output.begin(), list.output.end(), '\n'), 4) << list.output;
    EXPECT_EQ(list.output.rfind(four[0].name + ": ", 0), 0u) << list.output;
    EXPECT_NE(list.output.find(" UTC, "), std::string::npos) << list.output;
    EXPECT_NE(list.output.find(", 3 players, final scores: bot1 (1) "), std::string::npos)
        << list.output;
}

// After each match the oldest journals go to keep within the budget, and only journals;
// a match that alone would pass the budget is cut there and left unfinished.
TEST(MatchJournalFilesTest, TheBudgetKeepsTheNewestJournalsAndCutsAMatchThatPassesIt) {
    TempDir dir;
    const std::string notes = dir.path + "/notes.txt";
    std::ofstream(notes) << std::string(10000, 'n');
    ServerProcess server;
    ASSERT_TRUE(server.start(smallLevel(), {"--record-dir", dir.path, "--record-keep", "4K"}))
        << server.output;
    const std::string someoneElses = dir.path + "/20200101-000000-" +
                                     std::to_string(server.port + 1) + ".journal";
    std::ofstream(someoneElses) << std::string(10000, 'j');

    for (int match = 0; match < 4; ++match) {
        playMatch(server, 1, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    const std::vector<StoredJournal> afterFour = journalsIn(dir.path, server.port);
    uint64_t total = 0;
    for (const StoredJournal& j : afterFour) total += j.bytes;
    EXPECT_LE(total, 4u << 10);
    EXPECT_LT(afterFour.size(), 4u);
    EXPECT_GE(afterFour.size(), 1u);
    EXPECT_NE(server.output.find("Journal removed to stay within the budget: "), std::string::npos);

    // Three bots for eight seconds pass 4K on their own.
    playMatch(server, 3, 8);
    const std::vector<StoredJournal> after = journalsIn(dir.path, server.port);
    ASSERT_EQ(after.size(), 1u) << server.output;
    EXPECT_LE(after[0].bytes, 4u << 10);
    EXPECT_NE(server.output.find("Journal stopped: " + dir.path + "/" + after[0].name +
                                 " reached the budget of 4096 bytes, the match goes on unrecorded\n"),
              std::string::npos)
        << server.output;
    EXPECT_NE(server.output.find("Journal not closed: " + dir.path + "/" + after[0].name +
                                 ": it reached the budget of 4096 bytes; "),
              std::string::npos)
        << server.output;
    const ToolRun cut = replayTool({dir.path + "/" + after[0].name});
    EXPECT_EQ(cut.status, 0) << cut.output;
    EXPECT_NE(cut.output.find("3 players, "), std::string::npos) << cut.output;
    EXPECT_NE(cut.output.find("; the recording ends without its closing block"), std::string::npos)
        << cut.output;

    for (const std::string& other : {notes, someoneElses}) {
        struct stat info {};
        EXPECT_EQ(::stat(other.c_str(), &info), 0) << other;
        EXPECT_EQ(info.st_size, 10000) << other;
    }
}

TEST(MatchJournalFilesTest, ADirectoryThatCannotBeReadStopsTheServerAtStart) {
    ServerProcess server;
    const std::string level = smallLevel();
    ASSERT_TRUE(server.prepare(&level));
    ASSERT_TRUE(server.launch({"--record-dir", "/nonexistent-folder", "0"}));
    EXPECT_EQ(server.waitStatus(10000), 1);
    EXPECT_NE(server.output.find("Error recording the matches\n"), std::string::npos) << server.output;
    EXPECT_NE(server.errors.find("cubearena-server: cannot read /nonexistent-folder: No such file or "
                                 "directory\n"),
              std::string::npos)
        << server.errors;
}

}  // namespace

#endif
