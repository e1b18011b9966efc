// The library against the chassis daemon, through the socket platform: the
// requests and their replies, the databases answered from the daemon's
// chassis, faults and reloads through the control requests, the capture
// byte for byte, bad frames and other users refused without harm to other
// clients, many client processes at once, a daemon killed under waiting
// clients and a daemon restarted.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <future>
#include <thread>

#include "acl_tcam.h"
#include "daemon_fixture.h"
#include "daemon_support.h"
#include "scripted_peer.h"
#include "acl_tcam/emu.h"
#include "acl_tcam/sockplat.h"
#include "workload.h"

namespace {

using daemon_test::Daemon;
using emud::Bytes;

constexpr uint32_t kFc = 0x0102, kKestrin = 0x0202;

std::vector<Bytes> records_of(const std::optional<emud::DumpReply> &d) {
    std::vector<Bytes> out;
    if (d) {
        for (const auto &r : d->records) out.push_back(r.bytes);
    }
    return out;
}

// Every reference the library took is dropped, once, whatever the test did.
class DaemonTest : public daemon_test::DaemonFixture {
protected:
    void TearDown() override {
        DaemonFixture::TearDown();
        EXPECT_EQ(sockplat_outstanding_refs(), 0u);
        EXPECT_EQ(sockplat_bad_drops(), 0u);
    }
};

TEST_F(DaemonTest, ProgramDeleteAndReadBack) {
    ASSERT_TRUE(start());
    std::vector<uint8_t> init(6 + 2 * 73, 0);
    init[5] = 2;
    EXPECT_EQ(acl_tcam_init_tcam(h_, kFc, init.data()), 0u);
    const auto st = cc_.state(kFc);
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(st->inits[0], 1u);

    CodecQueue three;
    three.zone(100, 0x0a0001, 0x0b0001).zone(100, 0x0a0002, 0x0b0002).zone(100, 0x0a0003, 0x0b0003, 2);
    EXPECT_EQ(acl_tcam_program_entries(h_, 0, 1, daemon_test::kFcIf, 100, 0, three.get()), 0u);
    EXPECT_EQ(records_of(cc_.dump(kFc, 0, 1)), three.all());

    CodecQueue middle;
    middle.zone(100, 0x0a0002, 0x0b0002);
    EXPECT_EQ(acl_tcam_delete_entries(h_, 0, 1, daemon_test::kFcIf, 100, 0, middle.get()), 0u);
    EXPECT_EQ(records_of(cc_.dump(kFc, 0, 1)), (std::vector<Bytes>{three.bytes(0), three.bytes(2)}));
    // Deleting it again: the linecard's own status comes back.
    EXPECT_EQ(acl_tcam_delete_entries(h_, 0, 1, daemon_test::kFcIf, 100, 0, middle.get()), emu::kNotFound);

    // 6000 entries travel in two segments of one request.
    CodecQueue many;
    for (uint32_t i = 0; i < 6000; ++i) many.zone(100, 0x0c0000 + i, 0x0d0000);
    const size_t sent = sockplat_sent_count(h_);
    EXPECT_EQ(acl_tcam_program_entries(h_, 0, 1, daemon_test::kFcIf, 100, 0, many.get()), 0u);
    EXPECT_EQ(sockplat_sent_count(h_) - sent, 2u);
    const auto d = cc_.dump(kFc, 0, 1);
    ASSERT_TRUE(d.has_value());
    ASSERT_EQ(d->records.size(), 6002u);
    EXPECT_EQ(d->records[6001].bytes, many.bytes(5999));
}

// The emulator's request log reads back through the control requests: the
// latest requests the log keeps (--request-log), oldest first, each with its
// reply's status, whole or from an index on; a slice larger than the daemon
// answers is refused.
TEST_F(DaemonTest, RequestLogReadsBack) {
    ASSERT_TRUE(start({"--request-log", "5"}));
    for (uint32_t i = 0; i < 6; ++i) {
        CodecQueue q;
        q.zone(100, 0x0a0000 + i, 0x0b0000);
        ASSERT_EQ(acl_tcam_program_entries(h_, 0, 1, daemon_test::kFcIf, 100, 0, q.get()), 0u);
    }
    CodecQueue absent;
    absent.zone(100, 0x0e0000, 0x0b0000);
    ASSERT_EQ(acl_tcam_delete_entries(h_, 0, 1, daemon_test::kFcIf, 100, 0, absent.get()), emu::kNotFound);

    const auto log = cc_.requests();
    ASSERT_TRUE(log.has_value()) << cc_.error();
    EXPECT_EQ(log->total, 5u);
    ASSERT_EQ(log->requests.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(log->requests[i].node, kFc);
        EXPECT_EQ(log->requests[i].opcode, ACL_TCAM_OPC_PROGRAM_ENTRIES);
        EXPECT_EQ(log->requests[i].status, 0u);
        EXPECT_TRUE(log->requests[i].replied);
    }
    EXPECT_EQ(log->requests[4].opcode, ACL_TCAM_OPC_DELETE_ENTRIES);
    EXPECT_EQ(log->requests[4].status, emu::kNotFound);

    const auto middle = cc_.requests(3, 1);
    ASSERT_TRUE(middle.has_value());
    ASSERT_EQ(middle->requests.size(), 1u);
    EXPECT_EQ(middle->requests[0].opcode, ACL_TCAM_OPC_PROGRAM_ENTRIES);
    const auto tail = cc_.requests(3);
    ASSERT_TRUE(tail.has_value());
    ASSERT_EQ(tail->requests.size(), 2u);
    EXPECT_EQ(tail->requests[1].opcode, ACL_TCAM_OPC_DELETE_ENTRIES);
    const auto past = cc_.requests(9);
    ASSERT_TRUE(past.has_value());
    EXPECT_TRUE(past->requests.empty());

    Bytes args, answer;
    emud::ByteWriter(args).u32(0).u32(emud::kRequestSlice + 1);
    EXPECT_EQ(cc_.call(emud::Command::requests, args, &answer), emud::kControlBadRequest);
    ASSERT_TRUE(cc_.reset());
    const auto cleared = cc_.requests();
    ASSERT_TRUE(cleared.has_value());
    EXPECT_EQ(cleared->total, 0u);
}

// The interface and module databases answer from the chassis the daemon
// sent, so the library picks the same linecards as in-process.
TEST_F(DaemonTest, DatabasesAnswerFromTheDaemonsChassis) {
    ASSERT_TRUE(start());
    struct Case {
        uint32_t if_index, node, sap;
    };
    const Case cases[] = {{0x01000000, 0x0102, ACL_TCAM_SAP}, {0x01010000, 0x0202, ACL_TCAM_SAP},
                          {0x0d020000, 0x0302, ACL_TCAM_SAP_IPS}, {0x01030000, 0x0402, ACL_TCAM_SAP}};
    for (const Case &c : cases) {
        uint32_t ifx = c.if_index;
        mts_addr a{};
        EXPECT_EQ(acl_tcam_get_addr(&ifx, 0, &a), 0u) << std::hex << c.if_index;
        EXPECT_EQ(a.node, c.node) << std::hex << c.if_index;
        EXPECT_EQ(a.sap, c.sap) << std::hex << c.if_index;
    }
    uint32_t kestrin = 0, unknown_answer = 7;
    EXPECT_EQ(acl_tcam_is_kestrin_linecard(1, &kestrin), 0u);
    EXPECT_EQ(kestrin, 1u);
    // No module in slot 9: the module database fails with ENODEV.
    EXPECT_EQ(acl_tcam_is_kestrin_linecard(9, &unknown_answer), ACL_TCAM_ERR_SYS_CODE(ENODEV));
    // An interface the chassis does not have is no TCAM's.
    uint32_t nowhere = 0x01090000;
    mts_addr a{};
    EXPECT_EQ(acl_tcam_get_addr(&nowhere, 0, &a), ACL_TCAM_ERR_NOT_TCAM_INTF);
    uint8_t slot = 0xff;
    EXPECT_EQ(if_index_get_slot(0x01030000, &slot), 0);
    EXPECT_EQ(slot, 3u);
    EXPECT_EQ(if_index_get_slot(nowhere, &slot), 0x41);
}

TEST_F(DaemonTest, FaultsThroughControlRequests) {
    ASSERT_TRUE(start());
    sockplat_set_wait_unit_ms(100);  // the bounded wait: 5 units, half a second
    CodecQueue one;
    one.zone(100, 0x0d0001, 0x0d0002);
    auto program = [&] { return acl_tcam_program_entries(h_, 0, 1, daemon_test::kKestrinIf, 100, 0, one.get()); };
    auto entries = [&] { return records_of(cc_.dump(kKestrin, 0, 1)).size(); };

    ASSERT_TRUE(cc_.fault({kKestrin, emud::FaultKind::refuse, 105, 1}));
    EXPECT_EQ(program(), ACL_TCAM_ERR_SYS_CODE(105));
    EXPECT_EQ(entries(), 0u);
    EXPECT_EQ(mts_errno_get(h_), 105);

    ASSERT_TRUE(cc_.fault({kKestrin, emud::FaultKind::silent, 0, 0}));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(program(), ACL_TCAM_ERR_SYS_CODE(62));
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(500));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));

    ASSERT_TRUE(cc_.fault({kKestrin, emud::FaultKind::clear, 0, 0}));
    ASSERT_TRUE(cc_.fault({kKestrin, emud::FaultKind::late, 100, 0}));
    const auto show = cc_.show();
    ASSERT_TRUE(show.has_value());
    EXPECT_EQ(show->linecards[1].faults, (emud::FaultState{0, 0, false, 100, 0, 0}));
    EXPECT_EQ(program(), 0u);
    EXPECT_EQ(entries(), 1u);

    ASSERT_TRUE(cc_.fault({kKestrin, emud::FaultKind::clear, 0, 0}));
    ASSERT_TRUE(cc_.fault({kKestrin, emud::FaultKind::nth, 2, emu::kTableFull}));
    EXPECT_EQ(program(), 0u);
    EXPECT_EQ(program(), emu::kTableFull);
    EXPECT_EQ(entries(), 2u);

    // Control requests the daemon cannot take.
    EXPECT_FALSE(cc_.fault({0x0902, emud::FaultKind::silent, 0, 0}));
    EXPECT_FALSE(cc_.fault({kKestrin, emud::FaultKind::refuse, 0, 0}));
    EXPECT_FALSE(cc_.reload(0xff000001));
}

