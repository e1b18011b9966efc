// Reassembly of segmented requests (program, update-match-and-program,
// search-and-overwrite).
//
// Segments are joined per sender, node, opcode and sequence number.  Each
// carries the request's header (sequence number, segment number, total
// size, final flag, then the rest of the header); segment numbers run 1, 2,
// 3 ...; every segment repeats the first one's header but for its number and
// final flag, and the final one brings the request to total_size.  A first
// segment replaces whatever partial request was kept under its key (a request
// that failed or was refused half way changes nothing).  A high-priority
// program (total_size 0, one segment) is taken whole.
//
// What partial requests hold is bounded: a partial request older than the
// age limit is dropped, and when all of them together hold more than the
// byte limit the oldest go first (a request alone over the limit is bad).
// A buffer grows with the segments that arrive (room for a few segments of
// the first one's size at first), never with the total_size a first segment
// claims; the room held is what counts against the byte limit.  A sender's partial requests can be dropped at once
// (when its connection ends).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace emu::detail {

class Reassembly {
public:
    enum class Step {
        whole,      // the request is complete: `whole` holds it
        pending,    // more segments to come: no reply
        bad,        // gap, duplicate, header or size mismatch: the request is dropped
        malformed,  // the segment's own header does not parse
        doomed,     // complete, and answered with `status` without being applied
    };
    struct Result {
        Step step = Step::pending;
        uint32_t seq = 0;
        uint32_t status = 0;
        std::vector<uint8_t> whole;
    };

    // Takes one segment whose header is `header_len` bytes.  `doom`: the
    // request this segment starts is to be answered with that status at its
    // final segment, and nothing of it applied.
    Result take(uintptr_t sender, uint32_t node, uint32_t opcode, std::span<const uint8_t> req,
                size_t header_len, std::optional<uint32_t> doom);
    // Forgets the partial requests to a node, or of a sender, or all of them.
    void drop_node(uint32_t node);
    void drop_sender(uintptr_t sender);
    void clear() {
        partial_.clear();
        bytes_ = 0;
    }
    size_t partial() const { return partial_.size(); }
    // Bytes the partial requests hold, as counted against the limit.
    size_t partial_bytes() const { return bytes_; }
    // The limits: bytes all partial requests together may hold, and how long
    // one may wait for its next segment.
    void set_limits(size_t most_bytes, std::chrono::milliseconds most_age);

private:
    struct Key {
        uintptr_t sender;
        uint32_t node;
        uint32_t opcode;
        uint32_t seq;
        auto operator<=>(const Key &) const = default;
    };
    using Clock = std::chrono::steady_clock;
    struct Partial {
        Clock::time_point last;  // when its latest segment came
        uint32_t next = 2;
        uint32_t total = 0;
        size_t header_len = 0;
        std::optional<uint32_t> doom;
        std::vector<uint8_t> whole;  // the first segment's header, then every slice
    };
    // What one partial request counts for: the room it holds and its
    // bookkeeping.
    static size_t cost(const Partial &p) { return p.whole.capacity() + kEntryCost; }
    static constexpr size_t kEntryCost = 128;
    void erase(std::map<Key, Partial>::iterator it);
    bool make_room(std::map<Key, Partial>::iterator keep);
    void sweep(Clock::time_point now);

    std::map<Key, Partial> partial_;
    size_t bytes_ = 0;
    size_t most_bytes_;
    std::chrono::milliseconds most_age_;
    Clock::time_point next_sweep_{};

public:
    Reassembly();
};

}  // namespace emu::detail
