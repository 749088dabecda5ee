#include "game/Recording.h"

#include <cstdint>
#include <vector>

SentDigest digestOf(const Outbox& outbox) {
    SentDigest digest;
    for (const Outgoing& out : outbox.datagrams) {
        digest.add(out.to, out.datagram.bytes, static_cast<size_t>(out.datagram.size));
    }
    return digest;
}

namespace {

void putBucket(const LeakyBucket& bucket, std::vector<uint8_t>& out) {
    putJournalSignedVarint(bucket.tokens, out);
    putJournalSignedVarint(bucket.lastMs, out);
}

void getBucket(JournalCursor& in, LeakyBucket& bucket) {
    bucket.tokens = in.signedVarint();
    bucket.lastMs = in.signedVarint();
}

// The used slots only: an idle server's limits hold a handful.
void putLimit(const FloodLimit& limit, std::vector<uint8_t>& out) {
    putBucket(limit.totalBucket, out);
    putJournalVarint(limit.uses, out);
    putJournalVarint(limit.passed, out);
    putJournalVarint(limit.limited, out);
    uint64_t used = 0;
    for (const FloodLimit::Slot& slot : limit.slots) used += slot.used;
    putJournalVarint(used, out);
    for (size_t n = 0; n < limit.slots.size(); ++n) {
        const FloodLimit::Slot& slot = limit.slots[n];
        if (!slot.used) continue;
        putJournalVarint(n, out);
        putJournalVarint(slot.address, out);
        putJournalVarint(slot.lastUse, out);
        putBucket(slot.bucket, out);
    }
}

bool getLimit(JournalCursor& in, FloodLimit& limit) {
    getBucket(in, limit.totalBucket);
    limit.uses = in.varint();
    limit.passed = in.varint();
    limit.limited = in.varint();
    const uint64_t used = in.varint();
    if (!in.ok || used > limit.slots.size()) return false;
    for (FloodLimit::Slot& slot : limit.slots) slot = FloodLimit::Slot{};
    for (uint64_t n = 0; n < used; ++n) {
        const uint64_t index = in.varint();
        if (!in.ok || index >= limit.slots.size()) return false;
        FloodLimit::Slot& slot = limit.slots[index];
        slot.used = true;
        slot.address = static_cast<uint32_t>(in.varint());
        slot.lastUse = in.varint();
        slot.bucket.rate = limit.perAddress;
        getBucket(in, slot.bucket);
    }
    return in.ok;
}

}  // namespace

std::string encodeMatchState(const Game& game) {
    std::vector<uint8_t> out;
    putJournalVarint(game.spawns.state, out);
    for (const FloodLimit* limit : {&game.fullNoticeLimit, &game.refusalLineLimit,
                                    &game.joinLimit, &game.announcementLimit}) {
        putLimit(*limit, out);
    }
    for (const bool unannounced : game.joinUnannounced) out.push_back(unannounced ? 1 : 0);
    putJournalVarint(game.announcementsWithheld, out);
    for (const LeakyBucket& bucket : game.chatBuckets) {
        putJournalSignedVarint(bucket.rate.perSecond, out);
        putJournalSignedVarint(bucket.rate.burst, out);
        putBucket(bucket, out);
    }
    putJournalVarint(game.chatLinesWithheld, out);
    return {out.begin(), out.end()};
}

Result<> restoreMatchState(Game& game, std::string_view state) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(state.data());
    JournalCursor in{bytes, 0, state.size()};
    game.spawns.state = in.varint();
    bool ok = true;
    for (FloodLimit* limit : {&game.fullNoticeLimit, &game.refusalLineLimit, &game.joinLimit,
                              &game.announcementLimit}) {
        ok = ok && getLimit(in, *limit);
    }
    for (bool& unannounced : game.joinUnannounced) {
        const uint8_t* flag = in.take(1);
        ok = ok && flag != nullptr && *flag <= 1;
        unannounced = flag != nullptr && *flag == 1;
    }
    game.announcementsWithheld = in.varint();
    for (LeakyBucket& bucket : game.chatBuckets) {
        bucket.rate.perSecond = in.signedVarint();
        bucket.rate.burst = in.signedVarint();
        getBucket(in, bucket);
    }
    game.chatLinesWithheld = in.varint();
    ok = ok && in.ok && in.left() == 0;
    if (!ok) return Fault{{}, "the match state in its header does not parse"};
    return {};
}
