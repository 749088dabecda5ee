// The operator's commands on the game alone: the module the console and the control
// socket share, with the shell's kick and say done on the game and delivered to peers.

#include <string>
#include <string_view>
#include <vector>

#include "operator/Admin.h"
#include "server/GameFixture.h"

namespace {

struct CommandsTest : GameFixture {
    int64_t now = 2000;
    std::string console;        // the game's lines from kicks and announcements
    std::vector<char> kicked;   // what the shell was asked to do
    std::vector<std::string> said;
    AdminShell shell;

    void SetUp() override {
        GameFixture::SetUp();
        shell.kick = [this](char id) {
            kicked.push_back(id);
            console += deliver(game->kick(id, now));
        };
        shell.announce = [this](std::string_view text) {
            said.emplace_back(text);
            console += deliver(game->announce(text));
        };
        ASSERT_EQ(join(0, "ann"), '1');
        ASSERT_EQ(join(1, "bob"), '2');
        drainAll();
    }

    AdminAnswer run(const std::string& line, const HealthCounts& totals = {}) {
        const AdminAnswer answer = runAdminCommand(*game, shell, line, now, totals);
        for (const std::string& text : answer.lines) {
            EXPECT_FALSE(text.empty()) << line << ": an empty line ends a control answer early";
        }
        return answer;
    }