// A reload empties the linecard's tables and drops its replies in flight:
// the client waiting for one returns the time-out status at the end of its
// bounded wait.
TEST_F(DaemonTest, ReloadDropsRepliesInFlight) {
    ASSERT_TRUE(start());
    // The reply is due after 1.5 s, the client gives up after 3 s: a reply
    // the reload failed to drop would come in between.
    sockplat_set_wait_unit_ms(600);
    ASSERT_TRUE(cc_.fault({kKestrin, emud::FaultKind::late, 1500, 0}));
    CodecQueue one;
    one.zone(100, 0x0d0001, 0x0d0002);
    std::atomic<acl_tcam_status> st{1};
    std::thread waiter([&] { st = acl_tcam_program_entries(h_, 0, 1, daemon_test::kKestrinIf, 100, 0, one.get()); });
    // Once the linecard has taken the request, reload it.
    for (int i = 0; i < 200 && cc_.state(kKestrin).value_or(emud::NodeState{}).handled == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(cc_.reload(kKestrin));
    waiter.join();
    EXPECT_EQ(st.load(), ACL_TCAM_ERR_SYS_CODE(62));
    EXPECT_TRUE(records_of(cc_.dump(kKestrin, 0, 1)).empty());
    const auto show = cc_.show();
    ASSERT_TRUE(show.has_value());
    EXPECT_EQ(show->linecards[1].faults, emud::FaultState{});  // a reloaded card starts without faults
    EXPECT_EQ(cc_.state(kKestrin)->inits[0], 0u);  // the reload is not a client's initialisation
}

// Every message a client sends and receives is in the capture, whole: the
// pseudo-header and the payload as they crossed the socket, in a pcapng
// file with one interface per client.
struct PcapngRecord {
    uint32_t interface;
    Bytes data;
};
struct Pcapng {
    std::vector<std::string> interface_names;
    std::vector<PcapngRecord> records;
    bool ok = false;
};
Pcapng read_pcapng(const std::string &path) {
    const std::string text = daemon_test::read_text(path);
    const Bytes b(text.begin(), text.end());
    Pcapng p;
    auto u32 = [&](size_t at) {
        return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
    };
    auto u16 = [&](size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); };
    size_t at = 0;
    while (at + 12 <= b.size()) {
        const uint32_t type = u32(at), len = u32(at + 4);
        if (len < 12 || at + len > b.size() || u32(at + len - 4) != len) return p;
        if (type == 1) {
            size_t o = at + 16;
            while (o + 4 <= at + len - 4 && u16(o) != 0) {
                const uint16_t code = u16(o), olen = u16(o + 2);
                if (code == 2) p.interface_names.emplace_back(b.begin() + static_cast<long>(o + 4), b.begin() + static_cast<long>(o + 4 + olen));
                o += 4 + ((olen + 3u) & ~3u);
            }
        } else if (type == 6) {
            const uint32_t cap = u32(at + 20);
            p.records.push_back({u32(at + 8), Bytes(b.begin() + static_cast<long>(at + 28), b.begin() + static_cast<long>(at + 28 + cap))});
        } else if (type != 0x0a0d0d0a) {
            return p;
        }
        at += len;
    }
    p.ok = at == b.size() && u32(8) == 0x1a2b3c4d;
    return p;
}

