// Helpers for the entry request suites: queues of raw entry records, a
// chassis with the card families the requests care about, and expected
// message text.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform_fixture.h"

// A queue of entry records owned by the test.  A record is a big-endian u32
// entry_size covering the whole record, then any bytes; records are built
// raw, so these suites do not depend on the entry codec.
class EntryQueue {
public:
    EntryQueue() = default;
    EntryQueue(const EntryQueue &) = delete;
    EntryQueue &operator=(const EntryQueue &) = delete;
    ~EntryQueue() {
        for (void *p : records_) std::free(p);
    }

    // Appends a record of n bytes (n >= 4) whose bytes after the size word
    // follow a pattern seeded by the record's position.
    EntryQueue &add(uint32_t n) {
        swplat::Bytes rec = be32(n);
        for (uint32_t i = 4; i < n; ++i) {
            rec.push_back(static_cast<uint8_t>(i * 7u + records_.size() * 13u + 1u));
        }
        return add_record(rec);
    }
    // Appends a record with an entry_size word of 0 (and no other bytes).
    EntryQueue &add_empty_record() { return add_record(be32(0)); }
    // Appends records of `each` bytes (and one shorter one) adding up to total.
    EntryQueue &fill_to(uint32_t total, uint32_t each = 4000) {
        while (total > 0) {
            const uint32_t n = total >= each + 4 || total == each ? each : total;
            add(n);
            total -= n;
        }
        return *this;
    }

    gen_queue *get() { return &queue_; }
    uint32_t count() const { return queue_.count; }
    // What the queue's entries look like back to back.
    const swplat::Bytes &bytes() const { return bytes_; }
    const std::vector<uint32_t> &sizes() const { return sizes_; }

private:
    EntryQueue &add_record(const swplat::Bytes &rec) {
        void *p = std::malloc(rec.size());
        std::memcpy(p, rec.data(), rec.size());
        records_.push_back(p);
        elems_.push_back(gen_queue_elem{nullptr, p});
        enqueue_tail(&queue_, &elems_.back());
        const uint32_t declared = (uint32_t{rec[0]} << 24) | (uint32_t{rec[1]} << 16) |
                                  (uint32_t{rec[2]} << 8) | rec[3];
        bytes_.insert(bytes_.end(), rec.begin(), rec.begin() + declared);
        sizes_.push_back(declared);
        return *this;
    }

    gen_queue queue_{};
    std::deque<gen_queue_elem> elems_;
    std::vector<void *> records_;
    swplat::Bytes bytes_;
    std::vector<uint32_t> sizes_;
};

// What a piece of code printed.  The capture ends before the caller checks
// anything, so failure messages reach the real console.
struct Console {
    std::string out;
    std::string err;
};
template <class F>
Console captured(F &&f) {
    swplat::ConsoleCapture capture;
    f();
    return {capture.out(), capture.err()};
}

