#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "world/FileLoader.h"
#include "support/TempFiles.h"
#include "support/UnreadableFiles.h"
#include "world/FilePath.h"

namespace {

std::string writeTempFile(const std::string& name, const std::string& bytes) {
    const std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

}  // namespace

TEST(FilePath, AppPathIsTheExecutablesFolder) {
    const std::string app = getAppPath();
    ASSERT_FALSE(app.empty());
    EXPECT_NE(app.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(app + "/cubearena-tests-world"));
}

TEST(FilePath, ResourcePathsJoinWithoutNormalising) {
    EXPECT_EQ(getResourcePath("mapdata"), getAppPath() + "/Resources/mapdata");
    EXPECT_EQ(getResourcePath("maps/../x"), getAppPath() + "/Resources/maps/../x");
    EXPECT_EQ(resourcePath("mapdata"), "");
}

struct LinesCase {
    const char* name;
    std::string bytes;
    std::string joined;
    std::vector<std::string> lines;
};

TEST(FileLoader, OnlyLineFeedsEndLines) {
    const LinesCase cases[] = {
        {"empty", "", "", {}},
        {"no-final-lf", "a\nb", "ab", {"a", "b"}},
        {"final-lf", "a\nb\n", "ab", {"a", "b"}},
        {"crlf", "1 2\r\n3 4\r\n", "1 2\r3 4\r", {"1 2\r", "3 4\r"}},
        {"fusing", "1 2\n3 4\n", "1 23 4", {"1 2", "3 4"}},
        {"empty-lines", "\n\nx\n", "x", {"", "", "x"}},
        {"lone-cr", "a\rb", "a\rb", {"a\rb"}},
    };
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeTempFile(c.name, c.bytes);
        EXPECT_EQ(fileStringContents(path).value, c.joined);
        EXPECT_EQ(fileVectorStringContents(path).value, c.lines);
        const int count = static_cast<int>(c.lines.size());
        for (int n = -3; n <= count + 1; ++n) {
            const std::string expected = c.lines.empty() ? "" : n < 0 ? c.lines[0]
                                         : n < count             ? c.lines[n]
                                                                 : "";
            EXPECT_EQ(fileOneLine(path, n).value, expected) << "n = " << n;
        }
        std::remove(path.c_str());
    }
}

// Each reader returns the fault the server's entry point prints ("Error reading file at: "
// and the path, as it always read) and prints nothing itself.
TEST(FileLoader, OnlyARegularFileOfSaneSizeIsRead) {
    using Reader = std::optional<Fault> (*)(const std::string&);
    const Reader readers[] = {
        [](const std::string& p) { return fileStringContents(p).fault; },
        [](const std::string& p) { return fileOneLine(p, 0).fault; },
        [](const std::string& p) { return fileVectorStringContents(p).fault; },
    };
    for (size_t i = 0; i < unreadableFiles().size(); ++i) {
        const UnreadableFile& file = unreadableFiles()[i];
        SCOPED_TRACE(file.what);
        const std::string path = tempPath("refused-" + std::to_string(i));
        ASSERT_TRUE(file.make(path));
        for (const Reader read : readers) {
            ::testing::internal::CaptureStdout();
            const std::optional<Fault> fault = read(path);
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
            ASSERT_TRUE(fault.has_value());
            EXPECT_EQ(fault->line, "Error reading file at: " + path);
            EXPECT_EQ(fault->reason.rfind("cannot read " + path + ": ", 0), 0u) << fault->reason;
        }
    }
}