TEST_F(DaemonTest, CaptureHoldsEachClientsTrafficByteForByte) {
    ASSERT_TRUE(start({"--capture", daemon_.capture_path()}));
    mts_handle second = sockplat_open(daemon_.socket().c_str());
    ASSERT_NE(second, nullptr);
    std::vector<uint8_t> init(6, 0);
    init[4] = 1;
    EXPECT_EQ(acl_tcam_init_tcam(h_, kFc, init.data()), 0u);
    // The kestrin card answers its next request with a status of its own.
    ASSERT_TRUE(cc_.fault({kKestrin, emud::FaultKind::nth, 1, emu::kTableFull}));
    init[4] = 0;
    EXPECT_EQ(acl_tcam_init_tcam(second, kKestrin, init.data()), emu::kTableFull);
    sockplat_close(second);
    ASSERT_EQ(daemon_.stop(), 0);

    const Pcapng p = read_pcapng(daemon_.capture_path());
    ASSERT_TRUE(p.ok);
    // Clients 1 (the test's handle) and 2 (its control connection) and 3.
    EXPECT_EQ(p.interface_names, (std::vector<std::string>{"client 1", "client 2", "client 3"}));
    ASSERT_EQ(p.records.size(), 4u);
    const std::string hdr_req1 = "01 00 0000 00000102 0000038a 000002bc 00000001 00000000";
    EXPECT_EQ(p.records[0].interface, 0u);
    EXPECT_EQ(p.records[0].data, hex(hdr_req1 + "00000000 01 00"));
    EXPECT_EQ(p.records[1].interface, 0u);
    EXPECT_EQ(p.records[1].data, hex("01 01 0000 00000102 0000038a 000002bc 00000001 00000000"
                                     "00000000 00000000 00000000"));
    EXPECT_EQ(p.records[2].interface, 2u);
    EXPECT_EQ(p.records[2].data, hex("01 00 0000 00000202 0000038a 000002bc 00000001 00000000 00000000 00 00"));
    EXPECT_EQ(p.records[3].data, hex("01 01 0000 00000202 0000038a 000002bc 00000001 00000000"
                                     "4c430001 00000000 00000000"));
#ifdef ACL_MSGDUMP_PATH
    // The in-process capture's reader reads the daemon's too.
    const auto r = daemon_test::run(dir_.path(), {ACL_MSGDUMP_PATH, "--summary", daemon_.capture_path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("4 records, 4 shown, 0 malformed messages", 0), 0u) << r.out;
#endif
}

// A second daemon started on the socket and capture of a running one
// refuses to start and leaves the running one's capture alone: it goes on
// whole, readable, with every record.
TEST_F(DaemonTest, SecondDaemonLeavesTheFirstsCaptureAlone) {
    ASSERT_TRUE(start({"--capture", daemon_.capture_path()}));
    std::vector<uint8_t> init(6, 0);
    EXPECT_EQ(acl_tcam_init_tcam(h_, kFc, init.data()), 0u);
    const std::string before = daemon_test::read_text(daemon_.capture_path());
    ASSERT_EQ(read_pcapng(daemon_.capture_path()).records.size(), 2u);

    Daemon second(dir_.path());
    EXPECT_FALSE(second.start({"--capture", daemon_.capture_path()}));
    EXPECT_NE(daemon_.log().find("another daemon serves " + daemon_.socket()), std::string::npos) << daemon_.log();
    // What it had is still there (the second daemon's probe of the socket
    // is a client of the first, which may add its interface).
    const std::string after = daemon_test::read_text(daemon_.capture_path());
    EXPECT_EQ(after.substr(0, before.size()), before);

    EXPECT_EQ(acl_tcam_init_tcam(h_, kKestrin, init.data()), 0u);
    sockplat_close(h_);
    h_ = nullptr;
    ASSERT_EQ(daemon_.stop(), 0);
    const Pcapng p = read_pcapng(daemon_.capture_path());
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.records.size(), 4u);
}

