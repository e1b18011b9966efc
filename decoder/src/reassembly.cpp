// Joining the segments of a segmented request (Session).
#include <sys/mman.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "internal.h"

namespace acl::decoder {
namespace {

// Joins the entry bytes of requests sent in several segments, so that the last segment is decoded
// with the whole request at hand. Session::decode reads the segment words of each message: a first
// segment opens a joining under its sender, node, opcode and sequence number, later ones append to
// it, and the final one passes the joined bytes to decode_into. A segment that does not fit ends
// the joining, and unjoined_ remembers the key so that later segments can be explained. Messages
// have to be passed in the order they were sent, since segment numbers must rise by one.
constexpr size_t kReserveAtMost = size_t{64} << 20;

// The segment words of a segmented request's header.
struct SegmentHead {
    // Bytes before the entries; total_size counts these too.
    size_t header;
    uint32_t seq_num, segment, total_size;
    bool final_seg;
};

// Gives nothing for replies, for opcodes without segment words and for headers cut short; the
// caller then decodes the message by itself.
std::optional<SegmentHead> segment_head(const Message &m) {
    if (m.direction != Direction::request) return std::nullopt;
    const Wire w(m.bytes);
    size_t header = 0;
    switch (m.opcode) {
        case ACL_TCAM_OPC_PROGRAM_ENTRIES: {
            // The flags follow four 4-byte words and two single bytes, hence offset 18. The gen-6
            // word comes after them, so the offset holds before the layout is known.
            const auto flags = w.u32(18);
            if (!flags) return std::nullopt;
            header = layout_size((*flags & ACL_TCAM_GEN6_REQD_FLAG) != 0 ? Layout(kProgramGen6)
                                                                         : Layout(kProgram));
            break;
        }
        case ACL_TCAM_OPC_UPDATE_MATCH_PROGRAM: header = layout_size(kUpdMatchProg); break;
        case ACL_TCAM_OPC_SEARCH_OVERWRITE: header = layout_size(kSearchOverwrite); break;
        default: return std::nullopt;
    }
    if (!w.has(0, header)) return std::nullopt;
    // The three layouts of segmented requests and the gen-6 variant all begin with these four
    // words, and has() has covered them.
    return SegmentHead{header, *w.u32(0), *w.u32(4), *w.u32(8), *w.u32(12) != 0};
}

std::string record_text(uint64_t record) {
    return record != 0 ? "record #" + std::to_string(record) : std::string("an earlier message");
}

}  // namespace

namespace {

// Both allocate and deallocate choose by this bound; the pointer itself does not tell which way it
// was obtained.
constexpr size_t kMapFrom = size_t{4} << 20;
constexpr size_t kHuge = size_t{2} << 20;

// Rounds up to whole huge pages: 5 MiB becomes 6 MiB.
size_t mapped_size(size_t n) { return (n + kHuge - 1) / kHuge * kHuge; }

}  // namespace

uint8_t *Session::JoinAllocator::allocate(size_t n) {
    if (n < kMapFrom) {
        // malloc(0) may return null, which the next test would take for a failure, so one byte is
        // requested instead.
        void *p = std::malloc(n == 0 ? 1 : n);
        if (p == nullptr) std::abort();  // as the standard allocator does without exceptions
        return static_cast<uint8_t *>(p);
    }
    // A large request gets memory of its own, on huge pages where the system
    // offers them and with its pages in place at once: a page fault per 4 KB
    // as the bytes arrive costs more than reading them.  Mapped with room to
    // begin on a huge-page boundary; the rest is given back.
    const size_t size = mapped_size(n);
    void *m = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::abort();
    const auto at = reinterpret_cast<uintptr_t>(m);
    // For a mapping that starts 1 MiB past a 2 MiB boundary, begin lies 1 MiB further on, and 1
    // MiB is unmapped at each end. For an aligned one, the whole spare 2 MiB goes from the end.
    const uintptr_t begin = (at + kHuge - 1) / kHuge * kHuge;
    if (begin != at) munmap(m, begin - at);
    if (at + kHuge != begin) munmap(reinterpret_cast<void *>(begin + size), at + kHuge - begin);
    auto *p = reinterpret_cast<uint8_t *>(begin);
#ifdef MADV_HUGEPAGE
    // This advice must precede the populating below, which would otherwise put small pages in
    // place. Both calls only tune speed, so their results are ignored: pages not populated here
    // arrive on first touch.
    madvise(p, size, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    madvise(p, size, MADV_POPULATE_WRITE);
#endif
    return p;
}

// n must be the size given to allocate: it selects free or munmap and yields the mapped length.
void Session::JoinAllocator::deallocate(uint8_t *p, size_t n) noexcept {
    if (n < kMapFrom) {
        std::free(p);
    } else {
        munmap(p, mapped_size(n));
    }
}

Session::Session(Options options) : options_(std::move(options)) {}

Result Session::decode(const Message &in) {
    Out out(options_.text, &options_.sink);
    out.set_json(options_.json_entries);
    Message m = in;
    m.segments = Segments::alone;
    const auto head = segment_head(in);
    // Segment 0, or a first segment that is also final, has nothing to join. A joining open under
    // the same key is left untouched.
    if (!head || head->segment == 0 || (head->segment == 1 && head->final_seg)) {
        decode_into(out, m, options_);
        return out.finish();
    }
    // Cannot wrap: segment_head returns a value only when the whole header is present.
    const size_t slice = in.bytes.size() - head->header;
    const Key key{in.sender, in.node, in.opcode, head->seq_num};
    const auto found = joining_.find(key);
    // Erasing the entry ends any reference into it, so callers copy the texts they need
    // beforehand. The order number is kept for pending() to sort by.
    const auto give_up = [&](decltype(found) it) {
        gave_up_.emplace_back(it->second.order, it->second.seen);
        joining_.erase(it);
    };

    if (head->segment == 1) {
        // A new request; one still open under the same key will never end.
        unjoined_.erase(key);
        std::string replaced;
        if (found != joining_.end()) {
            replaced = record_text(found->second.seen.first_record);
            give_up(found);
        }
        // A first segment with more to follow must carry exactly ACL_TCAM_SEG_MAX entry bytes and
        // leave some for later. The test against the header comes first so that the subtraction
        // cannot wrap; with a 38-byte header, a total_size of 5000 means 4962 entry bytes.
        const bool fits = head->total_size >= head->header && slice == ACL_TCAM_SEG_MAX &&
                          slice < head->total_size - head->header;
        if (fits) {
            Joining j;
            j.seen = {in.opcode, in.node, in.sender, head->seq_num, 1, slice,
                      head->total_size - head->header, in.record};
            j.header = head->header;
            j.total_size = head->total_size;
            j.order = ++begun_;
            // Room for the whole request at once (up to a bound: the size is
            // the message's word, not yet a fact).
            j.bytes.reserve(std::min<size_t>(j.seen.whole_bytes, kReserveAtMost));
            j.bytes.assign(in.bytes.begin() + static_cast<std::ptrdiff_t>(head->header),
                           in.bytes.end());
            // emplace would leave an existing entry as it was, so the old joining has to be erased
            // above.
            joining_.emplace(key, std::move(j));
            m.segments = Segments::held;
        } else {
            // false records that the joining never started, true (set further down) that it
            // started and was given up.
            unjoined_[key] = {in.record, false};
        }
        decode_into(out, m, options_);
        if (!replaced.empty()) {
            // A plain line and not a mark: the earlier request's failure does not make this
            // message malformed.
            out.line(1, "the request begun in %s with the same sender, node, opcode and sequence "
                     "number never completed", replaced.c_str());
        }
        return out.finish();
    }

    if (found == joining_.end()) {
        decode_into(out, m, options_);
        const auto seen = unjoined_.find(key);
        if (seen == unjoined_.end()) {
            out.mark(1, "no earlier segment of this request was seen: its entries cannot be read");
            return out.finish();
        }
        out.mark(1, "segment %" PRIu32 " belongs to the request begun in %s, which %s: its entries "
                 "cannot be read", head->segment, record_text(seen->second.first).c_str(),
                 seen->second.second ? "was given up" : "was not joined (its first segment does not fit)");
        // The final segment ends the request, so its key need not be remembered.
        if (head->final_seg) unjoined_.erase(seen);
        return out.finish();
    }
    Joining &j = found->second;
    char why[160] = "";
    const uint32_t expected = j.seen.segments + 1;
    const size_t end = j.bytes.size() + slice;
    // The first test that fails supplies the reason. By the last one, a final segment must end
    // exactly at whole_bytes, while others must be full and stop short of it: were a full slice
    // 1000 bytes, a request of 2500 would end its segments at 1000, 2000 and 2500.
    if (head->segment != expected) {
        std::snprintf(why, sizeof why, "segment %" PRIu32 " was expected", expected);
    } else if (head->total_size != j.total_size) {
        std::snprintf(why, sizeof why, "its total_size %" PRIu32 " is not the first segment's %" PRIu32,
                      head->total_size, j.total_size);
    } else if (head->header != j.header) {
        std::snprintf(why, sizeof why, "its header is %zu bytes, the first segment's %zu",
                      head->header, j.header);
    } else if (head->final_seg ? end != j.seen.whole_bytes
                               : slice != ACL_TCAM_SEG_MAX || end >= j.seen.whole_bytes) {
        std::snprintf(why, sizeof why, "its entry bytes %zu to %zu do not fit the request's %zu",
                      j.bytes.size(), end, j.seen.whole_bytes);
    }
    if (why[0] != '\0') {
        // Copied now because give_up destroys j.
        const std::string begun = record_text(j.seen.first_record);
        // Segments still to come will find this note and report the request as given up; after a
        // final segment none are expected.
        if (!head->final_seg) unjoined_[key] = {j.seen.first_record, true};
        give_up(found);
        decode_into(out, m, options_);
        out.mark(1, "segment %" PRIu32 " does not continue the request begun in %s (%s): that "
                 "request is given up", head->segment, begun.c_str(), why);
        return out.finish();
    }
    j.bytes.insert(j.bytes.end(), in.bytes.begin() + static_cast<std::ptrdiff_t>(head->header),
                   in.bytes.end());
    // The checks above make this the old count plus one, so it also serves as the number of
    // segments joined.
    j.seen.segments = head->segment;
    j.seen.entry_bytes = j.bytes.size();
    if (!head->final_seg) {
        m.segments = Segments::held;
        decode_into(out, m, options_);
        return out.finish();
    }
    m.segments = Segments::last;
    m.whole = j.bytes;
    m.joined = head->segment;
    decode_into(out, m, options_);
    // Comes after the decode because m.whole was set from j.bytes, which goes with the entry.
    joining_.erase(found);
    return out.finish();
}

// Lists the requests given up and those still open, in the order they began, and changes nothing:
// a second call repeats them. Sorting is needed because gave_up_ is in order of giving up and
// joining_ is walked by key.
std::vector<Session::Pending> Session::pending() const {
    std::vector<std::pair<uint64_t, Pending>> all = gave_up_;
    for (const auto &[key, j] : joining_) all.emplace_back(j.order, j.seen);
    std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<Pending> out;
    for (const auto &[order, p] : all) out.push_back(p);
    return out;
}

std::string Session::pending_text(const Pending &p) {
    const char *name = request_name(p.opcode);
    char buf[320];
    // Text beyond the buffer would be cut, not overrun. The string from record_text lives until
    // the call ends, so its c_str() stays valid throughout.
    std::snprintf(buf, sizeof buf,
                  "!! request %s (opcode %" PRIu32 ") to node 0x%" PRIx32 ", seq_num %" PRIu32
                  ", begun in %s, never completed: %" PRIu32 " segments, %zu of its %zu entry bytes\n",
                  name != nullptr ? name : "unknown request", p.opcode, p.node, p.seq_num,
                  record_text(p.first_record).c_str(), p.segments, p.entry_bytes, p.whole_bytes);
    return buf;
}

}  // namespace acl::decoder
