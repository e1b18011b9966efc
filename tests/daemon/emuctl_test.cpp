// acl-tcam-emuctl against a daemon started by the test: its options before
// and after the command, the refusals that name what they refused, error
// numbers and statuses in words, and the dump's entries decoded in JSON.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "acl_tcam.h"
#include "acl_tcam/emu.h"
#include "acl_tcam/sockplat.h"
#include "client_support.h"
#include "daemon_support.h"
#include "workload.h"

namespace {

using daemon_test::Daemon;

class EmuctlTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(daemon_.start()); }

    // acl-tcam-emuctl with these arguments (no --socket added).
    daemon_test::Run raw(const std::vector<std::string> &args) {
        std::vector<std::string> argv = {ACL_EMUCTL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return daemon_test::run(dir_.path(), argv);
    }
    // ... with --socket first.
    daemon_test::Run ctl(std::vector<std::string> args) {
        args.insert(args.begin(), {"--socket", daemon_.socket()});
        return raw(args);
    }

    daemon_test::TempDir dir_;
    Daemon daemon_{dir_.path()};
};

// --socket and --json anywhere: before the command, after it, between the
// command and its arguments, in both spellings.  Each way gives the same
// answer as the others.
TEST_F(EmuctlTest, OptionsBeforeOrAfterTheCommand) {
    const std::string s = daemon_.socket();
    const daemon_test::Run first = raw({"--socket", s, "--json", "show"});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(first.out.rfind("{\"chassis\":\"demo\",", 0), 0u) << first.out;
    const std::vector<std::vector<std::string>> ways = {
        {"show", "--socket", s, "--json"},
        {"--json", "show", "--socket=" + s},
        {"show", "--json", "--socket", s},
        {"--socket=" + s, "show", "--json"},
    };
    for (const auto &w : ways) {
        const daemon_test::Run r = raw(w);
        EXPECT_EQ(r.status, 0) << w.front() << " " << w.back() << ": " << r.err;
        EXPECT_EQ(r.out, first.out) << w.front() << " " << w.back();
    }
    // A command's arguments with the options among and after them.
    const std::vector<std::vector<std::string>> faults = {
        {"fault", "0x202", "--json", "refuse", "105", "2", "--socket", s},
        {"--json", "fault", "0x202", "silent", "--socket=" + s},
        {"fault", "--socket", s, "0x202", "late", "30", "--json"},
        {"reload", "0x202", "--json", "--socket", s},
        {"reset", "--json", "--socket", s},
    };
    for (const auto &f : faults) {
        const daemon_test::Run r = raw(f);
        EXPECT_EQ(r.status, 0) << f[0] << " " << f[1] << ": " << r.err;
        EXPECT_EQ(r.out, "{\"ok\":true}\n") << f[0] << " " << f[1];
    }
}

// Every refusal names what it refused: the daemon's (a node that is no
// linecard, exit 1) and the command line's (exit 2), on standard error only.
TEST_F(EmuctlTest, RefusalsNameWhatTheyRefused) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // the first line of standard error
    };
    const Case cases[] = {
        {{"dump", "0x999", "0", "1"}, 1, "acl-tcam-emuctl: no linecard at node 0x999"},
        {{"reload", "0x999"}, 1, "acl-tcam-emuctl: no linecard at node 0x999"},
        {{"fault", "2457", "clear"}, 1, "acl-tcam-emuctl: no linecard at node 0x999"},
        {{"fault", "0x999", "refuse", "--json"}, 1, "acl-tcam-emuctl: no linecard at node 0x999"},
        {{"dump", "0x102", "2", "1"}, 2, "acl-tcam-emuctl: INSTANCE '2' is not a number from 0 to 1"},
        {{"dump", "0x102", "0", "256"}, 2, "acl-tcam-emuctl: REGION '256' is not a number from 0 to 255"},
        {{"dump", "slot0", "0", "1"}, 2, "acl-tcam-emuctl: NODE 'slot0' is not a number from 0 to 4294967295"},
        {{"dump", "0x102", "0"}, 2, "acl-tcam-emuctl: argument REGION is required"},
        {{"fault", "0x102", "refuse", "0"}, 2, "acl-tcam-emuctl: ERRNO '0' is not a number from 1 to 4095"},
        {{"fault", "0x102", "refuse", "4096"}, 2, "acl-tcam-emuctl: ERRNO '4096' is not a number from 1 to 4095"},
        {{"fault", "0x102", "nth", "0", "5"}, 2, "acl-tcam-emuctl: N '0' is not a number from 1 to 4294967295"},
        {{"fault", "0x102", "nth", "1"}, 2, "acl-tcam-emuctl: argument STATUS is required"},
        {{"fault", "0x102"}, 2, "acl-tcam-emuctl: fault: a command is required (refuse, silent, late, nth, clear)"},
        {{"fault", "0x102", "sleep"}, 2, "acl-tcam-emuctl: unexpected argument 'sleep'"},
        {{"show", "--bogus"}, 2, "acl-tcam-emuctl: unrecognised option '--bogus'"},
        {{"shwo"}, 2, "acl-tcam-emuctl: unexpected argument 'shwo'"},
        {{}, 2, "acl-tcam-emuctl: a command is required (show, dump, fault, reset, reload)"},
    };
    for (const Case &c : cases) {
        const daemon_test::Run r = ctl(c.args);
        const std::string what = c.args.empty() ? "(none)" : c.args[0] + " " + c.args.back();
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err) << what;
        EXPECT_EQ(r.out, "") << what;
    }
    // A daemon that is not there: named by its socket.
    const daemon_test::Run r = raw({"show", "--socket", dir_.path() + "/none"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "acl-tcam-emuctl: " + dir_.path() + "/none: No such file or directory\n");
}

