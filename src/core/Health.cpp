#include "core/Health.h"

#include "core/Server.h"

std::string HealthLine::line(const HealthCounts& totals, int64_t nowMs) {
    if (nowMs - lastLineMs < kIntervalMs) return {};
    const HealthCounts d{totals.queueDrops - reported.queueDrops,
                         totals.receiptsWithheld - reported.receiptsWithheld,
                         totals.fullNoticesWithheld - reported.fullNoticesWithheld,
                         totals.refusalLinesWithheld - reported.refusalLinesWithheld,
                         totals.chatLinesWithheld - reported.chatLinesWithheld,
                         totals.overrunTicks - reported.overrunTicks,
                         totals.consoleDrops - reported.consoleDrops};
    if (d.queueDrops == 0 && d.receiptsWithheld == 0 && d.fullNoticesWithheld == 0 &&
        d.refusalLinesWithheld == 0 && d.chatLinesWithheld == 0 && d.overrunTicks == 0 &&
        d.consoleDrops == 0) {
        return {};
    }
    const std::string text =
        "Health, last " + std::to_string((nowMs - lastLineMs) / 1000) + " s: " +
        std::to_string(d.queueDrops) + " datagrams dropped by the queue bound; " +
        std::to_string(d.receiptsWithheld) + " receipts, " + std::to_string(d.fullNoticesWithheld) +
        " game-full notices, " + std::to_string(d.refusalLinesWithheld) + " refusal lines and " +
        std::to_string(d.chatLinesWithheld) + " chat lines held back by the flood limits; " +
        std::to_string(d.overrunTicks) + " ticks overran their period; " +
        std::to_string(d.consoleDrops) + " console lines dropped by the console bound";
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
