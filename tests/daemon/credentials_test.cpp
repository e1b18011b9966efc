// The clients' side of the socket's credentials: a socket served by another
// user (an impostor bound to the daemon's path, or a real daemon of another
// user) is refused before anything is read or written, with a clear errno and
// a line in the system log, unless the program trusts that user (the
// setting or the environment variable).  The cases with a second user run
// only as root (they change user in a child) and are skipped elsewhere.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "acl_tcam.h"
#include "daemon_support.h"
#include "acl_tcam/sockplat.h"
#include "workload.h"

namespace {

using emud::Bytes;

constexpr uid_t kOther = 65534;  // nobody
constexpr uint32_t kFc = 0x0102;

// Sets or clears an environment variable for one scope.
class Env {
public:
    Env(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name)) old_ = old, had_ = true;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~Env() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    Env(const Env &) = delete;
    Env &operator=(const Env &) = delete;

private:
    const char *name_;
    std::string old_;
    bool had_ = false;
};

// Which users $ACL_TCAM_SOCKPLAT_SERVER_UIDS trusts; this user and root
// whatever it says.
TEST(ServerCredentials, EnvironmentVariableNamesUsers) {
    struct Case {
        const char *value;  // nullptr: unset
        bool trusts_65534, trusts_1001;
    };
    const Case cases[] = {
        {nullptr, false, false}, {"", false, false},          {"65534", true, false}, {"1001,65534", true, true},
        {"any", true, true},     {"65534,", false, false},    {",65534", false, false}, {"65534x", false, false},
        {" 65534", false, false}, {"-1", false, false},       {"4294967295", false, false},
        {"99999999999999999999", false, false},               {"ANY", false, false},
    };
    for (const Case &c : cases) {
        Env env("ACL_TCAM_SOCKPLAT_SERVER_UIDS", c.value);
        const std::string name = c.value == nullptr ? "(unset)" : c.value;
        EXPECT_EQ(emud::server_trusted(65534), c.trusts_65534) << name;
        EXPECT_EQ(emud::server_trusted(1001), c.trusts_1001) << name;
        EXPECT_TRUE(emud::server_trusted(geteuid())) << name;
        EXPECT_TRUE(emud::server_trusted(0)) << name;
    }
}

// An impostor: a child process of another user that binds path, writes a
// hello to the first connection and reports how many bytes the client then
// wrote before it closed.  Bytes written, or -1 when the child could not
// become that user or bind (the test is then skipped).
class Impostor {
public:
    Impostor(const std::string &path, uid_t uid) {
        int ready[2], report[2];
        if (pipe(ready) != 0 || pipe(report) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(report[0]);
            _exit(serve(path, uid, ready[1], report[1]));
        }
        close(ready[1]);
        close(report[1]);
        char ok = 0;
        ready_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
        close(ready[0]);
        report_ = report[0];
    }
    ~Impostor() {
        if (report_ >= 0) close(report_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            daemon_test::wait_exit(pid_);
        }
    }
    Impostor(const Impostor &) = delete;
    Impostor &operator=(const Impostor &) = delete;

