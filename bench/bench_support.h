// Work shared by the benchmarks and the instruction-count scenarios: queues
// of entries, the program request done bare (its floors), the codec's
// typical use, and a hand-written encoder of the same record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "acl_tcam.h"

namespace bench {

// n entries of 19 to 48 bytes: a big-endian size word, then filler.
class Entries {
public:
    explicit Entries(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const uint32_t size = 19 + static_cast<uint32_t>(i % 30);
            auto *rec = static_cast<uint8_t *>(std::malloc(size));
            rec[0] = 0;
            rec[1] = 0;
            rec[2] = static_cast<uint8_t>(size >> 8);
            rec[3] = static_cast<uint8_t>(size);
            std::memset(rec + 4, static_cast<int>(i & 0xff), size - 4);
            elems_.push_back(gen_queue_elem{nullptr, rec});
            enqueue_tail(&queue_, &elems_.back());
            total_ += size;
        }
    }
    ~Entries() {
        for (auto &e : elems_) std::free(e.data);
    }
    Entries(const Entries &) = delete;
    Entries &operator=(const Entries &) = delete;

    gen_queue *queue() { return &queue_; }
    uint32_t total() const { return total_; }

private:
    gen_queue queue_{};
    std::deque<gen_queue_elem> elems_;
    uint32_t total_ = 0;
};

