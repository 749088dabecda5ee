#include "shell/ConsoleBuffer.h"

#include <algorithm>
#include <cstring>

ConsoleBuffer::ConsoleBuffer(size_t capacity, size_t reserve)
    : ring(capacity), reserve(std::min(reserve, capacity)) {}

bool ConsoleBuffer::pushLine(std::string_view line) {
    if (append(line, ring.size() - reserve)) return true;
    ++droppedLines;
    return false;
}

bool ConsoleBuffer::pushReservedLine(std::string_view line) { return append(line, ring.size()); }

size_t ConsoleBuffer::size() const { return static_cast<size_t>(pushed - taken); }

std::string_view ConsoleBuffer::front() const {
    if (ring.empty()) return {};
    const size_t start = static_cast<size_t>(taken % ring.size());
    return {ring.data() + start, std::min(size(), ring.size() - start)};
}

void ConsoleBuffer::consume(size_t n) { taken += std::min(n, size()); }

void ConsoleBuffer::clear() { taken = pushed; }

bool ConsoleBuffer::append(std::string_view line, size_t room) {
    // Compared as sizes, so a line longer than the whole ring cannot wrap the sum.
    if (line.size() >= room || size() > room - line.size() - 1) return false;
    copyIn(line.data(), line.size());
    copyIn("\n", 1);
    return true;
}

void ConsoleBuffer::copyIn(const char* bytes, size_t count) {
    const size_t start = static_cast<size_t>(pushed % ring.size());
    const size_t first = std::min(count, ring.size() - start);
    std::memcpy(ring.data() + start, bytes, first);
    std::memcpy(ring.data(), bytes + first, count - first);
    pushed += count;
}