// A client that sends a frame the daemon does not take loses its
// connection, with a line in the daemon's log; the other clients go on.
TEST_F(DaemonTest, BadFramesCloseOnlyTheirConnection) {
    ASSERT_TRUE(start());
    struct Case {
        const char *name;
        std::string bytes;
        bool cut;  // the client then ends its side
        const char *logged;
    };
    const Case cases[] = {
        {"cut", "00000030 01 00 0000 00000102", true, "connection ended inside a frame (cut frame)"},
        {"oversized", "7fffffff 01 00 0000", false, "oversized frame (2147483647 bytes, at most 8388632)"},
        {"unknown kind", "00000018 01 2a 0000 00000102 0000038a 000002bc 00000000 00000000", false,
         "frame of unknown kind 42"},
        {"another version", "00000018 07 00 0000 00000102 0000038a 000002bc 00000000 00000000", false,
         "frame of version 7 (expected 1)"},
    };
    uint32_t k = 0;
    for (const Case &c : cases) {
        const int fd = emud::connect_unix(daemon_.socket());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(emud::write_all(fd, hex(c.bytes))) << c.name;
        if (c.cut) shutdown(fd, SHUT_WR);
        // The daemon sent its hello, then closes: the stream ends.
        timeval tv{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[4096];
        ssize_t n;
        size_t total = 0;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) total += static_cast<size_t>(n);
        EXPECT_EQ(n, 0) << c.name << ": the daemon kept the connection";
        EXPECT_GT(total, 0u) << c.name;
        close(fd);
        EXPECT_NE(daemon_.log().find(c.logged), std::string::npos) << c.name << "\n" << daemon_.log();

        // The test's own handle still works.
        CodecQueue q;
        q.zone(100, 0x0e0000 + k, 0x0f0000);
        EXPECT_EQ(acl_tcam_program_entries(h_, 0, 1, daemon_test::kFcIf, 100, 0, q.get()), 0u) << c.name;
        ++k;
    }
    EXPECT_EQ(records_of(cc_.dump(kFc, 0, 1)).size(), k);
}

