#include "shell/MatchJournals.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

Result<uint64_t> parseByteSize(std::string_view text) {
    const Fault noSize{{}, "not a size such as 500M or 2G: \"" + std::string(text) + "\""};
    uint64_t value = 0;
    size_t n = 0;
    for (; n < text.size() && text[n] >= '0' && text[n] <= '9'; ++n) {
        if (value > (UINT64_MAX - 9) / 10) return noSize;
        value = value * 10 + static_cast<uint64_t>(text[n] - '0');
    }
    if (n == 0 || text.size() - n > 1) return noSize;
    int shift = 0;
    if (n < text.size()) {
        const std::string_view units = "KMGT";
        const size_t unit = units.find(text[n]);
        if (unit == std::string_view::npos) return noSize;
        shift = 10 * static_cast<int>(unit + 1);
    }
    if (value > (UINT64_MAX >> shift)) return noSize;
    return value << shift;
}

std::string matchJournalName(int64_t msSince1970, uint16_t port, int n) {
    const auto seconds = static_cast<std::time_t>(msSince1970 / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char start[32];
    std::strftime(start, sizeof(start), "%Y%m%d-%H%M%S", &parts);
    std::string name = std::string(start) + "-" + std::to_string(port);
    if (n > 1) name += "-" + std::to_string(n);
    return name + ".journal";
}

namespace {

bool digits(std::string_view text, size_t count) {
    if (text.size() != count) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The order of a server journal's name (its start, then its number in that second), or
// nothing for any other name.
std::optional<std::pair<std::string, int>> journalOrder(std::string_view name, uint16_t port) {
    constexpr std::string_view kSuffix = ".journal";
    if (name.size() < 15 + kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
    const std::string_view start = name.substr(0, 15);
    if (!digits(start.substr(0, 8), 8) || start[8] != '-' || !digits(start.substr(9), 6)) {
        return std::nullopt;
    }
    std::string_view rest = name.substr(15, name.size() - 15 - kSuffix.size());
    const std::string portPart = "-" + std::to_string(port);
    if (!rest.starts_with(portPart)) return std::nullopt;
    rest.remove_prefix(portPart.size());
    int n = 1;
    if (!rest.empty()) {
        if (rest[0] != '-' || rest.size() < 2 || rest.size() > 4 || rest[1] == '0' ||
            !digits(rest.substr(1), rest.size() - 1)) {
            return std::nullopt;
        }
        n = std::stoi(std::string(rest.substr(1)));
        if (n < 2) return std::nullopt;
    }
    return std::make_pair(std::string(start), n);
}

}  // namespace

Result<std::vector<StoredJournal>> listMatchJournals(const std::string& dir, uint16_t port) {
    std::vector<StoredJournal> found;
    DIR* folder = ::opendir(dir.c_str());
    if (folder == nullptr) return Fault{{}, "cannot read " + dir + ": " + std::strerror(errno)};
    std::vector<std::pair<std::pair<std::string, int>, StoredJournal>> journals;
    for (dirent* entry = ::readdir(folder); entry != nullptr; entry = ::readdir(folder)) {
        const std::optional<std::pair<std::string, int>> order = journalOrder(entry->d_name, port);
        if (!order) continue;
        // Not through links: a link named like a journal is not one.
        struct stat info {};
        if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        journals.push_back({*order, {entry->d_name, static_cast<uint64_t>(info.st_size)}});
    }
    ::closedir(folder);
    std::sort(journals.begin(), journals.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& journal : journals) found.push_back(std::move(journal.second));
    return found;
}

KeptJournals keepMatchJournalsWithin(const std::string& dir, uint16_t port, uint64_t keepBytes) {
    KeptJournals kept;
    const Result<std::vector<StoredJournal>> listed = listMatchJournals(dir, port);
    if (!listed) {
        kept.within = *listed.fault;
        return kept;
    }
    const std::vector<StoredJournal>& journals = listed.value;
    uint64_t total = 0;
    for (const StoredJournal& journal : journals) total += journal.bytes;
    for (const StoredJournal& journal : journals) {
        if (total <= keepBytes) break;
        const std::string path = dir + "/" + journal.name;
        if (::unlink(path.c_str()) != 0) {
            kept.within = Fault{{}, withErrno("cannot remove " + path, errno)};
            break;
        }
        total -= journal.bytes;
        kept.removed.push_back(journal.name);
    }
    return kept;
}

int64_t wallClockNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
