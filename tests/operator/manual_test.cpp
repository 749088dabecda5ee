// The man pages and the bash completion name exactly the options each program's --help
// names: an option added, renamed or dropped in one place shows up here.

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "operator/OperatorSupport.h"
#include "support/Subprocess.h"

namespace {

const std::string kDist = std::string(CUBEARENA_SOURCE_DIR) + "/dist/";

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool optionChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }

// Every -x or --word that starts a word (so not the -C of Ctrl-C nor a word-with-hyphens),
// but not another program's option ("cubearena-server --record").
std::set<std::string> optionsIn(const std::string& text) {
    std::set<std::string> found;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '-' || (at > 0 && std::string_view(" \t\n[(|,\"").find(text[at - 1]) ==
                                              std::string_view::npos)) {
            continue;
        }
        size_t end = at + (text.compare(at, 2, "--") == 0 ? 2 : 1);
        if (end >= text.size() || !std::isalpha(static_cast<unsigned char>(text[end]))) continue;
        while (end < text.size() && optionChar(text[end])) ++end;
        const size_t wordEnd = at > 0 && text[at - 1] == ' ' ? at - 1 : std::string::npos;
        size_t wordStart = wordEnd;
        while (wordStart != std::string::npos && wordStart > 0 && optionChar(text[wordStart - 1])) {
            --wordStart;
        }
        const bool otherProgram = wordEnd != std::string::npos &&
                                  text.compare(wordStart, 10, "cubearena-") == 0;
        if (!otherProgram) found.insert(text.substr(at, end - at));
        at = end;
    }
    return found;
}

// roff writes a hyphen that is a minus as \-.
std::string roffText(std::string page) {
    for (size_t at = 0; (at = page.find("\\-", at)) != std::string::npos;) page.erase(at, 1);
    return page;
}

// The options listed for program in the completion's case statement.
std::set<std::string> completionOptions(const std::string& program) {
    const std::string script = contents(kDist + "cubearena.bash-completion");
    const std::string key = " " + program + ") options=\"";
    const size_t start = script.find(key);
    if (start == std::string::npos) return {};
    const size_t from = start + key.size();
    return optionsIn(" " + script.substr(from, script.find('"', from) - from));
}

std::vector<std::pair<std::string, std::string>> builtPrograms() {
    std::vector<std::pair<std::string, std::string>> programs{
        {"cubearena-server", CUBEARENA_SERVER_PATH}, {"cubearena-bot", CUBEARENA_BOT_PATH},
        {"cubearena-ctl", CUBEARENA_CTL_PATH}};
#ifdef CUBEARENA_MAP_PATH
    programs.emplace_back("cubearena-map", CUBEARENA_MAP_PATH);
#endif
#ifdef CUBEARENA_REPLAY_PATH
    programs.emplace_back("cubearena-replay", CUBEARENA_REPLAY_PATH);
#endif
    return programs;
}

TEST(Manual, ManPageAndCompletionNameTheOptionsOfHelp) {
    for (const auto& [name, path] : builtPrograms()) {
        Subprocess help;
        ASSERT_TRUE(help.spawn({path, "--help"})) << name;
        ASSERT_EQ(help.waitStatus(kWaitMs), 0) << name;
        const std::set<std::string> options = optionsIn(help.output);
        ASSERT_TRUE(options.count("--version")) << name << ": " << help.output;

        const std::string page = contents(kDist + "man/" + name + ".1");
        ASSERT_NE(page, "") << name;
        EXPECT_EQ(optionsIn(roffText(page)), options) << name << "'s man page";
        EXPECT_EQ(completionOptions(name), options) << name << "'s completion";
    }
}

TEST(Manual, ManPagesStateTheProgramsVersion) {
    for (const auto& [name, path] : builtPrograms()) {
        const std::string page = contents(kDist + "man/" + name + ".1");
        EXPECT_EQ(page.find(".TH "), 0u) << name;
        EXPECT_NE(page.substr(0, page.find('\n')).find("\"cubearena " CUBEARENA_VERSION "\""),
                  std::string::npos)
            << name;
    }
}

}  // namespace
