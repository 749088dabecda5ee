// The man pages and the bash completion name exactly the options each program's --help
// names: an option added, renamed or dropped in one place shows up here.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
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

// Every -x or --word that starts a word (so not the -C of Ctrl-C nor a word-with-hyphens),
// but not another program's option ("cubearena-server --record").
std::set<std::string> optionsIn(std::string text) {
    static const std::regex otherProgram(R"(cubearena-[a-z]+ --?[A-Za-z][A-Za-z0-9-]*)");
    static const std::regex option(R"((^|[\s\[(|,"])(--?[A-Za-z][A-Za-z0-9-]*))");
    text = std::regex_replace(text, otherProgram, "");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it) {
        found.insert((*it)[2]);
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
    const std::regex line("\\n\\s*" + program + R"(\) options="([^"]*)\")");
    std::smatch match;
    if (!std::regex_search(script, match, line)) return {};
    return optionsIn(" " + match[1].str());
}

std::vector<std::pair<std::string, std::string>> builtPrograms() {
    std::vector<std::pair<std::string, std::string>> programs{
        {"cubearena-server", CUBEARENA_SERVER_PATH}, {"cubearena-bot", CUBEARENA_BOT_PATH}};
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