// Peers of another user are refused before anything they send is read,
// unless the daemon is told to allow that user.
TEST_F(DaemonTest, AnotherUsersConnectionIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    ASSERT_TRUE(start());
    // Let the other user reach the socket at all: the file permissions are
    // the first line, the credential check the second.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(daemon_.socket().c_str(), 0666), 0);
    const auto r = daemon_test::run(dir_.path(), {ACL_WORKER_PATH, "open-as", daemon_.socket(), "65534"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "cannot connect: Permission denied\n");
    EXPECT_NE(daemon_.log().find("refused a connection from user 65534"), std::string::npos) << daemon_.log();
    // The daemon's own user goes on.
    CodecQueue q;
    q.zone(100, 0x0e0001, 0x0f0000);
    EXPECT_EQ(acl_tcam_program_entries(h_, 0, 1, daemon_test::kFcIf, 100, 0, q.get()), 0u);

    sockplat_close(h_);
    h_ = nullptr;
    ASSERT_EQ(daemon_.stop(), 0);
    ASSERT_TRUE(daemon_.start({"--allow-uid", "65534"}));
    ASSERT_EQ(chmod(daemon_.socket().c_str(), 0666), 0);
    const auto allowed = daemon_test::run(dir_.path(), {ACL_WORKER_PATH, "open-as", daemon_.socket(), "65534"});
    EXPECT_EQ(allowed.status, 0) << allowed.out;
}

// Sixteen client processes at once, each with a thousand program and delete
// requests on a region of its own: every request answered, every table
// exactly what its client's requests leave.
TEST_F(DaemonTest, SixteenClientProcessesAtOnce) {
    ASSERT_TRUE(start());
    constexpr int kClients = 16;
    constexpr uint32_t kRequests = 1000;
    std::vector<pid_t> pids;
    for (int i = 0; i < kClients; ++i) {
        const std::string out = dir_.path() + "/worker" + std::to_string(i) + ".out";
        pids.push_back(daemon_test::spawn(
            {ACL_WORKER_PATH, "churn", daemon_.socket(), std::to_string(10 + i), std::to_string(kRequests)}, out));
        ASSERT_GT(pids.back(), 0);
    }
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(daemon_test::wait_exit(pids[static_cast<size_t>(i)]), 0)
            << daemon_test::read_text(dir_.path() + "/worker" + std::to_string(i) + ".out");
    }
    for (int i = 0; i < kClients; ++i) {
        const auto region = static_cast<uint8_t>(10 + i);
        CodecQueue expected;
        for (uint32_t k = 0; k < kRequests; k += 2) daemon_test::churn_entry(expected, region, k, 1);
        EXPECT_EQ(records_of(cc_.dump(kFc, 0, region)), expected.all()) << "region " << int{region};
    }
    const auto s = cc_.state(kFc);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->handled, kClients * kRequests);
}

// One handle shared by eight threads, each with its own region: the socket
// platform pairs every reply with its request, so every request is answered
// and every table is what its thread's requests leave.
TEST_F(DaemonTest, ThreadsShareOneHandle) {
    ASSERT_TRUE(start());
    constexpr int kThreads = 8;
    constexpr uint32_t kRequests = 200;
    std::vector<std::thread> threads;
    std::vector<acl_tcam_status> results(kThreads, 1);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] { results[static_cast<size_t>(i)] = daemon_test::churn(h_, static_cast<uint8_t>(40 + i), kRequests); });
    }
    for (auto &t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[static_cast<size_t>(i)], 0u) << "thread " << i;
        const auto region = static_cast<uint8_t>(40 + i);
        CodecQueue expected;
        for (uint32_t k = 0; k < kRequests; k += 2) daemon_test::churn_entry(expected, region, k, 1);
        EXPECT_EQ(records_of(cc_.dump(kFc, 0, region)), expected.all()) << "region " << int{region};
    }
}

// The daemon killed while clients wait for late replies: every waiting
// client returns the time-out status within its bounded wait, none hangs or
// crashes; a daemon started again serves a new handle.
TEST_F(DaemonTest, KilledDaemonTimesOutWaitersAndRestarts) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(cc_.fault({kKestrin, emud::FaultKind::late, 60000, 0}));
    constexpr int kWaiters = 4;
    std::vector<pid_t> pids;
    for (int i = 0; i < kWaiters; ++i) {
        pids.push_back(daemon_test::spawn({ACL_WORKER_PATH, "wait", daemon_.socket()},
                                          dir_.path() + "/wait" + std::to_string(i) + ".out"));
    }
    for (int i = 0; i < 2000 && cc_.state(kKestrin).value_or(emud::NodeState{}).handled < kWaiters; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(cc_.state(kKestrin).value_or(emud::NodeState{}).handled, uint32_t{kWaiters});
    EXPECT_EQ(daemon_.stop(SIGKILL), 128 + SIGKILL);
    for (int i = 0; i < kWaiters; ++i) {
        EXPECT_EQ(daemon_test::wait_exit(pids[static_cast<size_t>(i)]), 0);
        const std::string out = daemon_test::read_text(dir_.path() + "/wait" + std::to_string(i) + ".out");
        unsigned status = 0, refs = 99;
        long long ms = -1;
        ASSERT_EQ(std::sscanf(out.c_str(), "status 0x%x elapsed %lld ms refs %u", &status, &ms, &refs), 3) << out;
        EXPECT_EQ(status, ACL_TCAM_ERR_SYS_CODE(62));
        EXPECT_LT(ms, 5000);  // within the bounded wait of five seconds
        EXPECT_EQ(refs, 0u);
    }
    // The test's own handle is dead and says so.
    EXPECT_EQ(sockplat_connected(h_), 0);
    CodecQueue q;
    q.zone(100, 1, 2);
    EXPECT_EQ(acl_tcam_program_entries(h_, 0, 1, daemon_test::kFcIf, 100, 0, q.get()), ACL_TCAM_ERR_SYS_CODE(ENOTCONN));
    sockplat_close(h_);
    h_ = nullptr;

    // Started again on the socket the killed daemon left behind.
    ASSERT_TRUE(daemon_.start());
    const auto r = daemon_test::run(dir_.path(), {ACL_WORKER_PATH, "churn", daemon_.socket(), "3", "10"});
    EXPECT_EQ(r.status, 0) << r.out;
}

