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
#pragma once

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
    // Forgets the partial requests to a node, or all of them.
    void drop_node(uint32_t node);
    void clear() { partial_.clear(); }
    size_t partial() const { return partial_.size(); }

private:
    struct Key {
        uintptr_t sender;
        uint32_t node;
        uint32_t opcode;
        uint32_t seq;
        auto operator<=>(const Key &) const = default;
    };
    struct Partial {
        uint32_t next = 2;
        uint32_t total = 0;
        size_t header_len = 0;
        std::optional<uint32_t> doom;
        std::vector<uint8_t> whole;  // the first segment's header, then every slice
    };
    std::map<Key, Partial> partial_;
};

}  // namespace emu::detail
