#pragma once

#include <cstdint>

// Whole milliseconds (seconds) of the monotonic clock, counted from the first reading
// of the process, so float millisecond stamps stay exact for hours of uptime.
int64_t getCurrentMillisecond();
int64_t getCurrentSecond();