    bool ready() const { return ready_; }
    // What the client wrote, once it has closed its end.
    long bytes_read() {
        long n = -1;
        if (read(report_, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) return -1;
        daemon_test::wait_exit(pid_);
        pid_ = -1;
        return n;
    }

private:
    static int serve(const std::string &path, uid_t uid, int ready, int report) {
        if (setgid(uid) != 0 || setuid(uid) != 0) return 1;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.data(), path.size());
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0 ||
            chmod(path.c_str(), 0666) != 0) {
            return 1;
        }
        if (write(ready, "y", 1) != 1) return 1;
        const int c = accept(fd, nullptr, nullptr);
        if (c < 0) return 1;
        emud::Hello hello;
        hello.client = 1;
        hello.chassis.linecards.push_back({kFc, 0, 0x05, {}});
        emud::Interface i;
        i.if_index = daemon_test::kFcIf;
        i.type = 1;
        i.node = kFc;
        i.in_idxmap = true;
        hello.chassis.interfaces.push_back(i);
        hello.chassis.modules.push_back({0, 0x05});
        emud::Header h;
        h.kind = emud::Kind::hello;
        Bytes frame;
        emud::append_frame(frame, h, emud::encode_hello(hello));
        // (A client that refused the socket may have closed already.)
        emud::write_all(c, frame);
        // Everything the client writes until it closes, or for 10 s at most
        // (a client that sent a request waits for its send result).
        timeval tv{10, 0};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        long total = 0;
        char buf[4096];
        for (;;) {
            const ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0) break;
            total += n;
            if (total >= 28) break;  // a whole request's header is in: enough
        }
        close(c);
        return write(report, &total, sizeof total) == static_cast<ssize_t>(sizeof total) ? 0 : 1;
    }

    pid_t pid_ = -1;
    int report_ = -1;
    bool ready_ = false;
};

// The folder a second user's server binds in: the test's temporary folder,
// handed to that user.
bool hand_over(const std::string &dir, uid_t uid) { return chown(dir.c_str(), uid, uid) == 0; }

TEST(ServerCredentials, ImpostorOfAnotherUserIsRefusedBeforeAnythingIsSent) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to serve a socket as another user";
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    Env clear("ACL_TCAM_SOCKPLAT_SERVER_UIDS", nullptr);
    daemon_test::TempDir dir;
    ASSERT_TRUE(hand_over(dir.path(), kOther));
    const std::string path = dir.path() + "/emud.sock";
    {
        Impostor peer(path, kOther);
        if (!peer.ready()) GTEST_SKIP() << "cannot run a server as user " << kOther;
        errno = 0;
        EXPECT_EQ(sockplat_open(path.c_str()), nullptr);
        EXPECT_EQ(errno, EPERM);
        EXPECT_EQ(peer.bytes_read(), 0);
    }
    unlink(path.c_str());
    {
        Impostor peer(path, kOther);
        ASSERT_TRUE(peer.ready());
        emud::ControlClient cc;
        EXPECT_FALSE(cc.connect(path));
        EXPECT_EQ(cc.error().rfind(path + " is served by user 65534 (pid ", 0), 0u) << cc.error();
        EXPECT_NE(cc.error().find("), not this user (0) or root: not talking to it "
                                  "(ACL_TCAM_SOCKPLAT_SERVER_UIDS trusts a user)"),
                  std::string::npos)
            << cc.error();
        EXPECT_EQ(peer.bytes_read(), 0);
    }
    unlink(path.c_str());
    // Trusted through the environment, the same impostor gets the request.
    {
        Env trust("ACL_TCAM_SOCKPLAT_SERVER_UIDS", "1001,65534");
        Impostor peer(path, kOther);
        ASSERT_TRUE(peer.ready());
        sockplat_set_wait_unit_ms(50);
        mts_handle h = sockplat_open(path.c_str());
        ASSERT_NE(h, nullptr);
        CodecQueue q;
        q.zone(daemon_test::kVsan, 0x0a0001, 0x0b0001);
        EXPECT_NE(acl_tcam_program_entries(h, 0, 1, daemon_test::kFcIf, daemon_test::kVsan, 0, q.get()), 0u);
        EXPECT_GE(peer.bytes_read(), 28);
        sockplat_close(h);
        sockplat_set_wait_unit_ms(1000);
    }
}

