// The installed layout: cmake --install into a prefix of the test's own, then the
// installed programs run from elsewhere.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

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

TEST_F(InstallTest, ProgramsInBinTheLevelAndUnitInShare) {
    for (const char* program : {"cubearena-server", "cubearena-bot", "cubearena-map"}) {
        const fs::path path = prefix / "bin" / program;
        ASSERT_TRUE(fs::exists(path)) << path;
        EXPECT_TRUE(stripped(path)) << path;
    }
    EXPECT_TRUE(fs::exists(prefix / "share/cubearena/mapdata"));
    const std::string text = contents(prefix / "share/cubearena/cubearena.service");
    EXPECT_NE(text.find("\nType=notify\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExecStart=" + (prefix / "bin/cubearena-server").string() + " "),
              std::string::npos)
        << text;
    EXPECT_FALSE(fs::exists(prefix / "lib"));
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

    Subprocess version;
    version.workingDirectory = "/";
    ASSERT_TRUE(version.spawn({(prefix / "bin/cubearena-map").string(), "--version"}));
    EXPECT_EQ(version.waitStatus(kWaitMs), 0);
    EXPECT_EQ(version.output, "cubearena-map " CUBEARENA_VERSION "\n");
}

}  // namespace