    std::vector<std::string> talkHeardBy(int peer) {
        std::vector<std::string> texts;
        for (const Bytes& d : peers[peer].drain()) {
            if (fromServer(d).kind == wire::Reply::Talk) texts.push_back(talkText(d));
        }
        return texts;
    }
};

TEST_F(CommandsTest, StatusListsPlayersRemovalsAndTotals) {
    queue(peers[1], leaveRequest('2'));
    tick(2500);
    now = 9500;
    HealthCounts totals;
    totals.queueDrops = 3;
    totals.overrunTicks = 2;
    const AdminAnswer answer = run("status", totals);
    ASSERT_EQ(answer.lines.size(), 4u);
    EXPECT_EQ(answer.lines[0], "status: 1 of 4 players");
    EXPECT_EQ(answer.lines[1].rfind("player 1 (ann) at 127.0.0.1:40001: score 0, alive, last datagram ", 0), 0u)
        << answer.lines[1];
    EXPECT_EQ(answer.lines[2], "left: player 2 (bob) at 127.0.0.1:40002, leave request, 7 s ago");
    EXPECT_EQ(answer.lines[3], "since the start: " + describeCounts(totals));
    EXPECT_FALSE(answer.quit);
}

TEST_F(CommandsTest, KickGoesThroughTheShellAndTheGameRemovesThePlayer) {
    const AdminAnswer answer = run("kick 2");
    EXPECT_EQ(answer.lines, std::vector<std::string>{"kicked player 2 (bob)"});
    EXPECT_EQ(kicked, std::vector<char>{'2'});
    EXPECT_EQ(game->players.size(), 1u);
    EXPECT_NE(console.find("bob disconnected\n"), std::string::npos) << console;
    const std::vector<std::string> heard = talkHeardBy(0);
    EXPECT_NE(std::find(heard.begin(), heard.end(), "bob disconnected"), heard.end());
    EXPECT_EQ(run("status").lines.at(2), "left: player 2 (bob) at 127.0.0.1:40002, kicked from the console, 0 s ago");
}

TEST_F(CommandsTest, SayAnnouncesItsTextCutToATalkLine) {
    EXPECT_EQ(run("  say   two  blanks  ").lines, std::vector<std::string>{"said: two  blanks"});
    EXPECT_EQ(run("say a line longer than a talk record holds").lines,
              std::vector<std::string>{"said, cut to 29 characters: a line longer than a talk rec"});
    EXPECT_EQ(run("say \x1b[2J").lines, std::vector<std::string>{"said: \\x1b[2J"});
    EXPECT_EQ(said, (std::vector<std::string>{"two  blanks", "a line longer than a talk rec", "\x1b[2J"}));
    for (const int peer : {0, 1}) {
        EXPECT_EQ(talkHeardBy(peer),
                  (std::vector<std::string>{"two  blanks", "a line longer than a talk rec", "\x1b[2J"}));
    }
}

TEST_F(CommandsTest, SayIsLimitedAsAPlayersChatWhenTheShellLimitsIt) {
    LeakyBucket lines(floodlimits::kConsoleSayLines, now);
    uint64_t withheld = 0;
    shell.sayLines = &lines;
    shell.sayLinesWithheld = &withheld;
    const int burst = floodlimits::kConsoleSayLines.burst;
    for (int i = 0; i < burst; ++i) EXPECT_EQ(run("say line " + std::to_string(i)).lines.at(0).rfind("said: ", 0), 0u);
    EXPECT_EQ(run("say one too many").lines,
              std::vector<std::string>{"say: not sent, more than 5 lines a second (10 at once); say it again later"});
    EXPECT_EQ(said.size(), static_cast<size_t>(burst));
    EXPECT_EQ(withheld, 1u);
    now += 1000;  // a second refills five
    EXPECT_EQ(run("say again").lines, std::vector<std::string>{"said: again"});
}

TEST_F(CommandsTest, QuitAsksForTheStopAndSaysNothing) {
    const AdminAnswer answer = run(" quit ");
    EXPECT_TRUE(answer.quit);
    EXPECT_TRUE(answer.lines.empty());
}

// Mistakes get one line and change nothing in the game.
TEST_F(CommandsTest, MistakesAreAnsweredAndDoNothing) {
    const std::string commands = "; commands: status, kick ID, say TEXT, quit";
    struct Case {
        std::string line;
        std::vector<std::string> answer;
    };
    const Case cases[] = {
        {"", {}},
        {"   \t", {}},
        {"dance", {"unknown command 'dance'" + commands}},
        {"STATUS", {"unknown command 'STATUS'" + commands}},
        {"status now", {"unknown command 'status now'" + commands}},
        {"quit later", {"unknown command 'quit later'" + commands}},
        {"esc\x1b[2J", {"unknown command 'esc\\x1b[2J'" + commands}},
        {std::string(kMaxAdminLine + 1, 'x'), {"line too long (more than 1024 characters)" + commands}},
        {"say " + std::string(kMaxAdminLine, 'y'), {"line too long (more than 1024 characters)" + commands}},
        {"kick", {"kick: no player given; status lists them"}},
        {"kick 7", {"kick: no player '7'; status lists them"}},
        {"kick 12", {"kick: no player '12'; status lists them"}},
        {"kick \x1b[2J", {"kick: no player '\\x1b[2J'; status lists them"}},
        {"say", {"say: nothing to say"}},
        {std::string("say a\0b", 7), {"line refused: it holds a NUL byte (\\x00)" + commands}},
    };
    for (const Case& c : cases) {
        const AdminAnswer answer = run(c.line);
        EXPECT_EQ(answer.lines, c.answer) << c.line.substr(0, 40);
        EXPECT_FALSE(answer.quit) << c.line.substr(0, 40);
    }
    EXPECT_TRUE(kicked.empty());
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(game->players.size(), 2u);
}

// The readers of standard input and of the control socket cut lines the same way.
TEST(AdminLines, CutsAtLineFeedsAndKeepsALongLineJustPastTheBound) {
    AdminLines reader;
    std::vector<std::string> lines;
    const auto keep = [&lines](std::string line) { lines.push_back(std::move(line)); };
    const std::string input = "status\nsay hi\n\n" + std::string(5000, 'z') + "\nki";
    // Fed in uneven pieces, as reads deliver them.
    for (size_t at = 0; at < input.size(); at += 7) {
        const std::string piece = input.substr(at, 7);
        reader.feed(piece.data(), piece.size(), keep);
    }
    reader.feed("ck 2\n", 5, keep);
    EXPECT_EQ(lines, (std::vector<std::string>{"status", "say hi", "", std::string(kMaxAdminLine + 1, 'z'),
                                               "kick 2"}));
    EXPECT_TRUE(reader.pending.empty());
}

}  // namespace
