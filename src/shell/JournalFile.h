#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/Result.h"

// A journal file or a pipe, read a block at a time as JournalFraming says (game/Journal.h).
// A directory, a device, a FIFO that would block at open, or a file above
// kMaxJournalFileBytes is refused, with a one-line reason.
Result<std::vector<uint8_t>> readJournalFile(const std::string& path);