// The socket platform against a scripted peer in place of the daemon: what
// it makes of a refusal, of a first frame that is not a hello, and of a
// daemon that goes away after taking a message but before saying whether
// it accepted it (the message counts as sent; its reply times out at once).
using scripted_peer::answer_frame;
using scripted_peer::drain;
using scripted_peer::hello_frame;
using scripted_peer::OpenHandle;
using scripted_peer::read_frame;
using scripted_peer::ScriptedPeer;

// The socket platform and the control client read the hello alike: the
// same first frames open both or fail both, a refusal with the same error
// number (EACCES when it gives none).
TEST(SocketPlatform, OpenAgainstAScriptedPeer) {
    struct Case {
        const char *name;
        Bytes first;        // what the peer writes first
        int err;            // sockplat_open's errno (0: it opens)
        const char *why;    // the control client's error
    };
    const auto refusal = [](const char *err) {
        emud::Header h;
        h.kind = emud::Kind::refusal;
        Bytes frame;
        emud::append_frame(frame, h, hex(err));
        return frame;
    };
    Bytes reply_first;
    {
        emud::Header h;
        h.kind = emud::Kind::reply;
        emud::append_frame(reply_first, h);
    }
    const Case cases[] = {
        {"hello", hello_frame(kFc), 0, ""},
        {"refused", refusal("0000000d"), EACCES, "the daemon refused the connection: Permission denied"},
        {"refused with no error number", refusal("00000000"), EACCES,
         "the daemon refused the connection: Permission denied"},
        {"refused with too large a number", refusal("00001000"), EACCES,
         "the daemon refused the connection: Permission denied"},
        {"refused, out of memory", refusal("0000000c"), ENOMEM,
         "the daemon refused the connection: Cannot allocate memory"},
        {"a reply before the hello", reply_first, EPROTO, "the daemon's first frame is not a hello"},
        {"not a frame", hex("00000001 ff"), EPROTO, "frame length 1, shorter than its header"},
        {"nothing, then gone", {}, ECONNRESET, "the daemon closed the connection"},
    };
    for (const Case &c : cases) {
        daemon_test::TempDir dir;
        const auto script = [&](int fd) {
            emud::write_all(fd, c.first);
            if (c.err == 0) drain(fd);
        };
        {
            ScriptedPeer peer(dir.path() + "/s", script);
            ASSERT_TRUE(peer.ok());
            errno = 0;
            OpenHandle open(dir.path() + "/s");
            EXPECT_EQ(open.h == nullptr ? errno : 0, c.err) << c.name;
            if (open.h != nullptr) {
                EXPECT_EQ(sockplat_client_id(open.h), 9u) << c.name;
                uint8_t slot = 0;
                EXPECT_EQ(if_index_get_slot(0x01000000, &slot), 0) << c.name;  // the hello's chassis
            }
        }
        ScriptedPeer peer(dir.path() + "/c", script);
        ASSERT_TRUE(peer.ok());
        emud::ControlClient cc;
        EXPECT_EQ(cc.connect(dir.path() + "/c"), c.err == 0) << c.name;
        EXPECT_EQ(cc.error(), c.why) << c.name;
        if (c.err == 0) {
            EXPECT_EQ(cc.hello().client, 9u) << c.name;
        }
    }
}

// A peer that takes the connection and never says hello: the control
// client gives up at its hello wait (acl-tcam-emuctl's is 10 s) instead of
// waiting for ever.
TEST(SocketPlatform, ControlClientGivesUpOnASilentPeer) {
    daemon_test::TempDir dir;
    const std::string path = dir.path() + "/c";
    ScriptedPeer peer(path, drain);
    ASSERT_TRUE(peer.ok());
    emud::ControlClient cc;
    EXPECT_FALSE(cc.connect(path, std::chrono::milliseconds(50)));
    EXPECT_EQ(cc.error(), "no hello from the daemon within 50 ms");
}