// printf into a std::string, for building expected console text.
inline std::string fmt(const char *f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// The running-sum lines of the sizing pass over entries of these sizes.
inline std::string sum_text(const std::vector<uint32_t> &sizes) {
    std::string out;
    uint32_t sum = 0;
    for (uint32_t s : sizes) out += fmt("Current Sum: %d\n", static_cast<int>(sum += s));
    return out;
}

// The lines of the copying pass: one per copied entry (none when there is
// nothing to copy).
inline std::string copy_text(const std::vector<uint32_t> &sizes) {
    std::string out;
    uint32_t at = 0;
    for (uint32_t s : sizes) at += s;
    if (at == 0) return out;
    at = 0;
    for (uint32_t s : sizes) {
        at += s;
        out += fmt("Size of the Entry: %d, Current Offset %d \n", static_cast<int>(s),
                   static_cast<int>(at));
    }
    return out;
}

// The lines payload assembly prints for one queue: running sums, the total,
// then one line per copied entry.
inline std::string assembly_text(const std::vector<uint32_t> &sizes) {
    uint32_t sum = 0;
    for (uint32_t s : sizes) sum += s;
    return sum_text(sizes) + fmt("Total Payload Size: %d\n", static_cast<int>(sum)) +
           copy_text(sizes);
}

inline swplat::Bytes slice(const swplat::Bytes &b, size_t off, size_t len) {
    return swplat::Bytes(b.begin() + static_cast<std::ptrdiff_t>(off),
                         b.begin() + static_cast<std::ptrdiff_t>(off + len));
}

inline swplat::Bytes u8(uint8_t v) { return {v}; }

// An unsegmented entry request as the service saw it: opcode and destination,
// the caller's reference, options with mode 1, no segmentation and the two
// scatter elements.
inline void expect_one_message(const swplat::SentMessage &m, uint32_t opcode, uint32_t node,
                               uint32_t sap) {
    EXPECT_EQ(m.opcode, opcode);
    EXPECT_EQ(m.dst.node, node);
    EXPECT_EQ(m.dst.sap, sap);
    EXPECT_TRUE(m.has_ref);
    EXPECT_EQ(m.opts.mode, 1u);
    EXPECT_EQ(m.opts.segmented, 0u);
    EXPECT_EQ(m.opts.iov_count, 2u);
}

// A dump reply: status, a word not read, sequence number, 16 bytes not read,
// the dump word, a word not read, then the dumped data.
inline swplat::Bytes dump_reply(uint32_t status, uint32_t seq, uint32_t word, const swplat::Bytes &data) {
    return cat({be32(status), hex("a1a2a3a4"), be32(seq), swplat::Bytes(16, 0xb5), be32(word),
                hex("c1c2c3c4"), data});
}

// A reply without payload and every prefix of `full` shorter than `need`:
// the replies a decoder that reads `need` bytes must refuse.
inline std::vector<swplat::Reply> too_short_replies(const swplat::Bytes &full, size_t need) {
    std::vector<swplat::Reply> out{std::nullopt};
    for (size_t n = 0; n < need && n <= full.size(); ++n) out.emplace_back(slice(full, 0, n));
    return out;
}

// A flat request as the service saw it: opcode and destination, one payload
// and no scatter list, and send options cleared but for mode (2 and group 1
// when the transport made it a group delivery), or no options at all when
// mode is std::nullopt.
inline void expect_flat_message(const swplat::SentMessage &m, uint32_t opcode, uint32_t node,
                                uint32_t sap, std::optional<uint32_t> mode) {
    EXPECT_EQ(m.opcode, opcode);
    EXPECT_EQ(m.dst.node, node);
    EXPECT_EQ(m.dst.sap, sap);
    EXPECT_TRUE(m.flat);
    ASSERT_EQ(m.has_opts, mode.has_value());
    if (!mode) return;
    EXPECT_EQ(m.opts.mode, *mode);
    EXPECT_EQ(m.opts.group, *mode == 2 ? 1u : 0u);
    EXPECT_EQ(m.opts.segmented, 0u);
    EXPECT_EQ(m.opts.iov, nullptr);
    EXPECT_EQ(m.opts.iov_count, 0u);
    EXPECT_EQ(m.opts.node_list, nullptr);
}

// Card identifiers the requests distinguish.
constexpr uint16_t kIpsCard = 0x173;    // IPS (drovel) linecard
constexpr uint16_t kStromCard = 0x180;  // STROM linecard, takes the gen-6 format
constexpr uint16_t kPlainCard = 0x100;  // any other linecard

// Slot s is node ((s + 1) << 8) | 2.
constexpr uint32_t node_of_slot(uint8_t slot) { return (uint32_t{slot} + 1u) << 8 | 2u; }

// An interface of the given type in slot `slot`, known to the index map and
// served by that slot's node.
inline void add_intf(uint32_t if_index, uint8_t type, uint8_t slot) {
    swplat::Interface i;
    i.type = type;
    i.slot = slot;
    i.idx_slot = slot;
    i.node = node_of_slot(slot);
    swplat::add_interface(if_index, i);
}

// Fixture for the entry requests: a platform plus a reply helper.
class RequestTest : public PlatformTest {
protected:
    // Runs f (returning a status) with the console captured into console_ and
    // the library's allocations counted into alloc_ (the fail_at-th fails).
    template <class F>
    auto run(F &&f, size_t fail_at = 0) {
        decltype(f()) result{};
        console_ = captured([&] {
            swplat::alloc_window_begin(fail_at);
            result = f();
            alloc_ = swplat::alloc_window_end();
        });
        return result;
    }

    Console console_;
    swplat::AllocStats alloc_;

    // A received reply carrying `reply` (std::nullopt: no payload), to feed a
    // decoder.  The caller drops it.
    mts_msg_ref receive(const swplat::Reply &reply) {
        swplat::script_reply(reply);
        const mts_addr dst{0x102, 906};
        mts_msg_ref req{}, rep{};
        EXPECT_EQ(acl_tcam_mts_send(handle_, &dst, 1, nullptr, 0, &req, nullptr), 0u);
        EXPECT_EQ(acl_tcam_mts_recv(handle_, &req, &rep), 0u);
        return rep;
    }
};
