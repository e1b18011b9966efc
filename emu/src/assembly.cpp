// Segment reassembly.
#include "assembly.h"

#include <algorithm>

#include "wire.h"

namespace emu::detail {

namespace {
// What a request may reserve up front on the word of its first segment.
constexpr size_t kMostReserved = size_t{64} << 20;
constexpr uint32_t kMostTotal = 1u << 31;
}  // namespace

Reassembly::Result Reassembly::take(uintptr_t sender, uint32_t node, uint32_t opcode,
                                    std::span<const uint8_t> req, size_t header_len,
                                    std::optional<uint32_t> doom) {
    wire::Reader r(req);
    Result out;
    out.seq = r.u32();
    const uint32_t segment = r.u32();
    const uint32_t total = r.u32();
    const uint32_t final_seg = r.u32();
    auto result = [&](Step step) {
        if (doom && step != Step::pending) {
            out.step = Step::doomed;
            out.status = *doom;
        } else {
            out.step = step;
        }
        return std::move(out);
    };
    if (!r.ok() || req.size() < header_len || final_seg > 1) return result(Step::malformed);

    const Key key{sender, node, opcode, out.seq};
    auto it = partial_.find(key);
    if (segment == 1) {
        if (it != partial_.end()) partial_.erase(it);  // a stale request: replaced
        if (final_seg == 1 && total == 0) {
            out.whole.assign(req.begin(), req.end());  // high priority: taken whole
            return result(Step::whole);
        }
        // A request is at most 2 GiB (where its records are kept says so).
        if (total < header_len || req.size() > total || total >= kMostTotal) return result(Step::bad);
        if (final_seg == 1) {
            if (req.size() != total) return result(Step::bad);
            out.whole.assign(req.begin(), req.end());
            return result(Step::whole);
        }
        Partial p;
        p.total = total;
        p.header_len = header_len;
        p.doom = doom;
        p.whole.reserve(std::min<size_t>(total, kMostReserved));
        p.whole.assign(req.begin(), req.end());
        partial_.emplace(key, std::move(p));
        return result(Step::pending);
    }

    // A later segment: it continues the partial request or ends it.
    if (it == partial_.end()) return result(Step::bad);
    Partial &p = it->second;
    doom = p.doom;
    const auto slice = req.subspan(header_len);
    // The header must be the first segment's, length first: the gen-6 flag
    // decides the length per segment.
    const bool fits = segment == p.next && header_len == p.header_len && total == p.total &&
                      std::equal(req.begin() + 16, req.begin() + static_cast<std::ptrdiff_t>(header_len),
                                 p.whole.begin() + 16) &&
                      slice.size() <= p.total - p.whole.size();
    if (!fits) {
        partial_.erase(it);
        return result(Step::bad);
    }
    p.whole.insert(p.whole.end(), slice.begin(), slice.end());
    ++p.next;
    if (final_seg == 0) return result(Step::pending);
    const bool complete = p.whole.size() == p.total;
    out.whole = std::move(p.whole);
    partial_.erase(it);
    if (!complete) {
        out.whole.clear();
        return result(Step::bad);
    }
    return result(Step::whole);
}

void Reassembly::drop_node(uint32_t node) {
    std::erase_if(partial_, [node](const auto &kv) { return kv.first.node == node; });
}

}  // namespace emu::detail