inline uint32_t size_of(const gen_queue_elem *e) {
    const auto *p = static_cast<const uint8_t *>(e->data);
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The program request the benchmarks send: to node 0x302 (given as a node
// address), SAP 906, behind the 38-byte program header.
inline constexpr uint32_t kNode = 0x302;
inline constexpr uint32_t kHeader = 38;

// The segments of one request through the platform, each behind a header.
inline void platform_send(mts_handle handle, const uint8_t *payload, uint32_t total) {
    uint8_t header[kHeader] = {};
    uint32_t rest = total, at = 0;
    do {
        const uint32_t len = rest > ACL_TCAM_SEG_MAX ? ACL_TCAM_SEG_MAX : rest;
        mts_iov iov[2] = {{header, kHeader}, {const_cast<uint8_t *>(payload) + at, len}};
        mts_send_opts opts{};
        opts.mode = 1;
        opts.segmented = 1;
        opts.iov = iov;
        opts.iov_count = 2;
        mts_addr dst{kNode, ACL_TCAM_SAP};
        mts_send(handle, &dst, ACL_TCAM_OPC_PROGRAM_ENTRIES, nullptr, 0, nullptr, 0, &opts);
        rest -= len;
        at += len;
    } while (rest > 0);
}

// The bare request: sizes, one buffer, one copy of every entry; with Print
// the library's console lines through printf, with Send the platform's send.
template <bool Print, bool Send>
void bare_request(gen_queue *q, mts_handle handle) {
    if (Print) {
        std::printf("ACL TCAM Event! %s\n", "acl_tcam_send_program_entries");
        std::printf("Choosing LC(addr): %d as the node address\n", static_cast<int>(kNode));
    }
    uint32_t sum = 0;
    for (gen_queue_elem *e = q->head; e != nullptr; e = e->link) {
        sum += size_of(e);
        if (Print) std::printf("Current Sum: %d\n", static_cast<int>(sum));
    }
    if (Print) std::printf("Total Payload Size: %d\n", static_cast<int>(sum));
    auto *buf = static_cast<uint8_t *>(std::malloc(sum));
    uint32_t at = 0;
    for (gen_queue_elem *e = q->head; e != nullptr; e = e->link) {
        const uint32_t n = size_of(e);
        std::memcpy(buf + at, e->data, n);
        at += n;
        if (Print) {
            std::printf("Size of the Entry: %d, Current Offset %d \n", static_cast<int>(n),
                        static_cast<int>(at));
        }
    }
    asm volatile("" : : "r"(buf) : "memory");  // the copy is really made
    if (Print) {
        std::printf("TCAM  Instance: %d\n", 0);
        std::printf("Num Entries   : %d\n", static_cast<int>(q->count));
        std::printf("region_id     : %d\n", 1);
        std::printf("ifIndex       : %x\n", kNode);
        std::printf("VSAN Num      : %d\n", 100);
        std::printf("Flags         : %x\n", 1u);
        std::printf("Sequence Num  : %d\n", 1);
        std::printf("Total Size    : %d\n", static_cast<int>(sum));
        uint32_t rest = sum, seg = 0;
        do {
            const uint32_t len = rest > ACL_TCAM_SEG_MAX ? ACL_TCAM_SEG_MAX : rest;
            std::printf("Header Size   : %d\n", static_cast<int>(kHeader));
            std::printf("Payload Size  : %d\n", static_cast<int>(len));
            std::printf("final Seg     : %d\n", rest <= ACL_TCAM_SEG_MAX ? 1 : 0);
            std::printf("Segment Num   : %d\n", static_cast<int>(++seg));
            rest -= len;
        } while (rest > 0);
    }
    if (Send) platform_send(handle, buf, sum);
    std::free(buf);
}

// The codec's typical use: a kind-0 record of fields 0, 1, 3, 9, 13 and 44
// (35 bytes), four fields set, one read back.
inline constexpr uint64_t kCodecMask = (uint64_t{1} << 0) | (uint64_t{1} << 1) |
                                       (uint64_t{1} << 3) | (uint64_t{1} << 9) |
                                       (uint64_t{1} << 13) | (uint64_t{1} << 44);
inline constexpr uint32_t kVsan = 100;
inline constexpr uint32_t kFcid = 0x00fffcff;
inline constexpr uint16_t kPort = 204;
inline constexpr uint32_t kFcid2 = 0x00010203;

// Returns the FCID read back.
inline uint32_t codec_cycle() {
    acl_tcam_entry *e = nullptr;
    if (acl_tcam_entry_alloc(0, &e, kCodecMask) != ACL_TCAM_OK) std::abort();
    acl_tcam_set_field(0, e, uint64_t{1} << 1, &kVsan);
    acl_tcam_set_field(0, e, uint64_t{1} << 3, &kFcid);
    acl_tcam_set_field(0, e, uint64_t{1} << 9, &kPort);
    acl_tcam_set_field(0, e, uint64_t{1} << 44, &kFcid2);
    uint32_t fcid = 0;
    acl_tcam_get_field(0, e, uint64_t{1} << 3, &fcid);
    std::free(e);
    return fcid;
}

// The same record and the same lines, written by hand for this one mask.
template <bool Print>
uint32_t hand_cycle() {
    constexpr uint32_t size = 35;
    auto *r = static_cast<uint8_t *>(std::malloc(size));
    if (r == nullptr) std::abort();
    std::memset(r, 0, size);
    r[3] = size;
    for (int i = 0; i < 8; ++i) r[4 + i] = static_cast<uint8_t>(kCodecMask >> (8 * i));
    // Slots: field 0 at 12, 1 at 13, 3 at 17, 9 at 21, 13 at 23, 44 at 31.
    r[13] = static_cast<uint8_t>(kVsan >> 24);
    r[14] = static_cast<uint8_t>(kVsan >> 16);
    r[15] = static_cast<uint8_t>(kVsan >> 8);
    r[16] = static_cast<uint8_t>(kVsan);
    if (Print) std::printf("VSAN : %d\n", static_cast<int>(kVsan));
    for (int i = 0; i < 4; ++i) r[17 + i] = static_cast<uint8_t>(kFcid >> (8 * i));
    if (Print) std::printf("FCID : %d.%d.%d\n", (kFcid >> 16) & 0xff, (kFcid >> 8) & 0xff, kFcid & 0xff);
    r[21] = static_cast<uint8_t>(kPort >> 8);
    r[22] = static_cast<uint8_t>(kPort);
    if (Print) std::printf("Value :%d\n", kPort);
    for (int i = 0; i < 4; ++i) r[31 + i] = static_cast<uint8_t>(kFcid2 >> (8 * i));
    if (Print) {
        std::printf("FCID : %d.%d.%d\n", (kFcid2 >> 16) & 0xff, (kFcid2 >> 8) & 0xff, kFcid2 & 0xff);
    }
    const uint32_t fcid = uint32_t{r[17]} | (uint32_t{r[18]} << 8) | (uint32_t{r[19]} << 16) |
                          (uint32_t{r[20]} << 24);
    if (Print) {
        std::printf("Bit Field: %llx, Offset: %d, FCID : %d.%d.%d\n",
                    static_cast<unsigned long long>(kCodecMask), 17, (fcid >> 16) & 0xff,
                    (fcid >> 8) & 0xff, fcid & 0xff);
    }
    asm volatile("" : : "r"(r) : "memory");  // the record is really written
    std::free(r);
    return fcid;
}

// A console callback that only counts what it receives.
inline void count_bytes(const char *, size_t len, void *ctx) { *static_cast<size_t *>(ctx) += len; }

}  // namespace bench
