// The socket platform against a scripted peer, at its bounds: replies that
// come for references already dropped are let go (nothing kept grows, and a
// receive on the old token fails at once with the time-out), and the TLV
// walker refuses an item whose length runs past the reply.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <vector>

#include "acl_tcam.h"
#include "bytes.h"
#include "daemon_support.h"
#include "internal.h"
#include "scripted_peer.h"

namespace {

using scripted_peer::Bytes;
using scripted_peer::OpenHandle;
using scripted_peer::ScriptedPeer;

constexpr uint32_t kNode = 0x0102;

int send_one(mts_handle h, mts_msg_ref *ref, uint8_t what) {
    mts_addr to{kNode, 906};
    uint8_t payload[] = {what, 0};
    return mts_send(h, &to, 709, payload, sizeof payload, ref, 0, nullptr);
}

// A reply that arrives after its request's reference was dropped, twice,
// and one for a token never sent: none is kept, and a receive on the old
// token fails at once with the time-out.
TEST(SocketPlatformBounds, RepliesToDroppedReferencesAreLetGo) {
    daemon_test::TempDir dir;
    const std::string path = dir.path() + "/s";
    std::promise<void> dropped, written;
    auto dropped_done = dropped.get_future();
    auto written_done = written.get_future();
    ScriptedPeer peer(path, [&](int fd) {
        emud::write_all(fd, scripted_peer::hello_frame(kNode));
        emud::FrameReader r(emud::kClientKinds, 0);
        emud::Frame req;
        if (!scripted_peer::read_frame(fd, r, req)) return;
        emud::write_all(fd, scripted_peer::answer_frame(req.header, emud::Kind::send_result, hex("00000000")));
        dropped_done.wait();
        emud::Header stranger = req.header;
        stranger.token = 999;
        for (const auto &h : {req.header, req.header, stranger}) {
            emud::write_all(fd, scripted_peer::answer_frame(h, emud::Kind::reply, hex("00000000 00000000 00000000 00000000")));
        }
        written.set_value();
        scripted_peer::drain(fd);
    });
    ASSERT_TRUE(peer.ok());
    OpenHandle open(path);
    mts_handle h = open.h;
    ASSERT_NE(h, nullptr);
    mts_msg_ref ref{};
    ASSERT_EQ(send_one(h, &ref, 0), 0);
    const uint32_t token = mts_rr_token_get(&ref);
    ASSERT_NE(token, 0u);
    EXPECT_EQ(sockplat::replies_awaited(h), 1u);
    mts_drop(h, &ref);
    EXPECT_EQ(sockplat::replies_awaited(h), 0u);
    dropped.set_value();
    written_done.wait();
    // Reads what the peer wrote: the replies are sorted and let go.
    EXPECT_EQ(sockplat_connected(h), 1);
    EXPECT_EQ(sockplat::replies_kept(h), 0u);
    EXPECT_EQ(sockplat::replies_awaited(h), 0u);

    mts_recv_opts o{};
    o.rr_token = token;
    o.timeout = 5;
    mts_msg_ref reply{};
    errno = 0;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(mts_recv(h, &reply, &o), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(errno, 62);
    EXPECT_EQ(mts_errno_get(h), 62);
    EXPECT_EQ(sockplat_outstanding_refs(), 0u);
}

// Request after request whose reply comes only once the next request is
// sent, its reference dropped before: what the handle keeps stays empty, and
// a request whose reply comes at once still gets it.
TEST(SocketPlatformBounds, WhatIsKeptForRepliesDoesNotGrow) {
    daemon_test::TempDir dir;
    const std::string path = dir.path() + "/s";
    ScriptedPeer peer(path, [](int fd) {
        emud::write_all(fd, scripted_peer::hello_frame(kNode));
        emud::FrameReader r(emud::kClientKinds, 0);
        emud::Frame req;
        emud::Header late;
        bool owed = false;
        while (scripted_peer::read_frame(fd, r, req)) {
            // The reply owed to the request before comes ahead of this one's
            // send result.
            if (owed) emud::write_all(fd, scripted_peer::answer_frame(late, emud::Kind::reply, hex("00000000")));
            owed = false;
            emud::write_all(fd, scripted_peer::answer_frame(req.header, emud::Kind::send_result, hex("00000000")));
            if (!req.payload.empty() && req.payload[0] == 1) {
                emud::write_all(fd, scripted_peer::answer_frame(req.header, emud::Kind::reply, hex("c0ffee")));
            } else {
                late = req.header;
                owed = true;
            }
        }
    });
    ASSERT_TRUE(peer.ok());
    OpenHandle open(path);
    mts_handle h = open.h;
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 300; ++i) {
        mts_msg_ref ref{};
        ASSERT_EQ(send_one(h, &ref, 0), 0) << i;
        mts_drop(h, &ref);
        ASSERT_EQ(sockplat::replies_kept(h), 0u) << i;
        ASSERT_EQ(sockplat::replies_awaited(h), 0u) << i;
    }
    mts_msg_ref ref{}, reply{};
    ASSERT_EQ(send_one(h, &ref, 1), 0);
    mts_recv_opts o{};
    o.rr_token = mts_rr_token_get(&ref);
    o.timeout = 5;
    ASSERT_EQ(mts_recv(h, &reply, &o), 0) << "errno " << errno;
    const auto *p = static_cast<const uint8_t *>(mts_payload_get(&reply));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, p + mts_payload_size(&reply)), hex("c0ffee"));
    mts_drop(h, &reply);
    mts_drop(h, &ref);
    EXPECT_EQ(sockplat::replies_kept(h), 0u);
    EXPECT_EQ(sockplat::replies_awaited(h), 0u);
    EXPECT_EQ(sockplat_outstanding_refs(), 0u);
}

