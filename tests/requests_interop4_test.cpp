// Interop-4 local route: the 13-byte request, its system-log lines, the reply
// decoder and the synchronous call with its domain filter.
#include "requests_support.h"

namespace {

// The reply is a single big-endian status word. Its non-zero value lets the synchronous test tell
// a status handed back from the 0 that a dropped request returns.
const swplat::Bytes kReplyStatus5 = hex("00000005");

// Takes the VSAN and domain as int because the log prints them as signed decimals, at full width:
// domain 0x1ff is logged as 511 although only its low byte ff is sent.
std::string configure_line(const char *what, int vsan, int domain, uint32_t flags) {
    return fmt("QUARVEL: Configure Interop4 local route, request to %s, VSAN: %d, Domain: %d, "
               "flags: 0x%x\n",
               what, vsan, domain, flags);
}

// Checks severity 6 on each line while collecting, so a test that compares the texts has checked
// the severity as well.
std::vector<std::string> log_texts() {
    std::vector<std::string> out;
    for (const swplat::SyslogLine &l : swplat::syslog_lines()) {
        EXPECT_EQ(l.severity, 6);
        out.push_back(l.text);
    }
    return out;
}

class Interop4Test : public RequestTest {};

TEST_F(Interop4Test, RequestBytesAndLogLine) {
    struct Case {
        const char *name;
        uint32_t program, vsan, domain, flags;
        swplat::Bytes payload;
        std::string log;
    };
    // The fields are 4 + 4 + 1 + 4 = 13 bytes, with the domain cut to one byte. Only program value
    // 1 is logged as "Program"; 0 and 2 are both logged as "Remove", yet go out unchanged in the
    // first word.
    const Case cases[] = {
        {"program", 1, 100, 5, 0x01020304, hex("00000001 00000064 05 01020304"),
         configure_line("Program", 100, 5, 0x01020304)},
        {"2 removes", 2, 7, 0x1ff, 0, hex("00000002 00000007 ff 00000000"),
         configure_line("Remove", 7, 511, 0)},
        {"0 removes", 0, 0xfff, 0, 0xffffffff, hex("00000000 00000fff 00 ffffffff"),
         configure_line("Remove", 4095, 0, 0xffffffff)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        mts_msg_ref ref{};
        const acl_tcam_status st = run([&] {
            return acl_tcam_send_update_interop4_local_route(handle_, c.program, c.vsan, c.domain,
                                                             c.flags, &ref);
        });
        ASSERT_EQ(st, 0u);
        ASSERT_EQ(sent_count(), 1u);
        const swplat::SentMessage &m = msg(0);
        EXPECT_EQ(m.payload, c.payload);
        EXPECT_TRUE(m.flat);
        EXPECT_EQ(m.opcode, 1340u);
        EXPECT_EQ(m.dst.node, 0xfe000000u);
        EXPECT_EQ(m.dst.sap, 906u);
        EXPECT_TRUE(m.has_ref);
        ASSERT_TRUE(m.has_opts);
        EXPECT_EQ(m.opts.mode, 1u);  // not a group node: the options stay as set
        EXPECT_EQ(m.opts.group, 0u);
        EXPECT_EQ(m.opts.iov_count, 0u);
        EXPECT_EQ(log_texts(), std::vector<std::string>{c.log});
        EXPECT_EQ(console_.out, "");
        // The request is built without a counted allocation, unlike the entry requests, which copy
        // their queue into an allocated payload.
        EXPECT_EQ(alloc_.count, 0u);
        mts_drop(handle_, &ref);
    }
}

TEST_F(Interop4Test, RefusedRequestIsReported) {
    // Refuses the first send with error 110, which is 0x6e and returns as the low part of
    // 0x804e006e.
    swplat::fail_send(1, 110);
    EXPECT_EQ(run([&] {
                  return acl_tcam_send_update_interop4_local_route(handle_, 1, 1, 1, 1, nullptr);
              }),
              0x804e006eu);
    EXPECT_EQ(console_.err.rfind("Unable to send MTS message: ", 0), 0u);
}

TEST_F(Interop4Test, DecoderReadsAndLogsTheStatusWord) {
    struct Case {
        const char *name;
        swplat::Reply reply;
        acl_tcam_status result;
        uint32_t status;
    };
    // The decoder needs four bytes and ignores what follows them. Three bytes give the same error
    // as no payload at all, and the caller's status word then keeps its 0xaaaa.
    const Case cases[] = {
        {"status 5", kReplyStatus5, 0, 5},
        {"longer reply", hex("80000001 ffffffff"), 0, 0x80000001},
        {"no payload", std::nullopt, ACL_TCAM_ERR_NO_PAYLOAD, 0xaaaa},
        {"too short for the status word", hex("000000"), ACL_TCAM_ERR_NO_PAYLOAD, 0xaaaa},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        mts_msg_ref reply = receive(c.reply);
        uint32_t status = 0xaaaa;
        const acl_tcam_status st =
            run([&] { return acl_tcam_parse_update_interop4_local_route(&reply, &status); });
        EXPECT_EQ(st, c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(console_.out, "");
        if (c.result == 0) {
            EXPECT_EQ(log_texts(), std::vector<std::string>{fmt(
                                       "QUARVEL, interop4 local route program status: 0x%x\n",
                                       c.status)});
        } else {
            // A reply that can't be decoded leaves no log line, so a logged status always came
            // from a real status word.
            EXPECT_TRUE(swplat::syslog_lines().empty());
        }
        mts_drop(handle_, &reply);
    }
}

// The filter drops a request only when both conditions hold: domain above 31 and flags equal to 0.
// A dropped request counts as success, so the caller gets 0 and must look in the log to learn that
// nothing was sent.
TEST_F(Interop4Test, SynchronousCallDropsUnflaggedHighDomains) {
    struct Case {
        const char *name;
        uint32_t domain, flags;
        bool sent;
        std::string ignored;  // the log line when the request is dropped
    };
    const Case cases[] = {
        {"domain 32 without flags", 32, 0, false,
         "QUARVEL: Ignoring the request on domain: 32(0x20)\n"},
        {"largest domain without flags", 0xffffffff, 0, false,
         "QUARVEL: Ignoring the request on domain: -1(0xffffffff)\n"},
        {"domain 31 without flags", 31, 0, true, ""},
        {"domain 32 with flags", 32, 1, true, ""},
        {"domain 0x1ff with flags", 0x1ff, 0x100, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        // Scripted for the dropped cases too, so that a receive count of 0 there shows the call
        // did not wait, not that there was nothing to wait for.
        swplat::script_reply(kReplyStatus5);
        const acl_tcam_status st = run([&] {
            return acl_tcam_update_interop4_local_route(handle_, 1, 20, c.domain, c.flags);
        });
        if (!c.sent) {
            EXPECT_EQ(st, 0u);
            EXPECT_EQ(sent_count(), 0u);
            EXPECT_EQ(swplat::recv_count(), 0u);
            EXPECT_EQ(log_texts(), std::vector<std::string>{c.ignored});
            // Nothing was sent, so there is no msg(0) for the checks below.
            continue;
        }
        EXPECT_EQ(st, 5u);
        ASSERT_EQ(sent_count(), 1u);
        // Domain 0x1ff passes the filter because its flags are set, then travels as ff while the
        // log line still shows 511.
        EXPECT_EQ(msg(0).payload, cat({be32(1), be32(20), u8(static_cast<uint8_t>(c.domain)),
                                       be32(c.flags)}));
        EXPECT_EQ(log_texts(),
                  (std::vector<std::string>{
                      configure_line("Program", 20, static_cast<int>(c.domain), c.flags),
                      "QUARVEL, interop4 local route program status: 0x5\n"}));
    }
}

TEST_F(Interop4Test, SynchronousCallRanksFailures) {
    struct Case {
        const char *name;
        // Two levels of absence: an empty outer optional scripts no reply, while an inner nullopt
        // scripts a reply that arrives without a payload. They must end in different errors.
        std::optional<swplat::Reply> reply;  // nullopt: no reply at all
        int send_error;
        acl_tcam_status result;
        size_t receives;
    };
    const Case cases[] = {
        {"success", hex("00000000"), 0, 0, 1},
        {"reply without payload", swplat::Reply{std::nullopt}, 0, ACL_TCAM_ERR_NO_PAYLOAD, 1},
        {"no reply", std::nullopt, 0, 0x804e003e, 1},
        {"send refused", kReplyStatus5, 110, 0x804e006e, 0},
    };
    // The send error outranks the reply: in the last case a good reply is waiting, but the call
    // returns 0x804e006e without receiving.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        if (c.reply) swplat::script_reply(*c.reply);
        if (c.send_error != 0) swplat::fail_send(1, c.send_error);
        const acl_tcam_status st =
            run([&] { return acl_tcam_update_interop4_local_route(handle_, 2, 1, 3, 0); });
        EXPECT_EQ(st, c.result);
        // A refused message is still recorded, so the count is 1 in the refused case as well.
        ASSERT_EQ(sent_count(), 1u);
        EXPECT_TRUE(msg(0).has_ref);
        EXPECT_EQ(swplat::recv_count(), c.receives);
        // The synchronous call owns its reference and must give it back on each of these four ways
        // out.
        EXPECT_EQ(swplat::outstanding_refs(), 0u);
    }
}

}  // namespace
