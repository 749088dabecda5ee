#include "game/FloodLimit.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <chrono>

LeakyBucket::LeakyBucket(FloodRate r, int64_t nowMs)
    : rate(r), tokens(r.burst * kTokenScale), lastMs(nowMs) {}

void LeakyBucket::refill(int64_t nowMs) {
    const int64_t capacity = rate.burst * kTokenScale;
    if (nowMs <= lastMs) return;
    // Past the time a whole refill takes the bucket is full whatever it held; the bound
    // also keeps the product below overflow.
    const int64_t elapsed = nowMs - lastMs;
    lastMs = nowMs;
    if (elapsed >= capacity / rate.perSecond + 1) {
        tokens = capacity;
        return;
    }
    tokens += elapsed * rate.perSecond;  // perSecond thousandths a millisecond
    if (tokens > capacity) tokens = capacity;
}

bool LeakyBucket::full() const { return tokens >= rate.burst * kTokenScale; }
bool LeakyBucket::hasToken() const { return tokens >= kTokenScale; }
void LeakyBucket::takeToken() { tokens -= kTokenScale; }

FloodLimit::FloodLimit(FloodRate a, FloodRate t, uint64_t seed, bool spareLoopback)
    : perAddress(a),
      total(t),
      hashSeed(seed),
      sparesLoopback(spareLoopback),
      totalBucket(t, 0),
      slots(kSlots) {}

FloodLimit::Slot& FloodLimit::slotFor(uint32_t address, int64_t nowMs) {
    // Fibonacci hashing of the seeded address; the top bits pick the first slot.
    const uint64_t mixed = (address ^ hashSeed) * 0x9E3779B97F4A7C15ull;
    const size_t first = static_cast<size_t>(mixed >> 52) & (kSlots - 1);
    // Best slot to take over: an unused one, else an idle one, else the least recently used.
    enum Preference { busy, idle, unused };
    Slot* reuse = nullptr;
    Preference best = busy;
    for (size_t n = 0; n < kProbe; ++n) {
        Slot& slot = slots[(first + n) & (kSlots - 1)];
        if (slot.used && slot.address == address) return slot;
        Preference preference = unused;
        if (slot.used) {
            slot.bucket.refill(nowMs);
            preference = slot.bucket.full() ? idle : busy;
        }
        if (reuse == nullptr || preference > best ||
            (preference == busy && best == busy && slot.lastUse < reuse->lastUse)) {
            reuse = &slot;
            best = preference;
        }
    }
    reuse->used = true;
    reuse->address = address;
    reuse->bucket = LeakyBucket(perAddress, nowMs);
    return *reuse;
}

bool FloodLimit::allow(const Client& from, int64_t nowMs) {
    if (sparesLoopback && (ntohl(from.addr.sin_addr.s_addr) >> 24) == 127) {
        ++passed;
        return true;
    }
    Slot& slot = slotFor(from.addr.sin_addr.s_addr, nowMs);
    slot.lastUse = ++uses;
    slot.bucket.refill(nowMs);
    totalBucket.refill(nowMs);
    if (!slot.bucket.hasToken() || !totalBucket.hasToken()) {
        ++limited;
        return false;
    }
    slot.bucket.takeToken();
    totalBucket.takeToken();
    ++passed;
    return true;
}

uint64_t randomFloodSeed() {
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof(seed), GRND_NONBLOCK) == static_cast<ssize_t>(sizeof(seed))) {
        return seed;
    }
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}