// A real daemon run by another user (setpriv), which serves root: root's
// client refuses it with a line in the system log, until told to trust that
// user, by the environment or by the setting.
TEST(ServerCredentials, DaemonOfAnotherUserServesOnlyWhenTrusted) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the daemon as another user";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    Env clear("ACL_TCAM_SOCKPLAT_SERVER_UIDS", nullptr);
    daemon_test::TempDir dir;
    ASSERT_TRUE(hand_over(dir.path(), kOther));
    const std::string sock = dir.path() + "/emud.sock", log = dir.path() + "/emud.log";
    const pid_t pid = daemon_test::spawn({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                          ACL_EMUD_PATH, "--chassis", ACL_SAMPLE_CHASSIS, "--socket", sock,
                                          "--allow-uid", "0"},
                                         "", log);
    ASSERT_GT(pid, 0);
    bool serving = false;
    for (int i = 0; i < 400 && !serving; ++i) {
        serving = daemon_test::read_text(log).find("serving chassis") != std::string::npos;
        if (!serving) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!serving) {
        kill(pid, SIGKILL);
        daemon_test::wait_exit(pid);
        GTEST_SKIP() << "the daemon does not start as user 65534: " << daemon_test::read_text(log);
    }

    errno = 0;
    EXPECT_EQ(sockplat_open(sock.c_str()), nullptr);
    EXPECT_EQ(errno, EPERM);

    // The refusal's line in the system log, as a program sees it.
    const std::string client = std::string(ACL_WORKER_PATH).substr(0, std::string(ACL_WORKER_PATH).rfind('/')) +
                               "/trust_client";
    auto r = daemon_test::run(dir.path(), {client, sock});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "cannot connect: Operation not permitted\n");
    const std::string line = "trust_client: acl_tcam: " + sock + " is served by user 65534 (pid " +
                             std::to_string(pid) + "), not this user (0) or root: not talking to it "
                             "(ACL_TCAM_SOCKPLAT_SERVER_UIDS trusts a user)\n";
    EXPECT_EQ(r.err, line);
    {
        Env trust("ACL_TCAM_SOCKPLAT_SERVER_UIDS", "65534");
        r = daemon_test::run(dir.path(), {client, sock});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "status 0x0\n");
        EXPECT_EQ(r.err, "");
    }
    {
        Env trust("ACL_TCAM_SOCKPLAT_SERVER_UIDS", "any");
        r = daemon_test::run(dir.path(), {client, sock});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }

    // Trusted by the program itself (from now on, in this process).
    sockplat_trust_server_uid(kOther);
    mts_handle h = sockplat_open(sock.c_str());
    ASSERT_NE(h, nullptr);
    CodecQueue q;
    q.zone(daemon_test::kVsan, 0x0a0002, 0x0b0002);
    EXPECT_EQ(acl_tcam_program_entries(h, 0, 1, daemon_test::kFcIf, daemon_test::kVsan, 0, q.get()), 0u);
    sockplat_close(h);
    emud::ControlClient cc;
    ASSERT_TRUE(cc.connect(sock)) << cc.error();
    const auto d = cc.dump(kFc, 0, 1);
    ASSERT_TRUE(d.has_value()) << cc.error();
    EXPECT_EQ(d->records.size(), 3u);  // the two clients' and this one's

    kill(pid, SIGTERM);
    EXPECT_EQ(daemon_test::wait_exit(pid), 0);
}

// The setting trusts a user for the rest of the process, and
// SOCKPLAT_ANY_SERVER every user.  (Last: nothing after it sees an untrusted
// server.)
TEST(ServerCredentials, SettingTrustsUsersFromNowOn) {
    Env clear("ACL_TCAM_SOCKPLAT_SERVER_UIDS", nullptr);
    EXPECT_FALSE(emud::server_trusted(1001));
    sockplat_trust_server_uid(1001);
    EXPECT_TRUE(emud::server_trusted(1001));
    EXPECT_FALSE(emud::server_trusted(1002));
    sockplat_trust_server_uid(SOCKPLAT_ANY_SERVER);
    EXPECT_TRUE(emud::server_trusted(1002));
    static_assert(SOCKPLAT_ANY_SERVER == emud::kAnyServer);
}

}  // namespace
