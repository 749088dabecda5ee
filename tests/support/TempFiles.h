#pragma once

// Temporary files for tests: a name of its own for each test and process (ctest runs tests
// side by side, and several builds may run the same test at once), removed when the test
// program ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

struct TempFiles {
    std::vector<std::string> paths;
    pid_t owner = ::getpid();
    // A death test's child exits through here too; only the test program itself cleans up.
    ~TempFiles() {
        if (::getpid() != owner) return;
        for (const std::string& path : paths) std::remove(path.c_str());
    }
};

inline TempFiles& tempFiles() {
    static TempFiles files;
    return files;
}

inline std::string tempPath(const std::string& name) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string path = ::testing::TempDir() + "cubearena-" + std::to_string(::getpid()) + "-" +
                       (test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "") +
                       "-" + name;
    tempFiles().paths.push_back(path);
    return path;
}

// A folder of the test's own under /tmp, removed with what is in it.
struct TempDir {
    std::string path;
    pid_t owner = ::getpid();  // a death test's child leaves the folder to the test
    TempDir() {
        char pattern[] = "/tmp/cubearena-dir-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path.empty() && ::getpid() == owner) std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};
