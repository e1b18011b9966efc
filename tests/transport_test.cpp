// Request transport and TCAM initialisation, seen from the message service:
// whole messages, options as the service received them, console lines and
// status words.
#include <cerrno>
#include <cstring>

#include "platform_fixture.h"

namespace {

using swplat::Bytes;

class TransportTest : public PlatformTest {};

// A reply of the linecard's service: status word, a word not read, sequence.
Bytes status_reply(uint32_t status) { return cat({be32(status), be32(0), be32(0)}); }

// Builds an initialisation request: four fixed bytes, the instance, the record count n, then 73
// bytes for each record. With n = 2 that is 6 + 146 = 152 bytes. The count byte and the bytes that
// follow must agree, because the send calls take no length argument.
Bytes init_payload(uint8_t instance, uint8_t n) {
    Bytes p = {0xde, 0xad, 0xbe, 0xef, instance, n};
    // The fill runs 1, 8, 15 and so on, cut to a byte. As 7 is odd, 256 neighbouring bytes all
    // differ, so a shifted or dropped byte shows up when payloads are compared.
    for (size_t i = 0; i < 73u * n; ++i) p.push_back(static_cast<uint8_t>(i * 7 + 1));
    return p;
}

// ------------------------------------------------------------ acl_tcam_mts_send

TEST_F(TransportTest, SendHandsTheServiceACopyOfTheDestinationAndTheFlatPayload) {
    const mts_addr dst{0x302, 906};
    const Bytes payload = hex("01 02 03 04 05");
    mts_msg_ref ref{};
    ASSERT_EQ(acl_tcam_mts_send(handle_, &dst, 701, payload.data(), 5, &ref, nullptr), 0u);
    ASSERT_EQ(sent_count(), 1u);
    const auto &m = msg(0);
    EXPECT_EQ(m.handle, handle_);
    EXPECT_EQ(m.dst.node, 0x302u);
    EXPECT_EQ(m.dst.sap, 906u);
    EXPECT_EQ(m.opcode, 701u);
    EXPECT_TRUE(m.flat);
    EXPECT_EQ(m.payload, payload);
    EXPECT_TRUE(m.has_ref);
    EXPECT_EQ(m.zero, 0u);
    EXPECT_FALSE(m.has_opts);
    // No receive consumes this request, so the test has to release the reference that the send
    // filled in.
    mts_drop(handle_, &ref);
}

// What the options look like when the service receives them, by destination.
struct GroupCase {
    uint32_t node;
    bool group;        // mode 2 and group 1
    bool node_list;    // 0xff000401 then 0xff000407
};

// Adds a GroupCase parameter to the transport fixture, so each destination row runs as its own
// test with the fixture's handle.
class GroupTest : public TransportTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(GroupTest, OptionsAsTheServiceSawThem) {
    const GroupCase c = GetParam();
    const mts_addr dst{c.node, 906};
    mts_send_opts opts{};
    // Starting from mode 1 tells the two outcomes apart: a group destination must turn it into 2,
    // while any other must leave the 1 in place.
    opts.mode = 1;
    // The window encloses just the send, so allocations made by the checks further down are not
    // counted.
    swplat::alloc_window_begin();
    ASSERT_EQ(acl_tcam_mts_send(handle_, &dst, 701, nullptr, 0, nullptr, &opts), 0u);
    const swplat::AllocStats stats = swplat::alloc_window_end();

