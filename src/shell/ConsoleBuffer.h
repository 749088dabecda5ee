#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Console lines that standard output has not taken yet, in one ring of bytes allocated up
// front: holding lines never allocates, and the console never holds more than the ring.
// A plain value; the console's writer guards it with its lock.
struct ConsoleBuffer {
    std::vector<char> ring;
    size_t reserve = 0;         // the last bytes of room, which only reserved lines may fill
    uint64_t pushed = 0;        // bytes ever appended
    uint64_t taken = 0;         // bytes ever written out
    uint64_t droppedLines = 0;  // ordinary lines that found no room

    ConsoleBuffer(size_t capacity, size_t reserve);

    // Appends the line and a line feed whole, or nothing: false, and counted, when the line
    // does not fit in the room that ordinary lines may use.
    bool pushLine(std::string_view line);
    // The same for a line that may use the reserve too; a failure is not counted (the
    // caller tries again later).
    bool pushReservedLine(std::string_view line);

    size_t size() const;
    // The oldest bytes not yet written that lie in one piece; empty when nothing waits.
    std::string_view front() const;
    // The first n bytes of front() have been written.
    void consume(size_t n);
    // Forgets every byte not yet written.
    void clear();

  private:
    bool append(std::string_view line, size_t room);
    void copyIn(const char* bytes, size_t count);
};
