#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Text files read line by line: only a line feed ends a line (a carriage return stays).
// Only a regular file of at most kMaxFileBytes is read; anything else (missing,
// unreadable, a directory, a device, a FIFO, too big) prints "Error reading file at: "
// and the path, and ends the process with status 1.

// Four times the largest level the loader accepts written plainly (MapManager::kMaxCells
// cells as "1 0 ", 16 MiB).
constexpr int64_t kMaxFileBytes = int64_t{64} << 20;

std::string resourcePath(std::string name);  // always empty
// All lines joined with nothing between them: numbers at line ends fuse.
std::string fileStringContents(std::string path);
// The line with zero-based index n (a negative n reads the first); empty if absent.
std::string fileOneLine(std::string path, int n);
std::vector<std::string> fileVectorStringContents(std::string path);
