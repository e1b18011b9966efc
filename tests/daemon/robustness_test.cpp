// One careless or hostile client against the chassis daemon: at the
// descriptor limit, without a thread for it, claiming frames it never
// sends, leaving segmented requests unfinished, sending requests by the
// hundred thousand, past the cap on clients, never reading its replies, or
// working beside the daemon's socket.  Each time the daemon refuses or drops
// that client, says so in its log, and goes on serving the others.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "acl_tcam.h"
#include "daemon_fixture.h"
#include "daemon_support.h"
#include "acl_tcam/emu.h"
#include "acl_tcam/sockplat.h"
#include "workload.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ACL_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ACL_UNDER_SANITIZER 1
#endif
#endif

namespace {

// The sanitizers keep freed memory aside for a while and shadow what
// threads touch: resident memory measures nothing under them.
#ifdef ACL_UNDER_SANITIZER
constexpr bool kResidentMemoryMeans = false;
#else
constexpr bool kResidentMemoryMeans = true;
#endif

using daemon_test::Daemon;
using emud::Bytes;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kFc = 0x0102, kKestrin = 0x0202;

// ------------------------------------------------------------ the daemon

// A field of /proc/PID/status in kB ("VmRSS", "VmSize"), or -1.
long status_kb(pid_t pid, const std::string &field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

size_t open_descriptors(pid_t pid) {
    const std::string cmd = "ls /proc/" + std::to_string(pid) + "/fd | wc -l";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return 0;
    unsigned long n = 0;
    if (std::fscanf(p, "%lu", &n) != 1) n = 0;
    pclose(p);
    return n;
}

// User and system time the process has used, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(f);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Sets the soft limit of a resource of another process (the hard one stays).
bool set_soft_limit(pid_t pid, __rlimit_resource resource, rlim_t soft) {
    rlimit old{};
    if (prlimit(pid, resource, nullptr, &old) != 0) return false;
    rlimit fresh{soft, old.rlim_max};
    return prlimit(pid, resource, &fresh, nullptr) == 0;
}

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds most = std::chrono::seconds(10)) {
    const auto deadline = Clock::now() + most;
    while (Clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// ------------------------------------------------------------ raw clients

// A connection of the test's own: the hello read (err 0), or the daemon's
// refusal (err its number) or another failure.
struct Raw {
    int fd = -1;
    int err = 0;
    bool refused = false;
    Raw() = default;
    Raw(Raw &&o) noexcept : fd(std::exchange(o.fd, -1)), err(o.err), refused(o.refused) {}
    ~Raw() {
        if (fd >= 0) close(fd);
    }
};

Raw connect_raw(const std::string &path) {
    Raw r;
    r.fd = emud::connect_unix(path);
    if (r.fd < 0) {
        r.err = errno;
        return r;
    }
    emud::FrameReader reader(emud::kDaemonKinds, emud::kKnownFlags);
    emud::Hello hello;
    r.err = emud::read_hello(r.fd, reader, hello, Clock::now() + std::chrono::seconds(5), &r.refused);
    return r;
}

Bytes frame_of(emud::Kind kind, uint32_t node, uint32_t sap, uint32_t opcode, uint32_t token,
               const Bytes &payload, uint32_t segment = 0) {
    emud::Header h;
    h.kind = kind;
    h.node = node;
    h.sap = sap;
    h.opcode = opcode;
    h.token = token;
    h.segment = segment;
    Bytes out;
    emud::append_frame(out, h, payload);
    return out;
}

// Waits until the daemon has read everything sent on fd (nothing of it
// left in the socket's send queue).
bool all_read(int fd) {
    return wait_until([fd] {
        int unread = -1;
        return ioctl(fd, SIOCOUTQ, &unread) == 0 && unread == 0;
    });
}

// Reads n bytes (false at the end of the stream, an error or after 10 s).
bool read_exactly(int fd, size_t n, Bytes *into = nullptr) {
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    Bytes buf(n);
    size_t got = 0;
    while (got < n) {
        const ssize_t k = recv(fd, buf.data() + got, n - got, 0);
        if (k <= 0) return false;
        got += static_cast<size_t>(k);
    }
    if (into != nullptr) *into = std::move(buf);
    return true;
}

// Reads until the daemon closes: true when it did within 10 s (a reset:
// it closed with bytes of ours unread).
bool read_to_end(int fd) {
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[65536];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
    }
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// A program request's first segment of 38-byte header (seq, segment, total,
// final, instance, region, flags, reserved, count, if_index, vsan) and body.
Bytes first_segment(uint32_t seq, uint32_t total, size_t body) {
    Bytes b;
    emud::ByteWriter(b).u32(seq).u32(1).u32(total).u32(0).u8(0).u8(1).u32(0).u32(0).u32(1000).u32(0x11).u32(1);
    b.resize(b.size() + body, 0x5a);
    return b;
}

class RobustnessTest : public daemon_test::DaemonFixture {
protected:
    // One program request through the library's handle: its status.
    acl_tcam_status program_one(uint32_t k, uint8_t region = 1) {
        CodecQueue q;
        q.zone(100, 0x0e0000 + k, 0x0f0000);
        return acl_tcam_program_entries(h_, 0, region, daemon_test::kFcIf, 100, 0, q.get());
    }
    bool alive() const { return daemon_.pid() > 0 && kill(daemon_.pid(), 0) == 0 && !exited(); }
    bool exited() const {
        int st = 0;
        return waitpid(daemon_.pid(), &st, WNOHANG) == daemon_.pid();
    }
    long rss() const { return status_kb(daemon_.pid(), "VmRSS"); }
};

// At the descriptor limit the daemon refuses new connections (EMFILE) at
// once, without spinning or filling its log, serves the clients it has, and
// takes connections again as soon as clients leave, with no new accept
// needed to notice.
TEST_F(RobustnessTest, DescriptorLimitRefusesAndRecovers) {
    ASSERT_TRUE(start());
    const pid_t pid = daemon_.pid();
    const size_t open_now = open_descriptors(pid);
    ASSERT_GT(open_now, 3u);
    ASSERT_TRUE(set_soft_limit(pid, RLIMIT_NOFILE, open_now + 3));
    std::vector<Raw> served;
    size_t refused = 0;
    for (int i = 0; i < 12; ++i) {
        Raw r = connect_raw(daemon_.socket());
        if (r.err == 0) {
            served.push_back(std::move(r));
        } else {
            EXPECT_TRUE(r.refused) << "error " << r.err;
            EXPECT_EQ(r.err, EMFILE);
            ++refused;
        }
    }
    // Room for about three more descriptors (the limit is on their numbers).
    EXPECT_GE(served.size(), 1u);
    EXPECT_LE(served.size(), 4u);
    EXPECT_EQ(served.size() + refused, 12u);
    // A connection waiting in the backlog while the daemon has no descriptor
    // costs no time: the daemon refuses it and sleeps.
    const int waiting = emud::connect_unix(daemon_.socket());
    ASSERT_GE(waiting, 0);
    const double cpu = cpu_seconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(cpu_seconds(pid) - cpu, 0.3) << "the daemon spins at the descriptor limit";
    close(waiting);
    EXPECT_LE(count_of(daemon_.log(), "out of descriptors"), 3u) << daemon_.log();
    // The clients it has go on.
    EXPECT_EQ(program_one(1), 0u);
    ASSERT_TRUE(cc_.show().has_value()) << cc_.error();
    // The clients leave: their descriptors come back without a new accept.
    served.clear();
    EXPECT_TRUE(wait_until([&] { return open_descriptors(pid) <= open_now; })) << open_descriptors(pid);
    Raw again = connect_raw(daemon_.socket());
    EXPECT_EQ(again.err, 0);
    EXPECT_TRUE(alive());
}

// A connection the daemon cannot start a thread for (its address space
// limited) is refused with EAGAIN, a client whose frame it has no memory
// for loses its connection, and the daemon lives on; with the limit lifted
// it serves new clients again.
TEST_F(RobustnessTest, NoThreadForAClientIsARefusal) {
#ifdef ACL_UNDER_SANITIZER
    GTEST_SKIP() << "address-space limits and the sanitizers' shadow memory do not mix";
#endif
    ASSERT_TRUE(start());
    // A client whose thread is there already, for a frame there is no memory for.
    Raw big_sender = connect_raw(daemon_.socket());
    ASSERT_EQ(big_sender.err, 0);
    const pid_t pid = daemon_.pid();
    const long vm_kb = status_kb(pid, "VmSize");
    ASSERT_GT(vm_kb, 0);
    // Room for small allocations, none for another thread's stack.
    ASSERT_TRUE(set_soft_limit(pid, RLIMIT_AS, static_cast<rlim_t>(vm_kb + 2048) * 1024));
    for (int i = 0; i < 3; ++i) {
        Raw r = connect_raw(daemon_.socket());
        EXPECT_TRUE(r.refused) << "error " << r.err;
        EXPECT_TRUE(r.err == EAGAIN || r.err == ENOMEM) << r.err;
    }
    EXPECT_TRUE(alive());
    EXPECT_NE(daemon_.log().find("cannot start a thread for a connection"), std::string::npos) << daemon_.log();
    EXPECT_EQ(program_one(2), 0u);
    // No memory for a client's frame: that client loses its connection.
    const Bytes big = frame_of(emud::Kind::control, 0, 0, 1, 0, Bytes(8u << 20, 0x44));
    emud::write_all(big_sender.fd, big);
    EXPECT_TRUE(read_to_end(big_sender.fd));
    EXPECT_NE(daemon_.log().find("no memory for the frame; closing its connection"), std::string::npos)
        << daemon_.log();
    EXPECT_TRUE(alive());
    EXPECT_EQ(program_one(8), 0u);
    ASSERT_TRUE(set_soft_limit(pid, RLIMIT_AS, RLIM_INFINITY));
    Raw r = connect_raw(daemon_.socket());
    EXPECT_EQ(r.err, 0);
    EXPECT_TRUE(alive());
}

// A frame's length word reserves nothing: fifty connections that each claim
// the largest frame and send a few bytes of it cost the daemon next to no
// memory; twenty that each sent a 4 MiB frame and now sit idle hold no
// large buffer either.
TEST_F(RobustnessTest, ReadBuffersGrowWithTheBytesThatArrive) {
    ASSERT_TRUE(start());
    const long before = rss();
    std::vector<Raw> stalled;
    Bytes claim = frame_of(emud::Kind::control, 0, 0, 1, 0, Bytes(100, 0));
    claim[0] = 0x00;
    claim[1] = 0x80;
    claim[2] = 0x00;
    claim[3] = 0x18;  // 24 + 8 MiB, the largest frame
    for (int i = 0; i < 50; ++i) {
        Raw r = connect_raw(daemon_.socket());
        ASSERT_EQ(r.err, 0);
        ASSERT_TRUE(emud::write_all(r.fd, claim));
        stalled.push_back(std::move(r));
    }
    for (const Raw &r : stalled) ASSERT_TRUE(all_read(r.fd));
    if (kResidentMemoryMeans) {
        EXPECT_LT(rss() - before, 16 * 1024) << "kB held for frames claimed, not sent";
    }
    EXPECT_EQ(program_one(3), 0u);
    stalled.clear();

    // Whole frames of 4 MiB, answered (a show with arguments is a bad
    // request), then idle.
    const Bytes big = frame_of(emud::Kind::control, 0, 0, 1, 0, Bytes(4u << 20, 0x77));
    std::vector<Raw> idle;
    for (int i = 0; i < 20; ++i) {
        Raw r = connect_raw(daemon_.socket());
        ASSERT_EQ(r.err, 0);
        ASSERT_TRUE(emud::write_all(r.fd, big));
        Bytes reply;
        ASSERT_TRUE(read_exactly(r.fd, 4 + 24 + 4, &reply));
        EXPECT_EQ(reply, hex("0000001c 01 05 0000 00000000 00000000 00000001 00000000 00000000 00000016"));
        idle.push_back(std::move(r));
    }
    if (kResidentMemoryMeans) {
        EXPECT_LT(rss() - before, 24 * 1024) << "kB held by idle connections";
    }
    EXPECT_TRUE(alive());
}

// The read budget over all clients: a client whose frame would take the
// buffers past it loses its connection; the others go on, and the budget
// comes back once a frame has been taken.
TEST_F(RobustnessTest, ReadBudgetSharedByAllClients) {
    ASSERT_TRUE(start({"--read-budget", std::to_string(8u << 20)}));
    const Bytes six = frame_of(emud::Kind::control, 0, 0, 1, 0, Bytes(6u << 20, 0x33));
    const Bytes answer = hex("0000001c 01 05 0000 00000000 00000000 00000001 00000000 00000000 00000016");
    Raw a = connect_raw(daemon_.socket());
    ASSERT_EQ(a.err, 0);
    ASSERT_TRUE(emud::write_all(a.fd, std::span<const uint8_t>(six).first(5u << 20)));
    ASSERT_TRUE(all_read(a.fd));
    Raw b = connect_raw(daemon_.socket());
    ASSERT_EQ(b.err, 0);
    emud::write_all(b.fd, std::span<const uint8_t>(six).first(4u << 20));
    EXPECT_TRUE(read_to_end(b.fd)) << "the client past the budget kept its connection";
    EXPECT_NE(daemon_.log().find("over the read budget"), std::string::npos) << daemon_.log();
    // The first one's frame completes and is answered.
    ASSERT_TRUE(emud::write_all(a.fd, std::span<const uint8_t>(six).subspan(5u << 20)));
    Bytes reply;
    ASSERT_TRUE(read_exactly(a.fd, answer.size(), &reply));
    EXPECT_EQ(reply, answer);
    // Its buffer goes back once it is quiet: a third client's frame of the
    // same size fits.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Raw c = connect_raw(daemon_.socket());
    ASSERT_EQ(c.err, 0);
    ASSERT_TRUE(emud::write_all(c.fd, six));
    ASSERT_TRUE(read_exactly(c.fd, answer.size(), &reply));
    EXPECT_EQ(reply, answer);
    EXPECT_EQ(program_one(4), 0u);
}

// A client's unfinished segmented requests end with its connection: a
// hundred clients that each send a first segment of 1 MiB claiming a 2 GiB
// request and leave leave nothing behind.
TEST_F(RobustnessTest, PartialRequestsEndWithTheConnection) {
    ASSERT_TRUE(start());
    const long before = rss();
    const Bytes result_ok = hex("00000000");
    for (uint32_t i = 0; i < 100; ++i) {
        Raw r = connect_raw(daemon_.socket());
        ASSERT_EQ(r.err, 0);
        ASSERT_TRUE(emud::write_all(
            r.fd, frame_of(emud::Kind::request, kFc, 906, 701, 0, first_segment(i, 0x7fff0000, 1u << 20), 1)));
        Bytes result;
        ASSERT_TRUE(read_exactly(r.fd, 4 + 24 + 4, &result));
        EXPECT_EQ(Bytes(result.end() - 4, result.end()), result_ok);
    }
    // Every one of them reaped (the test's two connections stay).
    EXPECT_TRUE(wait_until([&] { return cc_.show().value_or(emud::ShowReply{}).clients == 2; }));
    if (kResidentMemoryMeans) {
        EXPECT_LT(rss() - before, 20 * 1024) << "kB left by partial requests of clients that have gone";
    }
    EXPECT_EQ(program_one(5), 0u);
}

// Nothing of a finished connection stays in the daemon: ten thousand
// clients that come and go cost it nothing.
TEST_F(RobustnessTest, NothingStaysOfAFinishedConnection) {
    ASSERT_TRUE(start());
    const auto come_and_go = [&](int n) {
        for (int i = 0; i < n; ++i) {
            if (connect_raw(daemon_.socket()).err != 0) return false;
        }
        return wait_until([&] { return cc_.show().value_or(emud::ShowReply{}).clients == 2; });
    };
    ASSERT_TRUE(come_and_go(2000));
    const long before = rss();
    ASSERT_TRUE(come_and_go(10000));
    if (kResidentMemoryMeans) {
        EXPECT_LT(rss() - before, 150) << "kB left by 10,000 connections that have gone";
    }
    EXPECT_EQ(program_one(7), 0u);
}

// The request log is a ring of the size given: requests by the hundred
// thousand cost it nothing more, and each node's count goes on.
TEST_F(RobustnessTest, RequestLogIsARing) {
    ASSERT_TRUE(start({"--request-log", "1000"}));
    Raw r = connect_raw(daemon_.socket());
    ASSERT_EQ(r.err, 0);
    // An opcode the fixed node does not serve (answered, nothing kept but
    // the log), a thousand at a time.
    Bytes batch;
    const Bytes one = frame_of(emud::Kind::request, emu::kFixedNode, 906, 9999, 0, hex("00000001 00000002 00000003"));
    for (int i = 0; i < 1000; ++i) batch.insert(batch.end(), one.begin(), one.end());
    const auto run = [&](int batches) {
        for (int b = 0; b < batches; ++b) {
            if (!emud::write_all(r.fd, batch) || !read_exactly(r.fd, 1000 * (4 + 24 + 4))) return false;
        }
        return true;
    };
    ASSERT_TRUE(run(20));
    const long before = rss();
    ASSERT_TRUE(run(400));
    if (kResidentMemoryMeans) {
        EXPECT_LT(rss() - before, 2 * 1024) << "kB taken by 400,000 requests";
    }
    const auto st = cc_.state(emu::kFixedNode);
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(st->handled, 420000u);
    EXPECT_EQ(st->last_opcode, 9999u);
    EXPECT_EQ(st->last_status, emu::kUnknownOpcode);
}

// Past the cap on clients a connection gets a refusal frame (EUSERS) and is
// closed; once a client leaves, a new one is served.
TEST_F(RobustnessTest, CapOnClientsIsARefusalFrame) {
    ASSERT_TRUE(start({"--max-clients", "2"}));
    const int fd = emud::connect_unix(daemon_.socket());
    ASSERT_GE(fd, 0);
    Bytes got;
    ASSERT_TRUE(read_exactly(fd, 32, &got));
    EXPECT_EQ(got, hex("0000001c 01 06 0000 00000000 00000000 00000000 00000000 00000000 00000057"));
    EXPECT_TRUE(read_to_end(fd));
    close(fd);
    EXPECT_NE(daemon_.log().find("2 clients connected, at most 2"), std::string::npos) << daemon_.log();
    EXPECT_EQ(program_one(6), 0u);
    sockplat_close(h_);
    h_ = nullptr;
    EXPECT_TRUE(wait_until([&] { return connect_raw(daemon_.socket()).err == 0; }));
}

// A socket's folder that other users may write without the sticky bit is
// refused with the reason; a private folder or a sticky one is used.
TEST_F(RobustnessTest, SocketFolderOthersCouldWriteIsRefused) {
    struct Case {
        const char *name;
        mode_t mode;
        uid_t owner;  // 0: the test's own user
        const char *refused;  // nullptr: served
    };
    const Case cases[] = {
        {"private", 0700, 0, nullptr},
        {"others read", 0755, 0, nullptr},
        {"sticky and shared", 01777, 0, nullptr},
        {"shared", 0777, 0, "other users can write its folder"},
        {"group writable", 0770, 0, "other users can write its folder"},
        {"another user's", 0755, 65534, "belongs to user 65534"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != 0 && geteuid() != 0) {
            std::printf("skipped the case \"%s\": needs root to give a folder to another user\n", c.name);
            continue;
        }
        const std::string sub = dir_.path() + "/" + std::to_string(c.mode) + "-" + std::to_string(c.owner);
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
        ASSERT_EQ(chmod(sub.c_str(), c.mode), 0);
        if (c.owner != 0) {
            ASSERT_EQ(chown(sub.c_str(), c.owner, c.owner), 0);
        }
        Daemon d(sub);
        const bool served = d.start({}, ACL_SAMPLE_CHASSIS);
        if (c.refused == nullptr) {
            EXPECT_TRUE(served) << d.log();
            EXPECT_EQ(d.stop(), 0);
        } else {
            EXPECT_FALSE(served);
            const std::string log = d.log();
            EXPECT_NE(log.find(std::string("refusing to serve on ") + d.socket()), std::string::npos) << log;
            EXPECT_NE(log.find(c.refused), std::string::npos) << log;
            struct stat st {};
            EXPECT_NE(lstat(d.socket().c_str(), &st), 0) << "a socket was made";
        }
    }
}

// At exit the daemon removes its own socket, and only that: a socket put in
// its place stays.  Its socket is owner-only whatever the umask it starts
// with.
TEST_F(RobustnessTest, RemovesOnlyTheSocketItMade) {
    const mode_t old = umask(0);
    const bool started = daemon_.start();
    umask(old);
    ASSERT_TRUE(started);
    struct stat st {};
    ASSERT_EQ(lstat(daemon_.socket().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Someone moves it away and puts a socket of their own there.
    ASSERT_EQ(rename(daemon_.socket().c_str(), (dir_.path() + "/moved.sock").c_str()), 0);
    const int own = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, daemon_.socket().c_str(), daemon_.socket().size());
    ASSERT_EQ(bind(own, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
    struct stat mine {};
    ASSERT_EQ(lstat(daemon_.socket().c_str(), &mine), 0);
    EXPECT_EQ(daemon_.stop(), 0);
    struct stat after {};
    ASSERT_EQ(lstat(daemon_.socket().c_str(), &after), 0) << "the daemon removed a socket it did not make";
    EXPECT_EQ(after.st_ino, mine.st_ino);
    EXPECT_NE(daemon_.log().find("is no longer the socket this daemon made; left in place"), std::string::npos)
        << daemon_.log();
    close(own);
    // A daemon that stops with its socket in place removes it.
    unlink(daemon_.socket().c_str());
    ASSERT_TRUE(daemon_.start());
    EXPECT_EQ(daemon_.stop(), 0);
    EXPECT_NE(lstat(daemon_.socket().c_str(), &after), 0);
}

// The socket's mode is never set through its name: with the name swapped
// for a link to another file just after the bind (strace holds the daemon
// there), that file keeps its mode, and the daemon, whose socket is no
// longer at its path, does not serve there.
TEST_F(RobustnessTest, SocketModeIsNotSetThroughALink) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace to hold the daemon after its bind";
    const std::string victim = dir_.path() + "/victim", sock = daemon_.socket();
    { std::ofstream(victim) << "someone else's file\n"; }
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    const std::string trace = dir_.path() + "/strace.out";
    const pid_t tracer = daemon_test::spawn({"/usr/bin/strace", "-f", "-o", trace, "-e", "trace=bind", "-e",
                                             "inject=bind:delay_exit=1500000", ACL_EMUD_PATH, "--chassis",
                                             ACL_SAMPLE_CHASSIS, "--socket", sock},
                                            "", daemon_.log_path());
    ASSERT_GT(tracer, 0);
    struct stat st {};
    const bool bound = wait_until([&] { return lstat(sock.c_str(), &st) == 0 && S_ISSOCK(st.st_mode); });
    if (!bound) {
        kill(tracer, SIGKILL);
        daemon_test::wait_exit(tracer);
        if (daemon_test::read_text(trace).empty()) GTEST_SKIP() << "strace cannot trace here: " << daemon_.log();
        FAIL() << "no socket made: " << daemon_.log();
    }
    ASSERT_EQ(rename(sock.c_str(), (dir_.path() + "/moved.sock").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), sock.c_str()), 0);
    // The daemon, past its bind, finds no socket of its own at the path.
    const bool ended = wait_until([&] {
        int status = 0;
        return waitpid(tracer, &status, WNOHANG) == tracer;
    });
    if (!ended) {
        // Stopped by its pid (strace's child), then strace itself.
        std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children");
        pid_t traced = 0;
        if (children >> traced && traced > 0) kill(traced, SIGTERM);
        int status = 0;
        if (!wait_until([&] { return waitpid(tracer, &status, WNOHANG) == tracer; }, std::chrono::seconds(5))) {
            if (traced > 0) kill(traced, SIGKILL);
            kill(tracer, SIGKILL);
            daemon_test::wait_exit(tracer);
        }
    }
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "the daemon changed a file through a link";
    EXPECT_TRUE(ended) << "the daemon went on without its socket: " << daemon_.log();
    EXPECT_NE(daemon_.log().find("went away as it was made"), std::string::npos) << daemon_.log();
    // The link is not its to remove.
    EXPECT_EQ(lstat(sock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A client that asks for large late replies and never reads them: the late
// thread goes on delivering another client's late replies on time, and
// with a bound on what it keeps for a client, that client loses its
// connection once its replies pass it.
class SlowReaderTest : public RobustnessTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SlowReaderTest, DelaysNoOne) {
    const bool bounded = GetParam();
    ASSERT_TRUE(bounded ? start({"--reply-queue", std::to_string(256u << 10)}) : start());
    // A region of about 200 kB for the slow client to dump.
    CodecQueue many;
    for (uint32_t i = 0; i < 4000; ++i) many.zone(100, 0x0c0000 + i, 0x0d0000);
    ASSERT_EQ(acl_tcam_program_entries(h_, 0, 1, daemon_test::kFcIf, 100, 0, many.get()), 0u);
    ASSERT_TRUE(cc_.fault({emu::kFixedNode, emud::FaultKind::late, 200, 0}));
    ASSERT_TRUE(cc_.fault({kKestrin, emud::FaultKind::late, 100, 0}));

    Raw slow = connect_raw(daemon_.socket());
    ASSERT_EQ(slow.err, 0);
    const int small = 4096;
    setsockopt(slow.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    Bytes dump_req;
    emud::ByteWriter(dump_req).u32(1).u8(0).u8(0).u8(1).u32(0).u32(0);  // slot 0, instance 0, region 1
    for (uint32_t token = 1; token <= 40; ++token) {
        ASSERT_TRUE(emud::write_all(slow.fd, frame_of(emud::Kind::request, emu::kFixedNode, 906, 706, token, dump_req)));
    }
    // Its late replies come due; another client's late request is answered
    // in time all the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (uint32_t k = 0; k < 5; ++k) {
        const auto t0 = Clock::now();
        CodecQueue q;
        q.zone(100, 0x0a0000 + k, 0x0b0000);
        EXPECT_EQ(acl_tcam_program_entries(h_, 0, 1, daemon_test::kKestrinIf, 100, 0, q.get()), 0u);
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2)) << "a late reply waited behind a client that does not read";
    }
    const auto d = cc_.dump(kKestrin, 0, 1);
    ASSERT_TRUE(d.has_value()) << cc_.error();
    EXPECT_EQ(d->records.size(), 5u);
    if (bounded) {
        EXPECT_TRUE(wait_until([&] { return daemon_.log().find("bytes of replies not read") != std::string::npos; }))
            << daemon_.log();
        EXPECT_TRUE(read_to_end(slow.fd));
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, SlowReaderTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Bounded" : "Default"; });

// A client that reads slowly gets every reply, whole and in order, however
// many the daemon had to keep for it.
TEST_F(RobustnessTest, QueuedRepliesArriveWholeAndInOrder) {
    ASSERT_TRUE(start());
    CodecQueue many;
    for (uint32_t i = 0; i < 3000; ++i) many.zone(100, 0x0c0000 + i, 0x0d0000);
    ASSERT_EQ(acl_tcam_program_entries(h_, 0, 1, daemon_test::kFcIf, 100, 0, many.get()), 0u);
    Bytes expected_dump;
    ASSERT_EQ(cc_.call(emud::Command::dump, hex("00000102 00 01 00000000 00000000"), &expected_dump), 0u);
    Raw r = connect_raw(daemon_.socket());
    ASSERT_EQ(r.err, 0);
    const int small = 4096;
    setsockopt(r.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Sixty dumps and status-name requests in turn, sent at once.
    Bytes requests;
    for (uint32_t i = 0; i < 60; ++i) {
        const Bytes f = i % 2 == 0 ? frame_of(emud::Kind::control, 0, 0, 2, 0, hex("00000102 00 01 00000000 00000000"))
                                   : frame_of(emud::Kind::control, 0, 0, 9, 0, hex("4c430001"));
        requests.insert(requests.end(), f.begin(), f.end());
    }
    ASSERT_TRUE(emud::write_all(r.fd, requests));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    emud::FrameReader reader(emud::kDaemonKinds, emud::kKnownFlags);
    emud::Frame f;
    for (uint32_t i = 0; i < 60; ++i) {
        while (reader.next(f) != emud::FrameReader::Result::frame) {
            auto room = reader.space(1024);  // slowly
            ASSERT_FALSE(room.empty());
            const ssize_t n = recv(r.fd, room.data(), room.size(), 0);
            ASSERT_GT(n, 0) << "reply " << i;
            reader.commit(static_cast<size_t>(n));
        }
        ASSERT_EQ(f.header.kind, emud::Kind::control_reply);
        if (i % 2 == 0) {
            EXPECT_EQ(f.header.opcode, 2u);
            EXPECT_EQ(f.payload, cat({hex("00000000"), expected_dump})) << "reply " << i;
        } else {
            EXPECT_EQ(f.header.opcode, 9u);
            EXPECT_EQ(f.payload, cat({hex("00000000"), Bytes{'t', 'a', 'b', 'l', 'e', ' ', 'f', 'u', 'l', 'l'}}));
        }
    }
}

}  // namespace
