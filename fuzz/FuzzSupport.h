#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Shared by the fuzz targets and their replay in tests/harden. A broken invariant aborts,
// so libFuzzer keeps the input and a replay fails loudly, in every build type.
#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) fuzzFailure(#condition, __FILE__, __LINE__);                     \
    } while (0)

[[noreturn]] inline void fuzzFailure(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::abort();
}

// Reads fixed-size values off the front of the input; once it runs dry every value is zero.
struct FuzzBytes {
    const uint8_t* data;
    size_t size;

    bool empty() const { return size == 0; }

    void take(void* out, size_t count) {
        const size_t n = count < size ? count : size;
        std::memset(out, 0, count);
        if (n > 0) std::memcpy(out, data, n);
        data += n;
        size -= n;
    }

    template <typename T>
    T take() {
        T value;
        take(&value, sizeof(value));
        return value;
    }
};

// Each target's body, named so that both can live in one replay program.
int fuzzLevel(const uint8_t* data, size_t size);
int fuzzDatagrams(const uint8_t* data, size_t size);
int fuzzJournal(const uint8_t* data, size_t size);

// The libFuzzer entry point of a target; the replay build leaves it out.
#ifdef CUBEARENA_FUZZ_REPLAY
#define CUBEARENA_FUZZ_ENTRY(body)
#else
#define CUBEARENA_FUZZ_ENTRY(body)                                                         \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {              \
        return body(data, size);                                                           \
    }
#endif