TEST(SocketPlatform, DaemonGoneBeforeTheSendResultIsATimeOut) {
    daemon_test::TempDir dir;
    const std::string path = dir.path() + "/s";
    ScriptedPeer peer(path, [](int fd) {
        emud::write_all(fd, hello_frame(kFc));
        // Take one whole request, then go away without a word.
        emud::FrameReader r(emud::kClientKinds, 0);
        emud::Frame f;
        read_frame(fd, r, f);
    });
    ASSERT_TRUE(peer.ok());
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    mts_handle h = sockplat_open(path.c_str());
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> init(6, 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(acl_tcam_init_tcam(h, kFc, init.data()), ACL_TCAM_ERR_SYS_CODE(62));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(mts_errno_get(h), 62);
    // Then the handle is dead: a send fails at once.
    EXPECT_EQ(acl_tcam_init_tcam(h, kFc, init.data()), ACL_TCAM_ERR_SYS_CODE(ENOTCONN));
    EXPECT_EQ(sockplat_outstanding_refs(), 0u);
    sockplat_close(h);
}

// A peer that says hello, takes one request and answers it with a send
// result of the payload given, then runs after(fd, request header) and
// drains the connection.
template <class After>
auto answers_one_request(const Bytes &send_result, After after) {
    return [send_result, after](int fd) {
        emud::write_all(fd, hello_frame(kFc));
        emud::FrameReader r(emud::kClientKinds, 0);
        emud::Frame req;
        if (!read_frame(fd, r, req)) return;
        emud::write_all(fd, answer_frame(req.header, emud::Kind::send_result, send_result));
        after(fd, req.header);
        drain(fd);
    };
}

// The client's side: one request with a reference.
int send_one_request(mts_handle h, mts_msg_ref *ref) {
    mts_addr to{kFc, 906};
    uint8_t payload[] = {1, 2};
    return mts_send(h, &to, 700, payload, sizeof payload, ref, 0, nullptr);
}

// A send result too short to hold its error number is a broken frame: the
// connection is given up as for any other broken frame (the message counts
// as sent and its reply times out at once), not taken for an accepted send.
TEST(SocketPlatform, ShortSendResultGivesTheConnectionUp) {
    daemon_test::TempDir dir;
    const std::string path = dir.path() + "/s";
    ScriptedPeer peer(path, answers_one_request(hex("0000"), [](int, const emud::Header &) {}));
    ASSERT_TRUE(peer.ok());
    OpenHandle open(path);
    mts_handle h = open.h;
    ASSERT_NE(h, nullptr);
    mts_msg_ref ref{};
    ASSERT_EQ(send_one_request(h, &ref), 0);
    EXPECT_EQ(sockplat_connected(h), 0);
    mts_recv_opts o{};
    o.rr_token = mts_rr_token_get(&ref);
    o.timeout = 1;
    mts_msg_ref reply{};
    errno = 0;
    EXPECT_EQ(mts_recv(h, &reply, &o), -1);
    EXPECT_EQ(errno, 62);
    mts_drop(h, &ref);
    EXPECT_EQ(sockplat_outstanding_refs(), 0u);
}

// The longest wait a receive can ask for (the largest time-out in a long
// wait unit) waits for its reply, rather than running past the clock's range
// and timing out at once.  The reply is written only once the send has
// returned, so that only the receive can read it.
TEST(SocketPlatform, LongestReceiveWaitsForItsReply) {
    daemon_test::TempDir dir;
    const std::string path = dir.path() + "/s";
    std::promise<void> sent;
    auto sent_done = sent.get_future();
    ScriptedPeer peer(path, answers_one_request(hex("00000000"), [&](int fd, const emud::Header &req) {
        sent_done.wait();
        emud::write_all(fd, answer_frame(req, emud::Kind::reply, hex("c0ffee")));
    }));
    ASSERT_TRUE(peer.ok());
    OpenHandle open(path);
    mts_handle h = open.h;
    ASSERT_NE(h, nullptr);
    mts_msg_ref ref{};
    const int rc = send_one_request(h, &ref);
    sent.set_value();
    ASSERT_EQ(rc, 0);
    sockplat_set_wait_unit_ms(3000);
    mts_recv_opts o{};
    o.rr_token = mts_rr_token_get(&ref);
    o.timeout = UINT32_MAX;
    mts_msg_ref reply{};
    const int got = mts_recv(h, &reply, &o);
    sockplat_set_wait_unit_ms(1000);
    ASSERT_EQ(got, 0) << "errno " << errno;
    const auto *p = static_cast<const uint8_t *>(mts_payload_get(&reply));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, p + mts_payload_size(&reply)), hex("c0ffee"));
    mts_drop(h, &reply);
    mts_drop(h, &ref);
    EXPECT_EQ(sockplat_outstanding_refs(), 0u);
}

