#pragma once

#include <cstdint>

// Whole milliseconds (seconds) of the monotonic clock, counted from the first reading
// of the process, so float millisecond stamps stay exact for hours of uptime.
int64_t getCurrentMillisecond();
int64_t getCurrentSecond();

// One tick every sixtieth of a second, in single precision.
constexpr float kTickPeriodMs = 16.666666f;

// Whole milliseconds the main loop sleeps after a tick that started at tickStartMs when
// the clock now reads nowMs: the rest of the period, truncated; 0 when the tick overran.
int64_t tickSleepMs(int64_t tickStartMs, int64_t nowMs);
