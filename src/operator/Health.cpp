#include "operator/Health.h"

#include <iterator>

#include "core/Timing.h"

namespace {

// Each count with the words that follow it on the line, in the line's order.
struct HealthField {
    uint64_t HealthCounts::*count;
    const char* after;
};
constexpr HealthField kHealthFields[] = {
    {&HealthCounts::queueDrops, " datagrams dropped by the queue bound; "},
    {&HealthCounts::receiptsWithheld, " receipts, "},
    {&HealthCounts::fullNoticesWithheld, " game-full notices, "},
    {&HealthCounts::refusalLinesWithheld, " refusal lines, "},
    {&HealthCounts::joinsWithheld, " joins, "},
    {&HealthCounts::announcementsWithheld, " join and leave announcements and "},
    {&HealthCounts::chatLinesWithheld, " chat lines held back by the flood limits; "},
    {&HealthCounts::overrunTicks, " ticks overran their period; "},
    {&HealthCounts::consoleDrops, " console lines dropped by the console bound"},
};
static_assert(sizeof(HealthCounts) == std::size(kHealthFields) * sizeof(uint64_t),
              "every count has its place on the line");

}  // namespace

std::string HealthLine::line(const HealthCounts& totals, int64_t nowMs) {
    if (nowMs - lastLineMs < kIntervalMs) return {};
    HealthCounts since;
    bool grew = false;
    for (const HealthField& f : kHealthFields) {
        since.*f.count = totals.*f.count - reported.*f.count;
        grew = grew || since.*f.count != 0;
    }
    if (!grew) return {};
    const std::string text = "Health, last " + std::to_string((nowMs - lastLineMs) / 1000) +
                             " s: " + describeCounts(since);
    reported = totals;
    lastLineMs = nowMs;
    return text;
}

void HealthLine::print(const HealthCounts& totals, int64_t nowMs,
                       bool (*printer)(std::string_view)) {
    const HealthLine before = *this;
    const std::string text = line(totals, nowMs);
    if (!text.empty() && !printer(text)) *this = before;
}

bool tickOverran(int64_t startMs, int64_t endMs) {
    return static_cast<double>(endMs - startMs) > static_cast<double>(kTickPeriodMs);
}

std::string describeCounts(const HealthCounts& counts) {
    std::string text;
    for (const HealthField& f : kHealthFields) text += std::to_string(counts.*f.count) + f.after;
    return text;
}