TEST(DaemonProcess, StopsCleanlyOnSigtermAndSigint) {
    for (int sig : {SIGTERM, SIGINT}) {
        daemon_test::TempDir dir;
        Daemon d(dir.path());
        ASSERT_TRUE(d.start());
        struct stat st {};
        ASSERT_EQ(lstat(d.socket().c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        mts_handle h = sockplat_open(d.socket().c_str());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(d.stop(sig), 0);
        EXPECT_NE(lstat(d.socket().c_str(), &st), 0) << "socket left behind";
        EXPECT_NE(d.log().find("stopped by signal " + std::to_string(sig)), std::string::npos);
        sockplat_close(h);
    }
}

TEST(DaemonProcess, CommandLines) {
    daemon_test::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *out_has;
        const char *err_has;
    };
    const std::string bad = dir.path() + "/bad.toml";
    {
        std::FILE *f = std::fopen(bad.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("[[linecard]]\nslot = 1\ncard_id = 5\nslto = 2\n", f);
        std::fclose(f);
    }
    const Case cases[] = {
        {{ACL_EMUD_PATH, "--help"}, 0, "--chassis", ""},
        {{ACL_EMUD_PATH, "-h"}, 0, "--allow-uid", ""},
        {{ACL_EMUD_PATH, "--version"}, 0, "acl-tcam-emud (acl_tcam) 0.1.0\n", ""},
        {{ACL_EMUD_PATH}, 2, "", "acl-tcam-emud: option '--chassis' is required\n"},
        {{ACL_EMUD_PATH, "--chassis=" + bad, "--socket", dir.path() + "/s"}, 2, "",
         "bad.toml:4: linecard[0].slto: unknown key"},
        {{ACL_EMUD_PATH, "--chassis", ACL_SAMPLE_CHASSIS, "--bogus"}, 2, "", "acl-tcam-emud: unrecognised option '--bogus'\n"},
        {{ACL_EMUCTL_PATH, "--help"}, 0, "reload", ""},
        {{ACL_EMUCTL_PATH, "--version"}, 0, "acl-tcam-emuctl (acl_tcam) 0.1.0\n", ""},
        {{ACL_EMUCTL_PATH, "fault", "0x102", "late"}, 2, "", "acl-tcam-emuctl: argument MS is required\n"},
        {{ACL_EMUCTL_PATH, "--socket", dir.path() + "/none", "show"}, 1, "", "No such file or directory"},
    };
    for (const Case &c : cases) {
        const auto r = daemon_test::run(dir.path(), c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << c.args.back() << "\n" << r.out;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << c.args.back() << "\n" << r.err;
    }
}

TEST(DaemonProcess, EmuctlShowDumpAndFaults) {
    daemon_test::TempDir dir;
    Daemon d(dir.path());
    ASSERT_TRUE(d.start());
    auto ctl = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {ACL_EMUCTL_PATH, "--socket", d.socket()});
        return daemon_test::run(dir.path(), args);
    };
    auto r = ctl({"show"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "chassis demo: 5 linecards, 1 clients connected\n"
              "linecard node 0x102 slot 0 card 0x5  faults: none\n"
              "  instance 0 region   1: 0 entries (capacity 8192, entry kind 0)\n"
              "linecard node 0x202 slot 1 card 0x1d  faults: none\n"
              "linecard node 0x302 slot 2 card 0x173  faults: none\n"
              "linecard node 0x402 slot 3 card 0x180  faults: none\n"
              "linecard node 0x502 slot 4 card 0x3c  faults: none\n");
    EXPECT_EQ(ctl({"fault", "0x202", "refuse", "105", "2"}).status, 0);
    EXPECT_EQ(ctl({"fault", "0x202", "nth", "3", "0x4c430001"}).status, 0);
    r = ctl({"--json", "show"});
    EXPECT_NE(r.out.find("{\"node\":514,\"slot\":1,\"card_id\":29,\"faults\":{\"refuse\":105,\"refuse_name\":\"ENOBUFS\","
                         "\"refuse_text\":\"No buffer space available\",\"refuse_count\":2,\"silent\":false,\"late_ms\":0,"
                         "\"nth\":3,\"nth_status\":1279459329,\"nth_status_text\":\"0x4c430001 (linecard status 0x4c430001: "
                         "table full)\"},\"regions\":[]}"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ctl({"fault", "0x202", "clear"}).status, 0);

    mts_handle h = sockplat_open(d.socket().c_str());
    ASSERT_NE(h, nullptr);
    CodecQueue q;
    q.zone(100, 0x0a0001, 0x0b0001);
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    ASSERT_EQ(acl_tcam_program_entries(h, 0, 1, daemon_test::kFcIf, 100, 0, q.get()), 0u);
    std::string record;
    for (uint8_t b : q.bytes(0)) {
        char x[3];
        std::snprintf(x, sizeof x, "%02x", b);
        record += x;
    }
    r = ctl({"--json", "dump", "0x102", "0", "1"});
    EXPECT_EQ(r.out, "{\"node\":258,\"instance\":0,\"region\":1,\"kind\":0,\"capacity\":8192,\"records\":[{\"gen6\":false,"
                     "\"bytes\":\"" + record + "\",\"entry\":{\"size\":25,\"field_mask\":\"000000000000001b\",\"fields\":["
                     "{\"field\":0,\"type\":\"Uint8\",\"value\":\"1\"},{\"field\":1,\"type\":\"VSAN\",\"value\":\"100\"},"
                     "{\"field\":3,\"type\":\"FCID\",\"value\":\"10.0.1 (0x000a0001)\"},"
                     "{\"field\":4,\"type\":\"FCID\",\"value\":\"11.0.1 (0x000b0001)\"}],\"problems\":[]}}]}\n");
    r = ctl({"dump", "258", "0", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("node 0x102 instance 0 region 1: 1 record (capacity 8192, entry kind 0)\n", 0), 0u) << r.out;
    // The records as the message decoder reads them, under the region's line.
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
              "  entry kind 0 (given)\n"
              "  entries:\n"
              "    entry 1: 25 bytes, field_mask 0x000000000000001b\n"
              "      field 0  Uint8   1\n"
              "      field 1  VSAN    100\n"
              "      field 3  FCID    10.0.1 (0x000a0001)\n"
              "      field 4  FCID    11.0.1 (0x000b0001)\n");
    EXPECT_EQ(ctl({"reload", "0x102"}).status, 0);
    r = ctl({"dump", "0x102", "0", "1"});
    EXPECT_EQ(r.out, "node 0x102 instance 0 region 1: 0 records (capacity 8192, entry kind 0)\n");
    EXPECT_EQ(ctl({"reload", "0x999"}).status, 1);
    sockplat_close(h);
}

}  // namespace
