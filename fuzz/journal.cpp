// Any bytes as a journal file into the reader. It must end at the closing block, at its
// last whole block (a journal cut short at the end, unfinished), or with one line that
// says what is wrong and where, and never read past the input. Whatever it reads without
// a fault must survive being written again: the journal made from its header and steps
// reads back to the same header and steps.
//
// Input: the file's bytes.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "game/Journal.h"

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

void checkError(const std::string& error, size_t size) {
    FUZZ_CHECK(error.find('\n') == std::string::npos);
    FUZZ_CHECK(startsWith(error, "not a cubearena journal at byte ") ||
               startsWith(error, "unsupported journal at byte ") ||
               startsWith(error, "journal truncated at byte ") ||
               startsWith(error, "journal corrupted at byte "));
    const size_t at = error.find(" at byte ") + 9;
    size_t offset = 0;
    size_t n = at;
    for (; n < error.size() && error[n] >= '0' && error[n] <= '9'; ++n) {
        offset = offset * 10 + static_cast<size_t>(error[n] - '0');
    }
    FUZZ_CHECK(n > at && n + 2 <= error.size() && error.compare(n, 2, ": ") == 0);
    FUZZ_CHECK(offset <= size);
}

void checkEntry(const JournalEntry& entry) {
    FUZZ_CHECK(entry.step == JournalStep::tick || entry.datagrams.empty());
    for (const GenericMessage& message : entry.datagrams) {
        FUZZ_CHECK(message.client.addr.sin_family == AF_INET);
        FUZZ_CHECK(message.client.addrLen == 16);
    }
}

bool sameEntries(const std::vector<JournalEntry>& a, const std::vector<JournalEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t n = 0; n < a.size(); ++n) {
        if (a[n].step != b[n].step || a[n].clockMs != b[n].clockMs) return false;
        if (a[n].player != b[n].player || a[n].text != b[n].text) return false;
        if (!(a[n].sent == b[n].sent)) return false;
        if (a[n].datagrams.size() != b[n].datagrams.size()) return false;
        for (size_t i = 0; i < a[n].datagrams.size(); ++i) {
            const GenericMessage& x = a[n].datagrams[i];
            const GenericMessage& y = b[n].datagrams[i];
            if (std::memcmp(x.data, y.data, sizeof(x.data)) != 0) return false;
            if (!samePeer(x.client, y.client)) return false;
        }
    }
    return true;
}

struct Read {
    JournalReader reader;
    std::vector<JournalEntry> entries;
};

void readAll(std::span<const uint8_t> bytes, Read& read) {
    if (!read.reader.open(bytes)) return;
    JournalEntry entry;
    while (read.reader.next(entry)) {
        checkEntry(entry);
        read.entries.push_back(entry);
    }
    // Once stopped, it stays stopped.
    FUZZ_CHECK(!read.reader.next(entry));
}

int runJournal(const uint8_t* data, size_t size) {
    Read read;
    readAll({data, size}, read);
    const JournalReader& reader = read.reader;
    FUZZ_CHECK(!(reader.ended && reader.unfinished));
    FUZZ_CHECK((reader.ended || reader.unfinished) == reader.error.empty());
    FUZZ_CHECK(reader.entriesRead == read.entries.size());
    if (!reader.error.empty()) {
        checkError(reader.error, size);
        return 0;
    }
    FUZZ_CHECK(reader.ended ? reader.offset == size : reader.wholeBytes <= size);

    const std::vector<uint8_t> again = encodeJournal(reader.header, read.entries);
    Read reread;
    readAll(again, reread);
    FUZZ_CHECK(reread.reader.ended && reread.reader.end == JournalEnd::closed);
    FUZZ_CHECK(reread.reader.header == reader.header);
    FUZZ_CHECK(sameEntries(reread.entries, read.entries));
    return 0;
}

}  // namespace

int fuzzJournal(const uint8_t* data, size_t size) { return runJournal(data, size); }

CUBEARENA_FUZZ_ENTRY(fuzzJournal)
