// The installed layout: cmake --install into a prefix of the test's own, then the
// installed programs run from elsewhere.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/Notify.h"
#include "operator/OperatorSupport.h"

namespace {

namespace fs = std::filesystem;

// One install for the test program, removed when it ends.
struct InstallTest : ::testing::Test {
    static fs::path prefix;
    static std::string installOutput;
    static int installStatus;

    static void SetUpTestSuite() {
        char pattern[] = "/tmp/cubearena-install-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        prefix = pattern;
        Subprocess install;
        install.spawn({CUBEARENA_CMAKE_COMMAND, "--install", CUBEARENA_BUILD_DIR, "--prefix",
                       prefix.string(), "--strip"});
        installStatus = install.waitStatus(60000);
        installOutput = install.output;
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        if (!prefix.empty()) fs::remove_all(prefix, ignored);
    }
    void SetUp() override {
        ASSERT_FALSE(prefix.empty());
        ASSERT_EQ(installStatus, 0) << installOutput;
    }
};

fs::path InstallTest::prefix;
std::string InstallTest::installOutput;
int InstallTest::installStatus = -1;

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A stripped program has no symbol table section.
bool stripped(const fs::path& program) {
    const std::string bytes = contents(program);
    return !bytes.empty() && bytes.find(".symtab") == std::string::npos;
}

// The programs this build made: the drawing tools only with Cairo.
std::vector<std::string> builtPrograms() {
    std::vector<std::string> programs{"cubearena-server", "cubearena-bot", "cubearena-ctl"};
#ifdef CUBEARENA_MAP_PATH
    programs.push_back("cubearena-map");
#endif
#ifdef CUBEARENA_REPLAY_PATH
    programs.push_back("cubearena-replay");
#endif
    return programs;
}

TEST_F(InstallTest, ProgramsInBinTheLevelAndUnitInShare) {
    for (const std::string& program : builtPrograms()) {
        const fs::path path = prefix / "bin" / program;
        ASSERT_TRUE(fs::exists(path)) << path;
        EXPECT_TRUE(stripped(path)) << path;
    }
    EXPECT_TRUE(fs::exists(prefix / "share/cubearena/mapdata"));
    const std::string text = contents(prefix / "share/cubearena/cubearena.service");
    // A server that cannot tell systemd it is ready must not be waited for.
    const std::string type = notifyAvailable() ? "notify" : "simple";
    EXPECT_NE(text.find("\nType=" + type + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("WatchdogSec=") != std::string::npos, notifyAvailable()) << text;
    EXPECT_NE(text.find("\nExecStart=" + (prefix / "bin/cubearena-server").string() +
                        " --control /run/cubearena/control $CUBEARENA_OPTIONS ${CUBEARENA_PORT}\n"),
              std::string::npos)
        << text;
    const fs::path defaults = prefix / "etc/default/cubearena";
    EXPECT_NE(text.find("\nEnvironmentFile=-" + defaults.string() + "\n"), std::string::npos)
        << text;
    EXPECT_NE(contents(defaults).find("\nCUBEARENA_PORT=27960\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(prefix / "lib"));
}

TEST_F(InstallTest, ManPagesCompletionDocsAndLicence) {
    for (const std::string& program : builtPrograms()) {
        EXPECT_TRUE(fs::exists(prefix / "share/man/man1" / (program + ".1.gz"))) << program;
        const std::string completion =
            contents(prefix / "share/bash-completion/completions" / program);
        EXPECT_NE(completion.find("complete -F "), std::string::npos) << program;
    }
    const fs::path doc = prefix / "share/doc/cubearena";
    for (const char* name : {"README.md", "protocol.md", "cubearena.lua"}) {
        EXPECT_TRUE(fs::exists(doc / name)) << name;
    }
    EXPECT_NE(contents(doc / "copyright").find("License: Expat"), std::string::npos);
}

TEST_F(InstallTest, TheInstalledServerFindsItsLevelFromAnotherDirectory) {
    ServerProcess server;
    server.workingDirectory = "/";
    ASSERT_TRUE(server.spawn({(prefix / "bin/cubearena-server").string(), "0"}));
    const std::string head = server.linesThrough("Server is listening on port ", kWaitMs);
    ASSERT_NE(head, "") << server.output << server.errors;
    EXPECT_EQ(server.errors, "");
    const std::string marker = "Server is listening on port ";
    Listener ann;
    ASSERT_TRUE(ann.join(static_cast<uint16_t>(std::stoi(head.substr(head.rfind(marker) +
                                                                     marker.size()))),
                         "ann"));
    EXPECT_TRUE(ann.hears("ann joined"));

    for (const std::string& program : builtPrograms()) {
        Subprocess version;
        version.workingDirectory = "/";
        ASSERT_TRUE(version.spawn({(prefix / "bin" / program).string(), "--version"}));
        EXPECT_EQ(version.waitStatus(kWaitMs), 0) << program;
        EXPECT_EQ(version.output, program + " " CUBEARENA_VERSION "\n");
    }
}

}  // namespace