    ASSERT_EQ(sent_count(), 1u);
    const auto &m = msg(0);
    // Group mode changes the options but not the address: the service still receives the node the
    // caller named.
    EXPECT_EQ(m.dst.node, c.node);
    EXPECT_EQ(m.opts.mode, c.group ? 2u : 1u);
    EXPECT_EQ(m.opts.group, c.group ? 1u : 0u);
    EXPECT_EQ(m.has_node_list, c.node_list);
    if (c.node_list) {
        EXPECT_EQ(m.node_list_one, 1u);
        EXPECT_EQ(m.node_list_count, 2u);
        EXPECT_EQ(m.node_list, (std::vector<uint32_t>{0xff000401u, 0xff000407u}));
    }
    // A node list costs two allocations, one for the list and one for its node words. Destinations
    // without a list must allocate nothing.
    EXPECT_EQ(stats.count, c.node_list ? 2u : 0u);
    EXPECT_EQ(stats.live, 0u) << "node list not released";
    // The list lives only for the length of the send. A pointer left behind would dangle and be
    // handed to the service when the caller reuses the options.
    EXPECT_EQ(opts.node_list, nullptr) << "caller's options keep a released list";
}

// Group mode alone does not imply a node list: 0xff000001 and 0xff000009 get mode 2 without one,
// and of these rows only 0xff000011 carries the two nodes. The last two rows keep the caller's
// mode.
INSTANTIATE_TEST_SUITE_P(Destinations, GroupTest,
                         ::testing::Values(GroupCase{0xff000001u, true, false},
                                           GroupCase{0xff000011u, true, true},
                                           GroupCase{0xff000009u, true, false},
                                           GroupCase{0xfe000000u, false, false},
                                           GroupCase{0x00000302u, false, false}));

// With null options there is nowhere to put a mode or a node list, so even the node that would get
// a list goes out plain and nothing is allocated.
TEST_F(TransportTest, GroupNodeWithoutOptionsIsSentLikeAnyNode) {
    const mts_addr dst{0xff000011u, 906};
    swplat::alloc_window_begin();
    ASSERT_EQ(acl_tcam_mts_send(handle_, &dst, 700, nullptr, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(swplat::alloc_window_end().count, 0u);
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_FALSE(msg(0).has_opts);
    EXPECT_EQ(msg(0).dst.node, 0xff000011u);
}

TEST_F(TransportTest, NodeListIsReleasedWhenTheSendFails) {
    const mts_addr dst{0xff000011u, 906};
    mts_send_opts opts{};
    // The next send fails with error 110, which is 0x6e and so gives the status 0x804e006e checked
    // below.
    swplat::fail_send(1, 110);
    // Declared outside the block because it is checked after the console capture has ended.
    swplat::AllocStats stats;
    {
        swplat::ConsoleCapture console;
        swplat::alloc_window_begin();
        EXPECT_EQ(acl_tcam_mts_send(handle_, &dst, 701, nullptr, 0, nullptr, &opts), 0x804e006eu);
        stats = swplat::alloc_window_end();
    }
    EXPECT_EQ(stats.count, 2u);
    EXPECT_EQ(stats.live, 0u);
    // A refused send is still recorded, which lets the test see that the list was complete when
    // the service was called, although it has been released since.
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_EQ(msg(0).node_list, (std::vector<uint32_t>{0xff000401u, 0xff000407u}));
}

// Whenever the transport sends nothing to a group node, the caller's options
// come back as given, so that its next ordinary request is not sent in group
// mode.  Only an accepted send leaves them with mode 2 and group 1.
TEST_F(TransportTest, GroupOptionsAreLeftAsGivenWhenNothingIsSent) {
    struct Case {
        const char *name;
        uint32_t node;
        size_t fail_alloc;  // the k-th allocation fails (0: none)
        bool refuse_send;
        acl_tcam_status status;
    };
    const Case cases[] = {
        {"node list cannot be allocated", 0xff000011u, 1, false, ACL_TCAM_ERR_NO_MEMORY},
        {"node words cannot be allocated", 0xff000011u, 2, false, ACL_TCAM_ERR_NO_MEMORY},
        {"listed group, send refused", 0xff000011u, 0, true, 0x804e006eu},
        {"group, send refused", 0xff000001u, 0, true, 0x804e006eu},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the recorded messages of the previous case, so the send counts below start from
        // zero.
        swplat::reset();
        mts_send_opts opts{};
        opts.mode = 1;
        opts.segmented = 1;
        // Snapshot for the byte comparison after the call; segmented is set as well so that a
        // field unrelated to groups is covered.
        const mts_send_opts given = opts;
        if (c.refuse_send) swplat::fail_send(1, 110);
        const mts_addr group{c.node, 906};
        swplat::AllocStats stats;
        {
            swplat::ConsoleCapture console;  // the refusal's perror line
            // Allocation 1 is the list and allocation 2 its node words. Failing the second checks
            // that the first is given back, since live must be 0.
            swplat::alloc_window_begin(c.fail_alloc);
            EXPECT_EQ(acl_tcam_mts_send(handle_, &group, 701, nullptr, 0, nullptr, &opts),
                      c.status);
            stats = swplat::alloc_window_end();
        }
        EXPECT_EQ(stats.failed, c.fail_alloc != 0 ? 1u : 0u);
        EXPECT_EQ(stats.live, 0u);
        EXPECT_EQ(std::memcmp(&opts, &given, sizeof opts), 0) << "options changed";
        // A failed allocation ends the call before the service is reached, so nothing is recorded;
        // a refused send counts as one.
        EXPECT_EQ(sent_count(), c.refuse_send ? 1u : 0u);

        // The caller reuses its options for an ordinary node.
        const mts_addr plain{0x302, 906};
        // The scripted refusal applied to one send and is used up by now, so this send is expected
        // to succeed in all four cases.
        ASSERT_EQ(acl_tcam_mts_send(handle_, &plain, 701, nullptr, 0, nullptr, &opts), 0u);
        // The last message is the ordinary one: index 0 after a failed allocation, index 1 after a
        // refused send.
        const auto m = msg(sent_count() - 1);
        EXPECT_EQ(m.opts.mode, 1u);
        EXPECT_EQ(m.opts.group, 0u);
        EXPECT_EQ(m.opts.node_list, nullptr);
    }
}

TEST_F(TransportTest, SendFailureReportsTheServiceErrorNumber) {
    struct Case {
        int err;
        uint32_t status;
    };
    // The status is 0x804e0000 plus the low 12 bits of the error number: 110 gives 0x06e, while
    // 0x1234 loses its top digit and gives 0x234.
    for (const Case c : {Case{110, 0x804e006eu}, Case{0x1234, 0x804e0234u}, Case{1, 0x804e0001u}}) {
        swplat::reset();
        const mts_addr dst{0x102, 906};
        swplat::fail_send(1, c.err);
        swplat::ConsoleCapture console;
        EXPECT_EQ(acl_tcam_mts_send(handle_, &dst, 700, nullptr, 0, nullptr, nullptr), c.status);
        EXPECT_EQ(console.err(), std::string("Unable to send MTS message: ") + std::strerror(c.err) + "\n");
        // The message belongs on standard error; standard output must stay empty.
        EXPECT_EQ(console.out(), "");
    }
}

// ------------------------------------------------------------ acl_tcam_mts_recv

TEST_F(TransportTest, ReceiveWaitsForTheRepliedTokenAndReleasesTheRequest) {
    const mts_addr dst{0x102, 906};
    // The reply is queued before the receive call, which would otherwise run into its time-out.
    swplat::script_reply(status_reply(7));
    mts_msg_ref req{};
    ASSERT_EQ(acl_tcam_mts_send(handle_, &dst, 700, nullptr, 0, &req, nullptr), 0u);
    // Read the token now, because the receive releases the request it belongs to.
    const uint32_t token = mts_rr_token_get(&req);
    mts_msg_ref reply{};
    ASSERT_EQ(acl_tcam_mts_recv(handle_, &req, &reply), 0u);
    EXPECT_EQ(swplat::outstanding_refs(), 1u) << "only the reply is left";
    EXPECT_EQ(swplat::last_recv_opts().mode, 1u);
    EXPECT_EQ(swplat::last_recv_opts().timeout, 5u);
    EXPECT_EQ(swplat::last_recv_opts().rr_token, token);
    // The three 32-bit words of status_reply make 12 bytes.
    ASSERT_EQ(mts_payload_size(&reply), 12u);
    mts_drop(handle_, &reply);
}

TEST_F(TransportTest, ReceiveFailuresSayWhetherTheWaitExpired) {
    struct Case {
        int err;          // errno of the failed wait
        int service_err;  // error number of the handle
        const char *line;
        uint32_t status;
    };
    // The errno of the wait picks the console line, and the handle's error number gives the
    // status. The second row keeps them apart: errno 5 selects the general line, while 0x1123 is
    // cut to 0x123 in the status.
    const Case cases[] = {
        {62, 62, "Response TimedOut!... returning\n", 0x804e003eu},
        {5, 0x1123, "MTS Recv failed...\n", 0x804e0123u},
    };
    for (const Case &c : cases) {
        const mts_addr dst{0x102, 906};
        mts_msg_ref req{};
        ASSERT_EQ(acl_tcam_mts_send(handle_, &dst, 700, nullptr, 0, &req, nullptr), 0u);
        swplat::fail_recv(c.err, c.service_err);
        swplat::ConsoleCapture console;
        mts_msg_ref reply{};
        EXPECT_EQ(acl_tcam_mts_recv(handle_, &req, &reply), c.status);
        EXPECT_EQ(console.out(), c.line);
        // Both failures must release the request, although no reply takes its place.
        EXPECT_EQ(swplat::outstanding_refs(), 0u) << "request not released";
    }
}

// ----------------------------------------------------------- TCAM initialisation

TEST_F(TransportTest, InitSendsThePayloadUnchangedWithItsLength) {
    // The sizes are 6, 79 and 6 + 73 * 255 = 18621 bytes. The largest would come out wrong if the
    // length were computed in 8 or 16 signed-off bits of the count alone, so both ends of the
    // count's range are tried.
    for (const uint8_t n : {0, 1, 255}) {
        swplat::reset();
        const Bytes payload = init_payload(1, n);
        Bytes buffer = payload;
        buffer.resize(payload.size() + 16, 0xee);  // bytes beyond the records are not sent
        swplat::ConsoleCapture console;
        ASSERT_EQ(acl_tcam_send_init_tcam(handle_, 0x502, buffer.data(), nullptr), 0u);
        ASSERT_EQ(sent_count(), 1u);
        const auto &m = msg(0);
        EXPECT_EQ(m.payload.size(), 6u + 73u * n);
        EXPECT_EQ(m.payload, payload);
        EXPECT_EQ(m.opcode, 700u);
        EXPECT_EQ(m.dst.node, 0x502u);
        EXPECT_EQ(m.dst.sap, 906u);
        EXPECT_FALSE(m.has_opts);
        EXPECT_FALSE(m.has_ref);
        EXPECT_EQ(console.out(), "ACL TCAM Event! acl_tcam_send_init_tcam\n");
    }
}

TEST_F(TransportTest, InitForIpsGoesToSap1472AndNamesItself) {
    const Bytes payload = init_payload(0, 1);
    swplat::ConsoleCapture console;
    mts_msg_ref ref{};
    ASSERT_EQ(acl_tcam_send_init_tcam_for_ips(handle_, 0x302, payload.data(), &ref), 0u);
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_EQ(msg(0).dst.sap, 1472u);
    EXPECT_EQ(msg(0).opcode, 700u);
    EXPECT_EQ(msg(0).payload, payload);
    EXPECT_TRUE(msg(0).has_ref);
    EXPECT_EQ(console.out(), "ACL TCAM Event! acl_tcam_send_init_tcam_for_ips\n");
    mts_drop(handle_, &ref);
}

TEST_F(TransportTest, InitRefusesInstancesOtherThanZeroAndOne) {
    for (const uint8_t instance : {2, 255}) {
        const Bytes payload = init_payload(instance, 0);
        swplat::ConsoleCapture console;
        mts_msg_ref ref{};
        // A marker byte that shows whether a refused call wrote to the caller's reference.
        ref.priv[0] = 0x5a;
        EXPECT_EQ(acl_tcam_send_init_tcam(handle_, 0x102, payload.data(), &ref),
                  ACL_TCAM_ERR_BAD_INSTANCE);
        // The synchronous call sends through the same function, so it prints the same two lines
        // and returns the refusal without waiting for a reply.
        EXPECT_EQ(acl_tcam_init_tcam(handle_, 0x102, payload.data()), ACL_TCAM_ERR_BAD_INSTANCE);
        const std::string refused = "ACL TCAM Event! acl_tcam_send_init_tcam\nInvalid Value " +
                                    std::to_string(instance) + " for TCAM Instance.\n";
        EXPECT_EQ(console.out(), refused + refused);
        EXPECT_EQ(ref.priv[0], 0x5au) << "request reference touched";
    }
    // Checked after the loop, so it covers both calls for both instances.
    EXPECT_EQ(sent_count(), 0u);
}

// The initialisation call passes no options, so a group node is addressed directly, without group
// mode or a node list.
TEST_F(TransportTest, InitToAGroupNodeCarriesNoGroupOptions) {
    const Bytes payload = init_payload(0, 0);
    ASSERT_EQ(acl_tcam_send_init_tcam(handle_, 0xff000011u, payload.data(), nullptr), 0u);
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_FALSE(msg(0).has_opts);
    EXPECT_EQ(msg(0).dst.node, 0xff000011u);
}

TEST_F(TransportTest, InitNullPayloadIsRefused) {
    swplat::ConsoleCapture console;
    EXPECT_EQ(acl_tcam_send_init_tcam(handle_, 0x102, nullptr, nullptr), ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(sent_count(), 0u);
}

// The synchronous call, against a linecard that answers on node 0x102.
TEST_F(TransportTest, InitSynchronousReturnsTheLinecardStatus) {
    const Bytes payload = init_payload(0, 2);
    Bytes seen;
    swplat::set_responder(0x102, 906, [&](uint32_t opcode, std::span<const uint8_t> req) {
        EXPECT_EQ(opcode, 700u);
        // The request arrives as a view, so its bytes are copied for the comparison after the
        // call.
        seen.assign(req.begin(), req.end());
        return std::optional<swplat::Reply>(status_reply(5));
    });
    swplat::ConsoleCapture console;
    // The status word of the reply, here 5, comes back unchanged as the result of the call.
    EXPECT_EQ(acl_tcam_init_tcam(handle_, 0x102, payload.data()), 5u);
    EXPECT_EQ(seen, payload);
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_TRUE(msg(0).has_ref);
    EXPECT_EQ(console.out(), "ACL TCAM Event! acl_tcam_send_init_tcam\n");
    EXPECT_EQ(swplat::recv_count(), 1u);
}

TEST_F(TransportTest, InitSynchronousFailuresInRankOrder) {
    const Bytes payload = init_payload(0, 0);
    // Reply without payload: decoding fails and the reply is still released.
    swplat::script_reply(std::nullopt);
    EXPECT_EQ(acl_tcam_init_tcam(handle_, 0x102, payload.data()), ACL_TCAM_ERR_NO_PAYLOAD);
    EXPECT_EQ(swplat::outstanding_refs(), 0u);

    // Reply too short to hold a status word: the same.
    swplat::script_reply(hex("00 00 05"));
    // Three bytes are one short of the 32-bit status word.
    EXPECT_EQ(acl_tcam_init_tcam(handle_, 0x102, payload.data()), ACL_TCAM_ERR_NO_PAYLOAD);

    // No reply: the wait expires.
    swplat::ConsoleCapture console;
    // Both scripted replies are used up, so this wait ends with error 62, which is 0x3e in the
    // status.
    EXPECT_EQ(acl_tcam_init_tcam(handle_, 0x102, payload.data()), 0x804e003eu);
    EXPECT_EQ(console.out(),
              "ACL TCAM Event! acl_tcam_send_init_tcam\nResponse TimedOut!... returning\n");

    // Send refused: nothing is awaited.
    const size_t waits = swplat::recv_count();
    // A reply is ready on purpose: only the refused send can keep the call from receiving. Error
    // 113 is 0x71 in the status.
    swplat::script_reply(status_reply(0));
    swplat::fail_send(1, 113);
    EXPECT_EQ(acl_tcam_init_tcam(handle_, 0x102, payload.data()), 0x804e0071u);
    EXPECT_EQ(swplat::recv_count(), waits);
}

TEST_F(TransportTest, ParseInitLeavesTheStatusAloneWithoutPayload) {
    const mts_addr dst{0x102, 906};
    swplat::script_reply(std::nullopt);
    mts_msg_ref req{}, reply{};
    ASSERT_EQ(acl_tcam_mts_send(handle_, &dst, 700, nullptr, 0, &req, nullptr), 0u);
    ASSERT_EQ(acl_tcam_mts_recv(handle_, &req, &reply), 0u);
    // An arbitrary value that must survive, since a failed parse may not write to the output.
    uint32_t status = 0x77;
    EXPECT_EQ(acl_tcam_parse_init_tcam(&reply, &status), ACL_TCAM_ERR_NO_PAYLOAD);
    EXPECT_EQ(status, 0x77u);
    // Parsing does not release the reply, so the caller drops it even after a failure.
    mts_drop(handle_, &reply);
}

}  // namespace