// Replies to an update (16 fixed bytes, then a TLV array) whose items are
// whole or run past the reply: the walker gives the whole items and refuses
// the first that runs past, and the library's decoder finds the type-1 word
// only where the walker gave it.
TEST(SocketPlatformBounds, TheTlvWalkerRefusesAnItemThatRunsPastTheReply) {
    struct Case {
        const char *name;
        Bytes reply;
        uint32_t count;                 // the array's count word
        std::vector<uint16_t> items;    // the types the walker gives, in order
        uint32_t tlv1;                  // what the decoder finds
    };
    const Bytes fixed = hex("00000002 00000000 00000000 00000005");
    const std::vector<Case> cases = {
        {"whole", cat({fixed, hex("0000 0001 0001 0004 00000007")}), 1, {1}, 7},
        {"length past the reply", cat({fixed, hex("0000 0001 0001 0008 00000007")}), 1, {}, 0},
        {"second past the reply", cat({fixed, hex("0000 0002 0002 0004 00000009 0001 0006 00000007")}), 2, {2}, 0},
        {"one byte past", cat({fixed, hex("0000 0001 0001 0005 00000007")}), 1, {}, 0},
        {"item header cut", cat({fixed, hex("0000 0001 0001")}), 1, {}, 0},
        {"more items counted than there are", cat({fixed, hex("0000 0003 0001 0004 00000007")}), 3, {1}, 7},
    };
    daemon_test::TempDir dir;
    const std::string path = dir.path() + "/s";
    ScriptedPeer peer(path, [&](int fd) {
        emud::write_all(fd, scripted_peer::hello_frame(kNode));
        emud::FrameReader r(emud::kClientKinds, 0);
        emud::Frame req;
        while (scripted_peer::read_frame(fd, r, req)) {
            emud::write_all(fd, scripted_peer::answer_frame(req.header, emud::Kind::send_result, hex("00000000")));
            const size_t i = req.payload.empty() ? 0 : req.payload[0];
            if (i < cases.size()) {
                emud::write_all(fd, scripted_peer::answer_frame(req.header, emud::Kind::reply, cases[i].reply));
            }
        }
    });
    ASSERT_TRUE(peer.ok());
    OpenHandle open(path);
    mts_handle h = open.h;
    ASSERT_NE(h, nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        mts_msg_ref ref{}, reply{};
        ASSERT_EQ(send_one(h, &ref, static_cast<uint8_t>(i)), 0);
        mts_recv_opts o{};
        o.rr_token = mts_rr_token_get(&ref);
        o.timeout = 5;
        ASSERT_EQ(mts_recv(h, &reply, &o), 0) << "errno " << errno;
        mts_drop(h, &ref);
        ASSERT_EQ(mts_payload_size(&reply), c.reply.size());
        const auto *tlvs = static_cast<const uint8_t *>(mts_payload_get(&reply)) + 16;
        EXPECT_EQ(tlv_array_get_num_tlvs(tlvs, 1), c.count);
        std::vector<uint16_t> items;
        uint32_t cursor = 0;
        for (uint32_t k = 0; k < c.count; ++k) {
            uint16_t type = 0, len = 0;
            const void *value = nullptr;
            if (tlv_array_get_next_tlv(tlvs, &type, &len, &value, 1, &cursor) != 0) break;
            items.push_back(type);
            EXPECT_LE(static_cast<const uint8_t *>(value) + len, tlvs - 16 + c.reply.size());
        }
        EXPECT_EQ(items, c.items);

        uint32_t seq = 0, status = 0, tlv1 = 99, word0 = 0;
        EXPECT_EQ(acl_tcam_parse_update_matching_entries(&reply, &seq, &status, &tlv1, &word0), 0u);
        EXPECT_EQ(std::vector<uint32_t>({word0, status, seq, tlv1}), (std::vector<uint32_t>{2, 0, 5, c.tlv1}));
        mts_drop(h, &reply);
    }
    EXPECT_EQ(sockplat_outstanding_refs(), 0u);
}

}  // namespace
