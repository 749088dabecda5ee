#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzSupport.h"

namespace {

namespace fs = std::filesystem;

struct Target {
    const char* name;
    int (*body)(const uint8_t*, size_t);
};

const Target kTargets[] = {
    {"level", fuzzLevel},
    {"datagrams", fuzzDatagrams},
    {"journal", fuzzJournal},
};

std::vector<fs::path> inputsOf(const char* target) {
    std::vector<fs::path> inputs;
    for (const char* folder : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(CUBEARENA_FUZZ_DIR) / folder / target;
        if (!fs::is_directory(dir)) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            if (entry.is_regular_file()) inputs.push_back(entry.path());
        }
    }
    return inputs;
}

// A broken invariant or a sanitizer finding ends the program, naming the input just
// started; a clean run is every input passing.
TEST(FuzzReplayTest, EveryCommittedInputPassesItsTarget) {
    for (const Target& target : kTargets) {
        const std::vector<fs::path> inputs = inputsOf(target.name);
        EXPECT_FALSE(inputs.empty()) << target.name << " has no seed corpus";
        for (const fs::path& input : inputs) {
            std::ifstream file(input, std::ios::binary);
            const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
            std::fprintf(stderr, "replaying %s\n", input.c_str());
            target.body(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        }
    }
}

}  // namespace
