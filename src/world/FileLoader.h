#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/Result.h"

// Text files read line by line: only a line feed ends a line (a carriage return stays).
// Only a regular file of at most kMaxFileBytes is read; anything else (missing,
// unreadable, a directory, a device, a FIFO, too big) is a fault whose line is
// "Error reading file at: " and the path.

// Four times the largest level the loader accepts written plainly (MapManager::kMaxCells
// cells as "1 0 ", 16 MiB).
constexpr int64_t kMaxFileBytes = int64_t{64} << 20;

std::string resourcePath(std::string name);  // always empty
// All lines joined with nothing between them: numbers at line ends fuse.
Result<std::string> fileStringContents(std::string path);
// The line with zero-based index n (a negative n reads the first); empty if absent.
Result<std::string> fileOneLine(std::string path, int n);
Result<std::vector<std::string>> fileVectorStringContents(std::string path);
