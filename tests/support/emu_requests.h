// Hand-built requests to the linecard service emulator and a fixture that
// sends them through the software platform: the request layouts as the
// emulator reads them (emu.h), records of kind 0, and the reply layouts.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "acl_tcam/emu.h"
#include "platform_fixture.h"

namespace emu_requests {

using swplat::Bytes;

inline constexpr uint32_t kLc = 0x102;   // slot 0
inline constexpr uint32_t kLc2 = 0x302;  // slot 2

// Kind-0 records: fields 0, 3, 9 (19 bytes) and fields 0, 1 (17 bytes).
inline const Bytes kRecA = hex("00000013 09020000 00000000 03 fffcff00 00cc");
inline const Bytes kRecB = hex("00000011 03000000 00000000 05 0000000a");
inline const Bytes kRecC = hex("00000011 03000000 00000000 06 0000000b");
inline const Bytes kRecD = hex("00000011 03000000 00000000 07 0000000c");
inline const Bytes kRecE = hex("00000011 03000000 00000000 08 0000000d");

inline Bytes u8v(uint8_t v) { return {v}; }
inline uint32_t size32(const Bytes &b) { return static_cast<uint32_t>(b.size()); }

// Program header (38 bytes): seq, segment, total, final, instance, region,
// flags, reserved, count, if_index, vsan.
inline Bytes program_hdr(uint32_t seq, uint32_t segment, uint32_t total, uint32_t final_seg,
                         uint8_t region, uint32_t count, uint32_t flags = 0) {
    return cat({be32(seq), be32(segment), be32(total), be32(final_seg), u8v(0), u8v(region),
                be32(flags), be32(0), be32(count), be32(0x11), be32(1)});
}
inline Bytes program_req(uint32_t seq, uint8_t region, std::initializer_list<Bytes> recs) {
    const Bytes body = cat(recs);
    return cat({program_hdr(seq, 1, 38 + size32(body), 1, region, static_cast<uint32_t>(recs.size())), body});
}
// Delete header (26 bytes).  With flag 4 the header's count is 0 and the
// records are counted from the payload.
inline Bytes delete_req(uint32_t seq, uint8_t region, std::initializer_list<Bytes> recs, uint32_t flags = 0) {
    const uint32_t n = (flags & 4) != 0 ? 0 : static_cast<uint32_t>(recs.size());
    return cat({be32(seq), u8v(0), u8v(region), be32(flags), be32(n), be32(0x11), be32(1), be32(0), cat(recs)});
}
// Program at a location (26 bytes): seq, instance, region, flags,
// top2bottom, if_index, location, count.
inline Bytes at_location_req(uint32_t seq, uint8_t region, uint32_t top2bottom, uint32_t location,
                             std::initializer_list<Bytes> recs) {
    return cat({be32(seq), u8v(0), u8v(region), be32(0), be32(top2bottom), be32(0x11), be32(location),
                be32(static_cast<uint32_t>(recs.size())), cat(recs)});
}
// Update matching (18 bytes): seq, instance, region, if_index, flags,
// count; the records in (match, replacement) pairs.
inline Bytes update_matching_req(uint32_t seq, uint8_t region, std::initializer_list<Bytes> recs) {
    return cat({be32(seq), u8v(0), u8v(region), be32(0x11), be32(0),
                be32(static_cast<uint32_t>(recs.size())), cat(recs)});
}
// Move matching (19 bytes): seq, instance, source, destination, if_index,
// flags, count.
inline Bytes move_matching_req(uint32_t seq, uint8_t from, uint8_t to, std::initializer_list<Bytes> recs) {
    return cat({be32(seq), u8v(0), u8v(from), u8v(to), be32(0x11), be32(0),
                be32(static_cast<uint32_t>(recs.size())), cat(recs)});
}
// Update-match-and-program (42 bytes), whole in one segment: seq, segment,
// total, final, instance, region, if_index, vsan, flags, the two counts and
// the offset of the records to program.
inline Bytes update_and_program_req(uint32_t seq, uint8_t region, std::initializer_list<Bytes> del,
                                    std::initializer_list<Bytes> prog) {
    const Bytes d = cat(del), p = cat(prog);
    return cat({be32(seq), be32(1), be32(42 + size32(d) + size32(p)), be32(1), u8v(0), u8v(region),
                be32(0x11), be32(1), be32(0), be32(static_cast<uint32_t>(del.size())),
                be32(static_cast<uint32_t>(prog.size())), be32(size32(d)), d, p});
}
// Search and overwrite (46 bytes): as above with an auxiliary word before
// the offset of the overwrite records.
inline Bytes search_overwrite_req(uint32_t seq, uint8_t region, std::initializer_list<Bytes> search,
                                  std::initializer_list<Bytes> over) {
    const Bytes s = cat(search), o = cat(over);
    return cat({be32(seq), be32(1), be32(46 + size32(s) + size32(o)), be32(1), u8v(0), u8v(region),
                be32(0x11), be32(0), be32(1), be32(static_cast<uint32_t>(search.size())),
                be32(static_cast<uint32_t>(over.size())), be32(0), be32(size32(s)), s, o});
}

inline Bytes basic(uint32_t status, uint32_t seq) { return cat({be32(status), be32(0), be32(seq)}); }
inline Bytes program_reply(uint32_t status, uint32_t seq) { return cat({basic(status, seq), be32(0)}); }
inline Bytes match_reply(uint32_t word0, uint32_t status, uint32_t seq) {
    return cat({be32(word0), be32(status), be32(0), be32(seq)});
}

class EmuRequestTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        svc_ = std::make_unique<emu::Service>();
        svc_->add_linecard(kLc);
        svc_->add_linecard(kLc2);
    }
    void TearDown() override {
        svc_.reset();
        PlatformTest::TearDown();
    }

    // Sends one request and returns the reply's payload (nothing when no
    // reply came within the wait).  `send_rc` receives mts_send's result.
    std::optional<Bytes> ask(uint32_t node, uint32_t sap, uint32_t opcode, const Bytes &req,
                             mts_handle h = nullptr, int *send_rc = nullptr) {
        if (h == nullptr) h = handle_;
        mts_addr dst{node, sap};
        mts_msg_ref ref{}, rep{};
        const int rc = mts_send(h, &dst, opcode, const_cast<uint8_t *>(req.data()), size32(req), &ref, 0, nullptr);
        if (send_rc != nullptr) *send_rc = rc;
        if (rc < 0) return std::nullopt;
        mts_recv_opts opts{};
        opts.mode = 1;
        opts.timeout = 5;
        opts.rr_token = mts_rr_token_get(&ref);
        const int got = mts_recv(h, &rep, &opts);
        mts_drop(h, &ref);
        if (got < 0) return std::nullopt;
        const auto *p = static_cast<const uint8_t *>(mts_payload_get(&rep));
        Bytes out(p, p + mts_payload_size(&rep));
        mts_drop(h, &rep);
        return out;
    }
    std::optional<Bytes> ask(uint32_t opcode, const Bytes &req) { return ask(kLc, 906, opcode, req); }
    // One segment sent without a reference, as the library sends all but
    // the last.
    void post(uint32_t opcode, const Bytes &req, uint32_t node = kLc, mts_handle h = nullptr) {
        mts_addr dst{node, 906};
        ASSERT_EQ(mts_send(h != nullptr ? h : handle_, &dst, opcode, const_cast<uint8_t *>(req.data()), size32(req),
                           nullptr, 0, nullptr),
                  0);
    }
    std::vector<Bytes> table(uint8_t region, uint32_t node = kLc, uint8_t instance = 0) const {
        std::vector<Bytes> out;
        for (const auto &r : svc_->entries(node, instance, region)) out.push_back(r.bytes);
        return out;
    }

    std::unique_ptr<emu::Service> svc_;
};

}  // namespace emu_requests
