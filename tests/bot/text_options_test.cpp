#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/BotOptions.h"
#include "bot/BotText.h"

namespace {

TEST(BotText, EscapesEverythingThatCouldBreakOrForgeALine) {
    struct Case {
        std::string in;
        size_t max;
        std::string out;
    };
    const Case cases[] = {
        {"bot1 joined", 30, "bot1 joined"},
        {"evil\nserver: x", 30, "evil\\x0aserver: x"},
        {"\r\t\x1b[2J", 30, "\\x0d\\x09\\x1b[2J"},
        {"back\\slash", 30, "back\\\\slash"},
        {"\x7f\xff", 30, "\\x7f\\xff"},
        {std::string("cut\0hidden", 10), 10, "cut"},
        {"abcdef", 3, "abc"},
        {"", 30, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(bot::escapeText(c.in.data(), c.max), c.out) << c.in;
}

TEST(BotText, PositionsShowOneDecimal) {
    EXPECT_EQ(bot::formatPosition({-1375.2f, 797.701f, -1280.61f}), "(-1375.2, 797.7, -1280.6)");
}

struct OptionCase {
    std::vector<const char*> args;
    bool ok;
    std::string errorPart;
};

using Parse = Result<Parsed<bot::Options>>;

std::string reason(const Parse& r) { return r ? std::string() : r.fault->reason; }

Parse parse(std::vector<const char*> args) {
    args.insert(args.begin(), "cubearena-bot");
    return bot::parseOptions(static_cast<int>(args.size()), args.data());
}

TEST(BotOptions, AcceptsOptionsAnywhereAndRejectsBadOnes) {
    const OptionCase cases[] = {
        {{"127.0.0.1", "12345"}, true, ""},
        {{"127.0.0.1", "12345", "--bots", "3"}, true, ""},
        {{"--mode=idle", "localhost", "--seconds", "2.5", "1"}, true, ""},
        {{"--help"}, true, ""},
        {{"-h", "junk"}, true, ""},
        {{}, false, "HOST and PORT"},
        {{"127.0.0.1"}, false, "HOST and PORT"},
        {{"127.0.0.1", "1", "2"}, false, "HOST and PORT"},
        {{"127.0.0.1", "0"}, false, "PORT"},
        {{"127.0.0.1", "65536"}, false, "PORT"},
        {{"127.0.0.1", "12x"}, false, "PORT"},
        {{"127.0.0.1", "1", "--bots", "0"}, false, "--bots"},
        {{"127.0.0.1", "1", "--bots", "5"}, false, "--bots"},
        {{"127.0.0.1", "1", "--bots"}, false, "needs a value"},
        {{"127.0.0.1", "1", "--mode", "camp"}, false, "--mode"},
        {{"127.0.0.1", "1", "--seconds", "0"}, false, "--seconds"},
        {{"127.0.0.1", "1", "--seconds", "-2"}, false, "--seconds"},
        {{"127.0.0.1", "1", "--seconds", "soon"}, false, "--seconds"},
        {{"127.0.0.1", "1", "--quiet=yes"}, false, "no value"},
        {{"127.0.0.1", "1", "--fast"}, false, "unknown option \"--fast\""},
        {{"127.0.0.1", "1", "-q"}, false, "unknown option \"-q\""},
    };
    for (const OptionCase& c : cases) {
        const Parse r = parse(c.args);
        std::string joined;
        for (const char* a : c.args) joined += std::string(a) + " ";
        EXPECT_EQ(r.ok(), c.ok) << joined << "-> " << reason(r);
        if (!c.ok) {
            EXPECT_NE(reason(r).find(c.errorPart), std::string::npos) << joined << "-> " << reason(r);
        }
    }
}

TEST(BotOptions, ValuesLandInTheirFields) {
    const Parse r = parse({"--name", "ann", "h", "--bots=4", "99", "--mode", "wander",
                                        "--say", "hello there", "--quiet", "--seconds", "7"});
    ASSERT_TRUE(r.ok()) << reason(r);
    EXPECT_EQ(r.value.options.host, "h");
    EXPECT_EQ(r.value.options.port, 99);
    EXPECT_EQ(r.value.options.name, "ann");
    EXPECT_EQ(r.value.options.bots, 4);
    EXPECT_EQ(r.value.options.mode, bot::Mode::Wander);
    EXPECT_TRUE(r.value.options.say);
    EXPECT_EQ(r.value.options.sayText, "hello there");
    EXPECT_TRUE(r.value.options.quiet);
    EXPECT_DOUBLE_EQ(r.value.options.seconds, 7.0);

    const Parse defaults = parse({"h", "1"});
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(defaults.value.options.name, "bot");
    EXPECT_EQ(defaults.value.options.bots, 1);
    EXPECT_EQ(defaults.value.options.mode, bot::Mode::Hunt);
    EXPECT_FALSE(defaults.value.options.say);
    EXPECT_FALSE(defaults.value.options.quiet);
    EXPECT_DOUBLE_EQ(defaults.value.options.seconds, 0.0);
}

TEST(BotOptions, WhatTheBotsWillSendDifferentlyIsSaid) {
    struct Case {
        std::vector<const char*> args;
        std::vector<std::string> warnings;
    };
    const std::string fullLine(29, 's');
    const std::string longLine(30, 'w');
    const Case cases[] = {
        {{"h", "1"}, {}},
        {{"h", "1", "--name", "elevenchars"}, {}},
        {{"h", "1", "--name", "tenletters", "--bots", "4"}, {}},
        {{"h", "1", "--name", "twelve_chars"},
         {"the name 'twelve_chars' is cut to 'twelve_char' (the server keeps 11 characters)"}},
        {{"h", "1", "--name", "elevenchars", "--bots", "2"},
         {"the name 'elevenchars' is cut to 'elevenchar1' (numbered, the server keeps 11 "
          "characters)"}},
        {{"h", "1", "--name", "new\nline_long"},
         {"the name 'new\\x0aline_long' is cut to 'new\\x0aline_lo' (the server keeps 11 "
          "characters)"}},
        {{"h", "1", "--name", ""},
         {"the name is empty: the server announces the bot as ' joined'"}},
        {{"h", "1", "--say", fullLine.c_str()}, {}},
        {{"h", "1", "--say", longLine.c_str()},
         {"the chat line is cut to '" + std::string(29, 'w') +
          "' (a talk record holds 29 characters)"}},
    };
    for (const Case& c : cases) {
        const Parse r = parse(c.args);
        ASSERT_TRUE(r.ok()) << reason(r);
        EXPECT_EQ(bot::optionWarnings(r.value.options), c.warnings) << c.args.back();
    }
}

TEST(BotOptions, NumberedNamesStayDistinctWithinElevenCharacters) {
    EXPECT_EQ(bot::botNames("bot", 1), (std::vector<std::string>{"bot"}));
    EXPECT_EQ(bot::botNames("bot", 3), (std::vector<std::string>{"bot1", "bot2", "bot3"}));
    EXPECT_EQ(bot::botNames("averyverylongname", 1), (std::vector<std::string>{"averyverylo"}));
    EXPECT_EQ(bot::botNames("averyverylongname", 2),
              (std::vector<std::string>{"averyveryl1", "averyveryl2"}));
}

}  // namespace