// A socket whose server hangs up at once: the refusal names the socket.
TEST_F(EmuctlTest, AConnectionThatFailsIsNamedByItsSocket) {
    const std::string path = dir_.path() + "/mute.sock";
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    // Waits at most 20 s for the connection, so that the test ends however
    // the tool does.
    std::thread hang_up([fd] {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1) return;
        const int c = accept(fd, nullptr, nullptr);
        if (c >= 0) close(c);
    });
    const daemon_test::Run r = raw({"--socket", path, "show"});
    hang_up.join();
    close(fd);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "acl-tcam-emuctl: " + path + ": the daemon closed the connection\n");
    EXPECT_EQ(r.out, "");
}

// Faults shown with their error numbers and status words in words, in the
// text and in JSON.
TEST_F(EmuctlTest, ErrorNumbersAndStatusesInWords) {
    ASSERT_EQ(ctl({"fault", "0x202", "refuse", "105", "2"}).status, 0);
    ASSERT_EQ(ctl({"fault", "0x302", "refuse"}).status, 0);
    ASSERT_EQ(ctl({"fault", "0x402", "nth", "3", "0x4c430006"}).status, 0);
    ASSERT_EQ(ctl({"fault", "0x502", "nth", "1", "0"}).status, 0);
    const daemon_test::Run r = ctl({"show"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("linecard node 0x202 slot 1 card 0x1d  faults: refuse 105 (ENOBUFS: No buffer space "
                         "available) x2\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("linecard node 0x302 slot 2 card 0x173  faults: refuse 111 (ECONNREFUSED: Connection "
                         "refused)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("linecard node 0x402 slot 3 card 0x180  faults: nth 3 status 0x4c430006 (linecard status "
                         "0x4c430006: no matching entry)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("linecard node 0x502 slot 4 card 0x3c  faults: nth 1 status 0x0 (ACL_TCAM_OK: success)\n"),
              std::string::npos)
        << r.out;
    const daemon_test::Run j = ctl({"show", "--json"});
    EXPECT_NE(j.out.find("\"faults\":{\"refuse\":111,\"refuse_name\":\"ECONNREFUSED\",\"refuse_text\":\"Connection "
                         "refused\",\"refuse_count\":0,"),
              std::string::npos)
        << j.out;
    EXPECT_NE(j.out.find("\"nth\":3,\"nth_status\":1279459334,\"nth_status_text\":\"0x4c430006 (linecard status "
                         "0x4c430006: no matching entry)\"}"),
              std::string::npos)
        << j.out;
}

// The JSON dump: beside each record's bytes, the entry the decoder reads in
// them, its fields by number and type name, and in gen-6 records the
// additional fields.
TEST_F(EmuctlTest, JsonDumpCarriesTheDecodedEntries) {
    mts_handle h = sockplat_open(daemon_.socket().c_str());
    ASSERT_NE(h, nullptr);
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    CodecQueue g6;
    g6.gen6(7, 0x47);
    ASSERT_TRUE(g6.ok());
    uint32_t seq = 0, tlv0 = 0, tlv1 = 0, status = 0;
    constexpr uint32_t kStromIf = 0x01030000;
    const acl_tcam_status st = await_reply(
        h,
        [&](mts_msg_ref *ref) {
            return acl_tcam_send_program_entries_gen_6(h, 0, 5, kStromIf, 100, ACL_TCAM_GEN6_REQD_FLAG, 6, g6.get(),
                                                       4, ref);
        },
        [&](mts_msg_ref *rep) { return acl_tcam_parse_program_entries(rep, &seq, &tlv0, &tlv1, &status); }, status);
    ASSERT_EQ(st, 0u);
    std::string bytes;
    for (uint8_t b : g6.bytes(0)) {
        char x[3];
        std::snprintf(x, sizeof x, "%02x", b);
        bytes += x;
    }
    const daemon_test::Run r = ctl({"dump", "0x402", "0", "5", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"node\":1026,\"instance\":0,\"region\":5,\"kind\":0,\"capacity\":4096,\"records\":[{\"gen6\":true,"
                     "\"bytes\":\"" + bytes + "\",\"entry\":{\"size\":22,\"field_mask\":\"0000000000000001\","
                     "\"additional_mask\":\"0000000000000002\",\"fields\":[{\"field\":0,\"type\":\"Uint8\",\"value\":\"7\"}],"
                     "\"additional_fields\":[{\"field\":1,\"type\":\"Uint8\",\"value\":\"71\"}],\"problems\":[]}}]}\n");
    sockplat_close(h);
}

}  // namespace
