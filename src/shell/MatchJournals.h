#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/Result.h"

// Journals kept one per match in a directory, within a budget: a match runs from the first
// join into an empty game to the moment it is empty again, and its journal is
// DIR/YYYYMMDD-HHMMSS-PORT.journal after its start (UTC; a second match in the same second
// gets -2, -3... before .journal). Only files named so, for this server's port, and
// regular ones, count as the server's journals: nothing else in DIR is ever touched.

// Four players around the clock write about 335 MB a day: a gigabyte keeps three days.
constexpr uint64_t kDefaultRecordKeepBytes = uint64_t{1} << 30;
// A budget must hold a header with a level in it and some play.
constexpr uint64_t kLeastRecordKeepBytes = uint64_t{4} << 10;

struct MatchJournalOptions {
    std::string dir;
    uint16_t port = 0;
    uint64_t keepBytes = kDefaultRecordKeepBytes;
};

// A size such as 2G, 500M, 64K or 1048576 (K, M, G, T are powers of 1024), or the fault
// that the text is no such size.
Result<uint64_t> parseByteSize(std::string_view text);

// The file name of the n-th match that started in the second of msSince1970 (from 1).
std::string matchJournalName(int64_t msSince1970, uint16_t port, int n = 1);

struct StoredJournal {
    std::string name;
    uint64_t bytes = 0;
};

// The server's journals in dir for port, oldest first; false with a reason when the
// directory cannot be read.
Result<std::vector<StoredJournal>> listMatchJournals(const std::string& dir, uint16_t port);

struct KeptJournals {
    std::vector<std::string> removed;  // the names removed, oldest first
    Result<> within;  // the fault that stopped the removing short of the budget
};

// Removes the oldest of them until the rest take at most keepBytes. A failure to list or
// remove leaves the rest as they are: what was removed till then, and the fault.
KeptJournals keepMatchJournalsWithin(const std::string& dir, uint16_t port, uint64_t keepBytes);

// The wall clock, in ms since 1970, for a match's start.
int64_t wallClockNowMs();
