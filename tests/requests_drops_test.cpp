// Adjacency drops and redirect drops: fixed destinations on node 0xfe000000,
// the 536-byte drops request in its one-VSAN and bitmap forms and its VSAN
// lines, the redirect notification, the decoder and the synchronous call.
#include <memory>
#include <vector>

#include "requests_support.h"

namespace {

constexpr uint32_t kIf = 0x01080000;        // any interface; never looked up
constexpr uint32_t kIfWire = 0x08000001;    // hton_if_index(kIf)
// Checks at compile time that the hand-written wire value matches the helper: the leading byte 01
// moves to the end.
static_assert(swplat::hton_if_index_of(kIf) == kIfWire);

// A caller's bitmap record with the given VSANs set; its first word is not
// part of the request.
std::unique_ptr<acl_tcam_vsan_bitmap> bitmap_of(const std::vector<uint32_t> &vsans) {
    auto b = std::make_unique<acl_tcam_vsan_bitmap>();
    *b = acl_tcam_vsan_bitmap{};
    // All ones here would show up in the payload if the sender copied the record from its start
    // instead of from the bitmap.
    b->word0 = 0xffffffffu;
    // VSANs are numbered from the top bit of byte 0. VSAN 1 sets 0x80 >> 1 = 0x40 in byte 0, and
    // 4094 sets 0x80 >> 6 = 0x02 in byte 511. Values must stay below 4096 to remain inside the 512
    // bytes.
    for (uint32_t v : vsans) b->bitmap[v / 8] |= static_cast<uint8_t>(0x80u >> (v % 8));
    return b;
}

swplat::Bytes bitmap_bytes(const acl_tcam_vsan_bitmap &b) {
    return swplat::Bytes(b.bitmap, b.bitmap + sizeof b.bitmap);
}

// The arguments follow the order of the printed line, not that of the sender, which takes the
// flags after the VSAN. The VSAN is hexadecimal here but decimal in the VSAN lines: 4094 reads
// 0xffe, then 4094.
std::string first_line(uint32_t if_index, uint32_t flags, uint32_t one, uint32_t vsan) {
    return fmt("\nacl_tcam_send_update_adj_drops ifIndex: 0x%x, flags: 0x%x, one_vsan_only: 0x%x"
               " vsan: 0x%x\n",
               if_index, flags, one, vsan);
}

std::string vsan_lines(const std::vector<uint32_t> &vsans) {
    std::string out;
    for (uint32_t v : vsans) out += fmt("VSAN: %d\n", static_cast<int>(v));
    return out;
}

class DropsTest : public RequestTest {
protected:
    acl_tcam_status drops(uint32_t one, uint32_t vsan, const acl_tcam_vsan_bitmap *b,
                          uint32_t flags, mts_msg_ref *ref = nullptr) {
        return run([&] {
            return acl_tcam_send_update_adj_drops(handle_, kIf, one, vsan, b, flags, ref);
        });
    }
    static void expect_drops_message(const swplat::SentMessage &m) {
        // Not a group node: the options stay as the sender set them.
        expect_flat_message(m, 717, 0xfe000000, 940, 1);
        // Four words, the 512-byte bitmap and two more words: zero at 0, interface at 4,
        // one_vsan_only at 8, a VSAN or the bitmap size at 12, bitmap at 16, flags at 528 and zero
        // at 532.
        EXPECT_EQ(m.payload.size(), 536u);
    }
};

// With one_vsan_only 0 the word at 12 is the bitmap size. The VSAN argument 0x123 is not sent; it
// appears just in the first printed line.
TEST_F(DropsTest, BitmapFormCarriesTheBitmapAndPrintsItsVsans) {
    const auto b = bitmap_of({1, 4094});
    mts_msg_ref ref{};
    ASSERT_EQ(drops(0, 0x123, b.get(), 0x80000010, &ref), 0u);
    EXPECT_EQ(console_.out, first_line(kIf, 0x80000010, 0, 0x123) + "VSAN: 1\nVSAN: 4094\n");
    ASSERT_EQ(sent_count(), 1u);
    const swplat::SentMessage &m = msg(0);
    expect_drops_message(m);
    EXPECT_TRUE(m.has_ref);
    swplat::Bytes bitmap(512, 0);
    bitmap[0] = 0x40;
    bitmap[511] = 0x02;
    EXPECT_EQ(m.payload, cat({be32(0), be32(kIfWire), be32(0), be32(512), bitmap,
                              be32(0x80000010), be32(0)}));
    EXPECT_EQ(m.payload[16], 0x40);
    EXPECT_EQ(m.payload[527], 0x02);
    // No lookup and nothing allocated.
    EXPECT_EQ(swplat::query_count(swplat::Query::idxmap_node), 0u);
    EXPECT_EQ(alloc_.count, 0u);
    mts_drop(handle_, &ref);
}

TEST_F(DropsTest, VsanLinesFollowTheSetBitsInAscendingOrder) {
    std::vector<uint32_t> all(4096);
    for (uint32_t v = 0; v < 4096; ++v) all[v] = v;
    const std::vector<std::vector<uint32_t>> cases = {
        {},
        {0},
        {4095},
        {0, 31, 32, 63, 64, 4064, 4095},         // word edges
        {7, 8, 100, 101, 102, 1000, 2047, 2048},  // byte edges, neighbours
        all,
    };
    for (const auto &vsans : cases) {
        SCOPED_TRACE(vsans.size());
        swplat::reset();
        const auto b = bitmap_of(vsans);
        ASSERT_EQ(drops(0, 9, b.get(), 0), 0u);
        EXPECT_EQ(console_.out, first_line(kIf, 0, 0, 9) + vsan_lines(vsans));
        ASSERT_EQ(sent_count(), 1u);
        expect_drops_message(msg(0));
        // The size word is 512 even for an empty bitmap, because it gives the bitmap's length and
        // not the number of VSANs set.
        EXPECT_EQ(slice(msg(0).payload, 12, 4), be32(512));
        EXPECT_EQ(slice(msg(0).payload, 16, 512), bitmap_bytes(*b));
    }
}

TEST_F(DropsTest, OneVsanFormLeavesTheBitmapZeroAndUnread) {
    // Any non-zero one_vsan_only selects it and is sent unchanged; the bitmap
    // pointer may be null, and a given bitmap is ignored.
    const auto b = bitmap_of({1, 2, 3});
    // The casts give both list elements one type, without which the type of the range could not be
    // deduced.
    for (const acl_tcam_vsan_bitmap *bitmap : {static_cast<const acl_tcam_vsan_bitmap *>(nullptr),
                                              static_cast<const acl_tcam_vsan_bitmap *>(b.get())}) {
        swplat::reset();
        // The output must name 4094 and none of the VSANs 1 to 3 that are set in the ignored
        // bitmap.
        ASSERT_EQ(drops(5, 4094, bitmap, 0x3), 0u);
        EXPECT_EQ(console_.out, first_line(kIf, 3, 5, 4094) + "VSAN: 4094\n");
        ASSERT_EQ(sent_count(), 1u);
        expect_drops_message(msg(0));
        EXPECT_EQ(msg(0).payload, cat({be32(0), be32(kIfWire), be32(5), be32(4094),
                                       swplat::Bytes(512, 0), be32(3), be32(0)}));
    }
}

// The check comes before the first line is printed, unlike in the delete-at-location sender, which
// prints its event line before refusing.
TEST_F(DropsTest, BitmapFormWithoutBitmapIsRefused) {
    EXPECT_EQ(drops(0, 1, nullptr, 0), ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(console_.out, "");
    EXPECT_EQ(sent_count(), 0u);
}

TEST_F(DropsTest, RefusedSendReturnsTheTransportStatus) {
    swplat::fail_send(1, 0x1234);
    // Transport error 0x1234 is cut to its low 12 bits, 0x234. A refused send is still counted,
    // hence the 1 below.
    EXPECT_EQ(drops(1, 1, nullptr, 0), 0x804e0234u);
    EXPECT_EQ(sent_count(), 1u);
    swplat::fail_send(1, 110);
    EXPECT_EQ(run([&] { return acl_tcam_send_redirect_drops(handle_, 1, 2, kIf, nullptr); }),
              0x804e006eu);
    EXPECT_EQ(console_.err.rfind("Unable to send MTS message", 0), 0u);
}

TEST_F(DropsTest, DecoderPrintsTheStatusAfterAnEmptyLine) {
    mts_msg_ref reply = receive(hex("404e0099"));
    uint32_t status = 0;
    EXPECT_EQ(run([&] { return acl_tcam_parse_update_adj_drops(&reply, &status); }), 0u);
    EXPECT_EQ(status, 0x404e0099u);
    EXPECT_EQ(console_.out, "\nacl_tcam_parse_update_adj_drops: status: 0x404e0099\n");
    mts_drop(handle_, &reply);
    // The decoder reads a single word, so fewer than 4 bytes is too short; nothing is printed and
    // status keeps 0xabc.
    for (const swplat::Reply &r : too_short_replies(hex("404e0099"), 4)) {
        reply = receive(r);
        status = 0xabc;
        EXPECT_EQ(run([&] { return acl_tcam_parse_update_adj_drops(&reply, &status); }),
                  ACL_TCAM_ERR_NO_PAYLOAD);
        EXPECT_EQ(status, 0xabcu);
        EXPECT_EQ(console_.out, "");
        mts_drop(handle_, &reply);
    }
}

TEST_F(DropsTest, SynchronousCall) {
    const auto b = bitmap_of({10});
    // Answering 1 to any opcode other than 717 makes a wrong request visible in the returned
    // status.
    swplat::set_responder(0xfe000000, 940, [](uint32_t opcode, std::span<const uint8_t>) {
        return std::optional<swplat::Reply>(be32(opcode == 717 ? 0x404e0007 : 1));
    });
    EXPECT_EQ(run([&] {
                  return acl_tcam_update_adj_drops(handle_, kIf, 0, 0, b.get(), 0x40);
              }),
              0x404e0007u);
    EXPECT_EQ(console_.out, first_line(kIf, 0x40, 0, 0) + "VSAN: 10\n" +
                                "\nacl_tcam_parse_update_adj_drops: status: 0x404e0007\n");
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_TRUE(msg(0).has_ref);
    EXPECT_EQ(swplat::recv_count(), 1u);

    swplat::set_responder(0xfe000000, 940, [](uint32_t, std::span<const uint8_t>) {
        // swplat::Reply is itself optional, so this is an answer whose payload is missing, not the
        // lack of an answer.
        return std::optional<swplat::Reply>(swplat::Reply{});
    });
    EXPECT_EQ(run([&] { return acl_tcam_update_adj_drops(handle_, kIf, 1, 2, nullptr, 0); }),
              ACL_TCAM_ERR_NO_PAYLOAD);
    // Refusals before any wait.
    EXPECT_EQ(run([&] { return acl_tcam_update_adj_drops(handle_, kIf, 0, 2, nullptr, 0); }),
              ACL_TCAM_ERR_INVALID_ARG);
    swplat::fail_send(1, 110);
    EXPECT_EQ(run([&] { return acl_tcam_update_adj_drops(handle_, kIf, 1, 2, nullptr, 0); }),
              0x804e006eu);
    // The two waits belong to the first two calls; a null bitmap and a refused send both end the
    // call before it waits.
    EXPECT_EQ(swplat::recv_count(), 2u);
}

TEST_F(DropsTest, RedirectDropsGoesToNodeFe000000WithoutOptions) {
    // An interface of an IPS linecard: still no lookup, SAP 906.
    add_intf(0x0d050007, 13, 4);
    // For the at-location sender such an interface leads to slot 4 and SAP 1472, so the
    // destination checked below shows that this sender does not resolve it.
    swplat::add_module(4, kIpsCard);
    mts_msg_ref ref{};
    ASSERT_EQ(run([&] {
                  return acl_tcam_send_redirect_drops(handle_, 0x11223344, 0xa0b0c0d0, 0x0d050007,
                                                      &ref);
              }),
              0u);
    EXPECT_EQ(console_.out, "");
    ASSERT_EQ(sent_count(), 1u);
    const swplat::SentMessage &m = msg(0);
    // The two words go out unchanged, followed by the interface rotated by one byte: 0x0d050007
    // becomes 05 00 07 0d.
    EXPECT_EQ(m.payload, hex("11223344 a0b0c0d0 0500070d"));
    expect_flat_message(m, 1343, 0xfe000000, 906, std::nullopt);
    EXPECT_TRUE(m.has_ref);
    EXPECT_EQ(swplat::query_count(swplat::Query::idxmap_node), 0u);
    EXPECT_EQ(swplat::query_count(swplat::Query::pdb_mod_info), 0u);
    EXPECT_EQ(alloc_.count, 0u);
    mts_drop(handle_, &ref);
}

}  // namespace
