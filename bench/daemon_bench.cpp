// The chassis daemon against the emulator in-process and against a plain
// Unix-socket round trip, side by side in one run:
//   BM_Program10000/in_process   one synchronous program request of 10,000
//       zoning entries (three segments) answered by the emulator in this
//       process, on the software platform
//   BM_Program10000/round_trips  the floor of the same request's socket
//       traffic, between two processes with neither library nor emulator:
//       one plain round trip per message, each segment as a frame of its
//       size answered by its send result, then a header-only frame answered
//       by the reply (the sizes are those the request above carried)
//   BM_Program10000/exchange     the same frames as the daemon exchanges
//       them: the reply follows the last send result unasked
//   BM_Program10000/daemon       the request from a client process linked
//       against the socket platform, answered by acl-tcam-emud
//   BM_RoundTrips/K              K processes each doing the plain round
//       trips of 1,000 program and delete requests (the sizes those
//       requests carry in process)
//   BM_Exchanges/1               the same as the daemon exchanges them
//   BM_DaemonRequests/K          K client processes at once, each doing
//       1,000 program and delete requests through the daemon
//   BM_UnderAttack               a daemon of its own, held by 2,000 idle
//       connections, 100 connections that sent a length word for the
//       largest frame and nothing more, and a client process that holds as
//       many connections as its descriptor limit lets it; an ordinary
//       client's 1,000 program and delete requests timed one by one there
//       and on the same daemon idle before, and the daemon's resident
//       memory before, under and after the attack
// The counter requests_per_s is requests per second, all processes
// together.  Times are wall-clock times of the calls (manual time),
// measured where the call is made.  At the end the program prints the
// medians against the performance goals.
//
// Every daemon runs on the sample chassis in a temporary folder and is
// stopped by its pid.  Every wait is bounded: a line from a child, a child's
// exit, a daemon's start and stop; a watchdog stops a benchmark's processes
// (by pid) when the benchmark as a whole overruns, so that a daemon that
// hangs is reported, not waited for.
//
// Run it pinned to one or two cores that nothing else uses (taskset -c CORES
// daemon_bench: the daemon and the client processes inherit the cores), and
// unpinned; tools/bench.sh runs it both ways.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client_support.h"
#include "daemon_support.h"
#include "workload.h"
#include "acl_tcam/emu.h"
#include "emud/control.h"
#include "emud/frame.h"
#include "acl_tcam/swplat.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t kEntries = 10000;
constexpr uint32_t kFcIf = daemon_test::kFcIf;
constexpr int kRequests = 1000;  // per client of the requests benchmarks

// The attack.
constexpr int kIdleConnections = 2000;
constexpr int kStalledFrames = 100;
constexpr int kHogLimit = 256;  // the hostile client's descriptor limit
constexpr double kMemorySlackMb = 20;

// ------------------------------------------------------------- processes

// The processes a benchmark started and has not reaped, so that a watchdog
// can stop them.  A pid leaves the set under the same lock as it is reaped,
// so a pid is never signalled after it may have been reused.
class Procs {
public:
    static Procs &get() {
        static Procs p;
        return p;
    }
    void add(pid_t pid) {
        std::lock_guard lock(mutex_);
        pids_.insert(pid);
    }
    // Waits for pid up to `wait` (polling); true when it has exited and been
    // reaped (status in *status).
    bool reap(pid_t pid, std::chrono::milliseconds wait, int *status) {
        const auto deadline = Clock::now() + wait;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                int st = 0;
                const pid_t r = waitpid(pid, &st, WNOHANG);
                if (r == pid || (r < 0 && errno == ECHILD)) {
                    pids_.erase(pid);
                    if (status != nullptr) *status = WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st);
                    return true;
                }
            }
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
    }
    // Sends sig to pid if it is still ours.
    void signal(pid_t pid, int sig) {
        std::lock_guard lock(mutex_);
        if (pids_.count(pid) != 0) kill(pid, sig);
    }
    // Stops them all (the watchdog's last resort).
    void kill_all() {
        std::lock_guard lock(mutex_);
        for (pid_t p : pids_) kill(p, SIGKILL);
    }
    // Ends pid: sig, a wait of up to `grace`, then SIGKILL.
    int end(pid_t pid, int sig, std::chrono::milliseconds grace) {
        int st = -1;
        signal(pid, sig);
        if (reap(pid, grace, &st)) return st;
        signal(pid, SIGKILL);
        reap(pid, 10s, &st);
        return st;
    }

private:
    std::mutex mutex_;
    std::set<pid_t> pids_;
};

// Stops every process of the benchmark when it runs longer than `limit`.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what)
        : what_(std::move(what)), thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                  fired_ = true;
                  std::fprintf(stderr, "daemon_bench: %s did not finish within %lld s; its processes were stopped\n",
                               what_.c_str(), static_cast<long long>(limit.count()));
                  Procs::get().kill_all();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    bool fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false, fired_ = false;
    std::thread thread_;
};

// A child process with pipes to its standard input and output, read a line
// at a time with a time-out.
class Child {
public:
    Child() = default;
    explicit Child(const std::vector<std::string> &argv) { start(argv); }
    ~Child() { finish(); }
    Child(Child &&o) noexcept { *this = std::move(o); }
    Child &operator=(Child &&o) noexcept {
        std::swap(pid_, o.pid_);
        std::swap(in_, o.in_);
        std::swap(out_, o.out_);
        std::swap(buf_, o.buf_);
        return *this;
    }

    bool started() const { return pid_ > 0; }

    // The next line (with its '\n'); empty at the end of the output or
    // when none came within `wait`.
    std::string line(std::chrono::milliseconds wait = 30s) {
        const auto deadline = Clock::now() + wait;
        for (;;) {
            if (const size_t nl = buf_.find('\n'); nl != std::string::npos) {
                std::string l = buf_.substr(0, nl + 1);
                buf_.erase(0, nl + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (out_ < 0 || left <= 0) return {};
            pollfd p{out_, POLLIN, 0};
            const int r = poll(&p, 1, static_cast<int>(left));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return {};
            char chunk[4096];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return {};
            buf_.append(chunk, static_cast<size_t>(n));
        }
    }
    bool say(const char *s) {
        const size_t len = std::strlen(s);
        return in_ >= 0 && write(in_, s, len) == static_cast<ssize_t>(len);
    }
    // Closes its standard input (which ends every mode of the client) and
    // waits for its exit, at most `grace` before SIGKILL.
    int finish(std::chrono::milliseconds grace = 10s) {
        if (in_ >= 0) close(in_);
        in_ = -1;
        int st = -1;
        if (pid_ > 0) st = Procs::get().end(pid_, 0, grace);
        if (out_ >= 0) close(out_);
        out_ = -1;
        pid_ = -1;
        return st;
    }
    pid_t pid() const { return pid_; }

private:
    void start(const std::vector<std::string> &argv) {
        int to[2], from[2];
        if (pipe2(to, O_CLOEXEC) != 0) return;
        if (pipe2(from, O_CLOEXEC) != 0) {
            close(to[0]);
            close(to[1]);
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, to[0], 0);
        posix_spawn_file_actions_adddup2(&fa, from[1], 1);
        std::vector<char *> args;
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) == 0) {
            pid_ = pid;
            Procs::get().add(pid);
        }
        posix_spawn_file_actions_destroy(&fa);
        close(to[0]);
        close(from[1]);
        in_ = to[1];
        out_ = from[0];
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buf_;
};

// Runs a program to its end within `wait`: its exit status (-1 when it
// could not be run or did not end), its standard output in *out.
int run_bounded(const std::vector<std::string> &argv, const std::string &out_path, std::string *out,
                std::chrono::milliseconds wait = 10s) {
    const pid_t pid = daemon_test::spawn(argv, out_path, "/dev/null");
    if (pid < 0) return -1;
    Procs::get().add(pid);
    int st = -1;
    if (!Procs::get().reap(pid, wait, &st)) {
        Procs::get().end(pid, SIGKILL, 1s);
        st = -1;
    }
    if (out != nullptr) *out = daemon_test::read_text(out_path);
    return st;
}

// acl-tcam-emud on the sample chassis in a folder of its own; stopped by its
// pid (SIGTERM, then SIGKILL if it has not stopped within 20 s).
class BenchDaemon {
public:
    BenchDaemon() = default;
    ~BenchDaemon() { stop(); }
    BenchDaemon(const BenchDaemon &) = delete;
    BenchDaemon &operator=(const BenchDaemon &) = delete;

    std::string socket() const { return dir_.path() + "/emud.sock"; }
    std::string log() const { return daemon_test::read_text(dir_.path() + "/emud.log"); }
    pid_t pid() const { return pid_; }
    bool up() const { return pid_ > 0; }

    // Options this build of the daemon takes (it lists them in --help).
    bool takes(const std::string &option) {
        if (help_.empty()) run_bounded({ACL_EMUD_PATH, "--help"}, dir_.path() + "/help.txt", &help_);
        return help_.find(option) != std::string::npos;
    }

    bool start(const std::vector<std::string> &extra = {}) {
        if (dir_.path().empty()) return false;
        std::vector<std::string> argv = {ACL_EMUD_PATH, "--chassis", ACL_SAMPLE_CHASSIS, "--socket", socket()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        pid_ = daemon_test::spawn(argv, "", dir_.path() + "/emud.log");
        if (pid_ < 0) return false;
        Procs::get().add(pid_);
        status_fd_ = open(("/proc/" + std::to_string(pid_) + "/status").c_str(), O_RDONLY | O_CLOEXEC);
        const auto deadline = Clock::now() + 20s;
        while (Clock::now() < deadline) {
            if (log().find("serving chassis") != std::string::npos) return true;
            if (Procs::get().reap(pid_, 10ms, nullptr)) break;
        }
        stop();
        return false;
    }

    int stop() {
        if (status_fd_ >= 0) close(status_fd_);
        status_fd_ = -1;
        if (pid_ <= 0) return -1;
        const int st = Procs::get().end(pid_, SIGTERM, 20s);
        pid_ = -1;
        return st;
    }

    // The daemon's resident memory (VmRSS) in MiB; -1 when it cannot be read.
    // Its status file is opened at the start, so that it can be read while
    // this process is at its descriptor limit.
    double rss_mb() const {
        char buf[4096];
        const ssize_t n = status_fd_ >= 0 ? pread(status_fd_, buf, sizeof buf - 1, 0) : -1;
        if (n <= 0) return -1;
        buf[n] = 0;
        const char *at = std::strstr(buf, "VmRSS:");
        return at == nullptr ? -1 : std::strtod(at + 6, nullptr) / 1024.0;
    }

private:
    daemon_test::TempDir dir_;
    pid_t pid_ = -1;
    int status_fd_ = -1;
    std::string help_;
};

// A connection made without blocking on a full backlog: retried until the
// deadline.  -1 when none could be made.
int connect_by(const std::string &path, Clock::time_point deadline) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), std::min(path.size(), sizeof addr.sun_path - 1));
    for (;;) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0) return fd;
        const int err = errno;
        close(fd);
        if (err != EAGAIN || Clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(1ms);
    }
}

// A control connection whose every call waits at most a few seconds (a
// daemon that stops answering is reported, not waited for).  The wire is
// the control tool's: a control frame, answered by a control reply (status,
// then the answer).
class Control {
public:
    ~Control() {
        if (fd_ >= 0) close(fd_);
    }
    bool connect(const std::string &socket, std::chrono::milliseconds wait = 10s) {
        const auto deadline = Clock::now() + wait;
        fd_ = connect_by(socket, deadline);
        if (fd_ < 0) {
            error_ = socket + ": " + std::strerror(errno);
            return false;
        }
        emud::Hello hello;
        const int err = emud::read_hello(fd_, reader_, hello, deadline);
        if (err != 0) error_ = std::string("no hello from the daemon: ") + std::strerror(err);
        return err == 0;
    }
    // The reply's status and answer; no value when the daemon did not answer
    // within `wait`.
    std::optional<uint32_t> call(emud::Command c, emud::Bytes *answer = nullptr, std::chrono::milliseconds wait = 5s) {
        if (fd_ < 0) return std::nullopt;
        emud::Header h;
        h.kind = emud::Kind::control;
        h.opcode = static_cast<uint32_t>(c);
        emud::Bytes frame;
        emud::append_frame(frame, h);
        if (!emud::write_all(fd_, frame)) return broken("cannot write to the daemon");
        const auto deadline = Clock::now() + wait;
        emud::Frame f;
        for (;;) {
            const auto r = reader_.next(f);
            if (r == emud::FrameReader::Result::error) return broken(reader_.error());
            if (r == emud::FrameReader::Result::frame) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return broken("no answer from the daemon in time");
            auto room = reader_.space(64 * 1024);
            const ssize_t n = recv(fd_, room.data(), room.size(), 0);
            if (n <= 0) return broken("the daemon closed the connection");
            reader_.commit(static_cast<size_t>(n));
        }
        emud::ByteReader br(f.payload);
        const uint32_t status = br.u32();
        if (f.header.kind != emud::Kind::control_reply || !br.ok()) return broken("the daemon answered out of turn");
        if (answer != nullptr) answer->assign(f.payload.begin() + 4, f.payload.end());
        return status;
    }
    bool reset() { return call(emud::Command::reset) == 0u; }
    // The daemon's count of clients, -1 when it does not answer.
    int clients() {
        emud::Bytes answer;
        if (call(emud::Command::show, &answer) != 0u) return -1;
        const auto s = emud::decode_show(answer);
        return s ? static_cast<int>(s->clients) : -1;
    }
    const std::string &error() const { return error_; }

private:
    // Out of step with the daemon after a failure: the connection is given up.
    std::optional<uint32_t> broken(const std::string &why) {
        error_ = why;
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return std::nullopt;
    }

    int fd_ = -1;
    emud::FrameReader reader_{emud::kDaemonKinds, emud::kKnownFlags};
    std::string error_;
};

// The daemon of the benchmarks other than the attack, and the plain round
// trip's server, each started when first wanted and stopped at the end of
// the run.
BenchDaemon *the_daemon = nullptr;

BenchDaemon &shared_daemon() {
    if (the_daemon == nullptr) {
        the_daemon = new BenchDaemon();
        the_daemon->start();
    }
    return *the_daemon;
}

struct FloorServer {
    FloorServer() : child({ACL_BENCH_CLIENT_PATH, "floor-serve", socket()}) {
        up = child.line(10s) == "ready\n";
    }
    std::string socket() const { return dir.path() + "/floor.sock"; }
    daemon_test::TempDir dir;
    Child child;
    bool up = false;
};
FloorServer *the_floor = nullptr;

FloorServer &floor_server() {
    if (the_floor == nullptr) the_floor = new FloorServer();
    return *the_floor;
}

void stop_shared() {
    delete the_daemon;
    delete the_floor;
    the_daemon = nullptr;
    the_floor = nullptr;
}

// ------------------------------------------------------- message shapes

// The chassis the in-process benchmark programs: slot 0 with region 1 of
// 65,536 entries, as the daemon's client sets it.
struct InProcessChassis {
    InProcessChassis() {
        swplat::reset();
        svc = std::make_unique<emu::Service>();
        swplat::Interface i;
        i.node = emu::Service::node_of_slot(0);
        swplat::add_interface(kFcIf, i);
        swplat::add_module(0, 0x05);
        svc->add_linecard(i.node);
        empty();
    }
    ~InProcessChassis() { svc.reset(); }
    // Emptied between requests as the daemon's chassis is (its reset).
    void empty() {
        svc->clear();
        svc->set_capacity(emu::Service::node_of_slot(0), 0, 1, 65536);
    }
    std::unique_ptr<emu::Service> svc;
};

// The payload sizes of one request's messages, as the platform carried them
// in process: "S1,S2,S3:R", the segments and then the reply.  `before`
// makes what the request needs (not looked at).
std::string shape_of(const std::function<acl_tcam_status(mts_handle)> &request,
                     const std::function<acl_tcam_status(mts_handle)> &before = {}) {
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    InProcessChassis chassis;
    mts_handle h = swplat::open_handle();
    acl_tcam_status st = before ? before(h) : 0;
    std::string requests, reply;
    swplat::set_observer([&](const swplat::Carried &m) {
        if (m.reply) {
            reply = std::to_string(m.has_payload ? m.payload.size() : 0);
        } else {
            requests += (requests.empty() ? "" : ",") + std::to_string(m.payload.size());
        }
    });
    if (st == 0) st = request(h);
    swplat::set_observer({});
    swplat::close_handle(h);
    return st == 0 && !requests.empty() && !reply.empty() ? requests + ":" + reply : std::string();
}

const std::string &program_shape() {
    static const std::string s = shape_of([](mts_handle h) {
        CodecQueue q;
        for (uint32_t i = 0; i < kEntries; ++i) q.zone(100, 0x0a0000 + i, 0x0b0000 + i % 64);
        return acl_tcam_program_entries(h, 0, 1, kFcIf, 100, 0, q.get());
    });
    return s;
}

// The churn's two requests: a pair programmed, then one of them deleted.
acl_tcam_status churn_program(mts_handle h) {
    CodecQueue q;
    daemon_test::churn_entry(q, 10, 0, 0);
    daemon_test::churn_entry(q, 10, 0, 1);
    return acl_tcam_program_entries(h, 0, 10, kFcIf, daemon_test::kVsan, 0, q.get());
}

acl_tcam_status churn_delete(mts_handle h) {
    CodecQueue q;
    daemon_test::churn_entry(q, 10, 0, 0);
    return acl_tcam_delete_entries(h, 0, 10, kFcIf, daemon_test::kVsan, 0, q.get());
}

const std::string &churn_shapes() {
    static const std::string s = [] {
        const std::string program = shape_of(churn_program), del = shape_of(churn_delete, churn_program);
        return program.empty() || del.empty() ? std::string() : program + "/" + del;
    }();
    return s;
}

// ------------------------------------------------------------ benchmarks

// Failures by benchmark (its name as the closing note knows it), the first
// reason each.  A benchmark that failed in one repetition fails at once in
// the later ones: a run whose first repetition failed and a later one did
// not makes this version of the benchmark library crash computing the
// aggregates, and the reason stays in view whatever the aggregates hide.
std::map<std::string, std::string> g_failures;
std::string g_current;
// What went wrong under attack with the ordinary client (measured, not a
// failure of the benchmark), for the closing note.
std::set<std::string> g_attack_notes;
int g_attack_fewest_done = -1;  // the fewest requests done in any repetition

// Starts a benchmark: false (the run skipped) when it failed before.
bool begin(benchmark::State &state, std::string name) {
    g_current = std::move(name);
    const auto it = g_failures.find(g_current);
    if (it == g_failures.end()) return true;
    state.SkipWithError(it->second.c_str());
    return false;
}

void fail(benchmark::State &state, const std::string &why) {
    g_failures.emplace(g_current, why);
    state.SkipWithError(why.c_str());
}

// A line's number, or -1 when the line is not one.
double number(const std::string &line) {
    if (line.empty() || line[0] < '0' || line[0] > '9') return -1;
    return std::strtod(line.c_str(), nullptr);
}

void BM_Program10000_in_process(benchmark::State &state) {
    if (!begin(state, "BM_Program10000/in_process")) return;
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    CodecQueue q;
    for (uint32_t i = 0; i < kEntries; ++i) q.zone(100, 0x0a0000 + i, 0x0b0000 + i % 64);
    InProcessChassis chassis;
    mts_handle h = swplat::open_handle();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const acl_tcam_status st = acl_tcam_program_entries(h, 0, 1, kFcIf, 100, 0, q.get());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        if (st != 0) {
            fail(state, "program failed");
            break;
        }
        chassis.empty();
    }
    swplat::close_handle(h);
}
BENCHMARK(BM_Program10000_in_process)->Name("BM_Program10000/in_process")->UseManualTime()->Unit(benchmark::kMillisecond);

// A client that answers each "run" with its time in nanoseconds.
void run_timed_client(benchmark::State &state, Child c) {
    for (auto _ : state) {
        const std::string ns = c.say("run\n") ? c.line() : std::string("gone");
        if (number(ns) < 0) {
            fail(state, ("client: " + (ns.empty() ? std::string("no answer") : ns)).c_str());
            break;
        }
        state.SetIterationTime(number(ns) / 1e9);
    }
}

// The floors of the program: "floor" is a round trip per message (each
// segment and its send result, then a header-only frame and the reply),
// "exchange" the daemon's own frames (the reply follows the last send result
// unasked).
void program_floor(benchmark::State &state, const char *name, const char *mode) {
    if (!begin(state, name)) return;
    Watchdog w(120s, name);
    if (program_shape().empty()) {
        fail(state, "the in-process request carried no messages");
        return;
    }
    if (!floor_server().up) {
        fail(state, "the round-trip server did not start");
        return;
    }
    state.SetLabel(program_shape());
    run_timed_client(state, Child({ACL_BENCH_CLIENT_PATH, mode, floor_server().socket(), program_shape()}));
}

void BM_Program10000_round_trips(benchmark::State &state) { program_floor(state, "BM_Program10000/round_trips", "floor"); }
BENCHMARK(BM_Program10000_round_trips)->Name("BM_Program10000/round_trips")->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Program10000_exchange(benchmark::State &state) { program_floor(state, "BM_Program10000/exchange", "exchange"); }
BENCHMARK(BM_Program10000_exchange)->Name("BM_Program10000/exchange")->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Program10000_daemon(benchmark::State &state) {
    if (!begin(state, "BM_Program10000/daemon")) return;
    Watchdog w(120s, "BM_Program10000/daemon");
    if (!shared_daemon().up()) {
        fail(state, "the daemon did not start");
        return;
    }
    run_timed_client(state, Child({ACL_BENCH_CLIENT_PATH, "program", shared_daemon().socket(), std::to_string(kEntries)}));
}
BENCHMARK(BM_Program10000_daemon)->Name("BM_Program10000/daemon")->UseManualTime()->Unit(benchmark::kMillisecond);

// K clients started, told "go" together, timed until each said "done 0x0";
// `after` runs between iterations (not timed).
void run_clients(benchmark::State &state, const std::function<std::vector<std::string>(int)> &argv,
                 const std::function<bool()> &after) {
    const auto clients = static_cast<int>(state.range(0));
    double seconds = 0;
    int64_t requests = 0;
    for (auto _ : state) {
        std::vector<Child> cs;
        for (int i = 0; i < clients; ++i) cs.emplace_back(argv(i));
        // A client that could not connect has exited instead of saying it is
        // ready: it is not sent "go".
        bool ready = true;
        for (auto &c : cs) ready = c.line(20s) == "ready\n" && ready;
        if (!ready) {
            fail(state, "a client did not start");
            break;
        }
        const auto t0 = Clock::now();
        bool ok = true;
        for (auto &c : cs) ok = c.say("go\n") && ok;
        for (auto &c : cs) ok = c.line(60s) == "done 0x0\n" && ok;
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        seconds += s;
        requests += int64_t{clients} * kRequests;
        cs.clear();
        if (!ok) {
            fail(state, "a client's request failed or did not finish");
            break;
        }
        if (!after()) {
            fail(state, "the daemon's reset failed");
            break;
        }
    }
    state.counters["requests_per_s"] = seconds > 0 ? static_cast<double>(requests) / seconds : 0;
}

// The floors of the small requests, as the program's.
void requests_floor(benchmark::State &state, const std::string &name, const char *mode) {
    if (!begin(state, name + "/" + std::to_string(state.range(0)))) return;
    Watchdog w(120s, name);
    if (churn_shapes().empty() || !floor_server().up) {
        fail(state, "the round-trip server did not start or the requests carried no messages");
        return;
    }
    state.SetLabel(churn_shapes());
    run_clients(
        state,
        [mode](int) {
            return std::vector<std::string>{ACL_BENCH_CLIENT_PATH, mode, floor_server().socket(), churn_shapes(),
                                            std::to_string(kRequests)};
        },
        [] { return true; });
}

void BM_RoundTrips(benchmark::State &state) { requests_floor(state, "BM_RoundTrips", "floor"); }
BENCHMARK(BM_RoundTrips)->Arg(1)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Exchanges(benchmark::State &state) { requests_floor(state, "BM_Exchanges", "exchange"); }
BENCHMARK(BM_Exchanges)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DaemonRequests(benchmark::State &state) {
    if (!begin(state, "BM_DaemonRequests/" + std::to_string(state.range(0)))) return;
    Watchdog w(180s, "BM_DaemonRequests");
    if (!shared_daemon().up()) {
        fail(state, "the daemon did not start");
        return;
    }
    Control cc;
    if (!cc.connect(shared_daemon().socket())) {
        fail(state, cc.error().c_str());
        return;
    }
    run_clients(
        state,
        [](int i) {
            return std::vector<std::string>{ACL_BENCH_CLIENT_PATH, "churn", shared_daemon().socket(),
                                            std::to_string(10 + i), std::to_string(kRequests)};
        },
        [&cc] { return cc.reset(); });
}
BENCHMARK(BM_DaemonRequests)->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ the attack

struct TimedRun {
    bool finished = false;  // said "done" and its times
    uint32_t status = 0;
    std::vector<double> times;  // seconds, of the requests that returned 0
    std::string why;  // when not finished
};

// The ordinary client's 1,000 requests, each timed.
TimedRun ordinary_client(const std::string &socket) {
    TimedRun r;
    Child c({ACL_BENCH_CLIENT_PATH, "timed-churn", socket, "10", std::to_string(kRequests)});
    if (c.line(30s) != "ready\n") {
        r.why = "the ordinary client could not connect";
        return r;
    }
    if (!c.say("go\n")) {
        r.why = "the ordinary client went away";
        return r;
    }
    const std::string done = c.line(60s);
    unsigned status = 0;
    size_t count = 0;
    if (std::sscanf(done.c_str(), "done 0x%x %zu", &status, &count) != 2) {
        r.why = done.empty() ? "the ordinary client did not finish within 60 s" : "the ordinary client said " + done;
        return r;
    }
    std::istringstream times(c.line(10s));
    std::string word;
    times >> word;
    for (double t; times >> t;) r.times.push_back(t / 1e9);
    r.status = status;
    r.finished = word == "times" && r.times.size() == count;
    if (!r.finished) r.why = "the ordinary client's times were cut";
    return r;
}

double median_of(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_UnderAttack(benchmark::State &state) {
    if (!begin(state, "BM_UnderAttack")) return;
    Watchdog w(240s, "BM_UnderAttack");
    for (auto _ : state) {
        auto &k = state.counters;
        BenchDaemon d;
        // A daemon that caps its clients is told to take this many: the
        // attack must not be refused at the door, or the ordinary client
        // would be refused with it.
        std::vector<std::string> extra;
        if (d.takes("--max-clients")) extra = {"--max-clients", "4096"};
        if (!d.start(extra)) {
            fail(state, "the daemon did not start");
            break;
        }
        Control cc;
        if (!cc.connect(d.socket())) {
            fail(state, cc.error().c_str());
            break;
        }
        // On the idle daemon.
        const TimedRun idle = ordinary_client(d.socket());
        if (!idle.finished || idle.status != 0) {
            fail(state, ("idle daemon: " + (idle.finished ? std::string("a request failed") : idle.why)).c_str());
            break;
        }
        // Once more, for how far two idle runs differ rank by rank.
        const TimedRun idle2 = ordinary_client(d.socket());
        if (!idle2.finished || idle2.status != 0) {
            fail(state, ("idle daemon: " + (idle2.finished ? std::string("a request failed") : idle2.why)).c_str());
            break;
        }
        std::this_thread::sleep_for(200ms);  // the client's connection ended
        const double rss_base = d.rss_mb();
        if (!cc.reset()) {
            fail(state, "the daemon's reset failed");
            break;
        }

        // The attack.
        std::vector<int> attackers;
        const auto connect_deadline = Clock::now() + 30s;
        int idle_made = 0, stalled_made = 0;
        for (int i = 0; i < kIdleConnections; ++i) {
            const int fd = connect_by(d.socket(), connect_deadline);
            if (fd < 0) break;
            attackers.push_back(fd);
            ++idle_made;
        }
        uint8_t half[4];
        const uint32_t largest = static_cast<uint32_t>(emud::kHeaderLen + emud::kMaxPayload);
        for (int i = 0; i < 4; ++i) half[i] = static_cast<uint8_t>(largest >> (24 - 8 * i));
        for (int i = 0; i < kStalledFrames; ++i) {
            const int fd = connect_by(d.socket(), connect_deadline);
            if (fd < 0) break;
            attackers.push_back(fd);
            if (send(fd, half, sizeof half, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof half)) ++stalled_made;
        }
        Child hog({ACL_BENCH_CLIENT_PATH, "hog", d.socket(), std::to_string(kHogLimit)});
        const std::string holding = hog.line(30s);
        int hog_made = 0;
        std::sscanf(holding.c_str(), "holding %d", &hog_made);
        // Until the daemon has taken what it takes (its count of clients
        // stays put for half a second).
        int clients = -1;
        for (int same = 0; same < 5 && Clock::now() < connect_deadline + 10s;) {
            std::this_thread::sleep_for(100ms);
            const int now = cc.clients();
            same = now == clients ? same + 1 : 0;
            clients = now;
        }
        const double rss_attack = d.rss_mb();

        const TimedRun attacked = ordinary_client(d.socket());

        // Every attacker leaves.
        for (int fd : attackers) close(fd);
        hog.finish();
        // Until the daemon has let them go (only the control connection is
        // left), then until its memory is back within the slack, at most 2 s.
        for (const auto until = Clock::now() + 10s; Clock::now() < until && cc.clients() > 1;) {
            std::this_thread::sleep_for(50ms);
        }
        double rss_after = d.rss_mb();
        for (const auto until = Clock::now() + 2s; Clock::now() < until && rss_after > rss_base + kMemorySlackMb;) {
            std::this_thread::sleep_for(100ms);
            rss_after = d.rss_mb();
        }
        const bool alive = cc.clients() >= 0;
        d.stop();

        if (!attacked.finished) g_attack_notes.insert(attacked.why);
        if (attacked.finished && attacked.status != 0) {
            char note[96];
            std::snprintf(note, sizeof note, "request %zu returned 0x%x", attacked.times.size() + 1, attacked.status);
            g_attack_notes.insert(note);
        }
        if (!alive) g_attack_notes.insert("the daemon did not answer after the attack");
        // Each request against the idle runs' request of the same rank (all
        // sorted; the faster of the two idle runs' at each rank): every
        // quantile within 2x is every request within 2x of what it took idle.
        auto sorted = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v;
        };
        const std::vector<double> a = sorted(attacked.times), b1 = sorted(idle.times), b2 = sorted(idle2.times);
        std::vector<double> b;
        double idle_spread = 0;
        for (size_t i = 0; i < b1.size() && b1.size() == b2.size(); ++i) {
            b.push_back(std::min(b1[i], b2[i]));
            idle_spread = std::max(idle_spread, std::max(b1[i], b2[i]) / b.back());
        }
        double worst = 0;
        for (size_t i = 0; i < a.size() && a.size() == b.size(); ++i) worst = std::max(worst, a[i] / b[i]);
        auto at = [](const std::vector<double> &v, double q) { return v.empty() ? 0 : v[static_cast<size_t>(q * (v.size() - 1))]; };
        state.SetIterationTime(std::max(median_of(attacked.times), 1e-9));
        const int done = attacked.finished && attacked.status == 0 ? static_cast<int>(attacked.times.size()) : 0;
        k["done"] = done;
        g_attack_fewest_done = g_attack_fewest_done < 0 ? done : std::min(g_attack_fewest_done, done);
        k["idle_us"] = b.empty() ? 0 : b[b.size() / 2] * 1e6;
        // Not measured (-1) unless every request was done.
        const bool all = attacked.finished && attacked.status == 0 && a.size() == b.size();
        k["x_p50"] = all ? at(a, 0.5) / at(b, 0.5) : -1;
        k["x_p99"] = all ? at(a, 0.99) / at(b, 0.99) : -1;
        k["x_each"] = all ? worst : -1;
        k["x_each_idle"] = idle_spread;
        k["conns"] = idle_made + stalled_made + hog_made;
        k["clients"] = clients;
        k["rss_base_MB"] = rss_base;
        k["rss_attack_MB"] = rss_attack;
        k["rss_after_MB"] = rss_after;
        k["excess_MB"] = rss_after >= 0 && rss_base >= 0 ? rss_after - rss_base : -1;
        k["alive"] = alive ? 1 : 0;
        if (idle_made + stalled_made < kIdleConnections + kStalledFrames) {
            g_attack_notes.insert("only " + std::to_string(idle_made) + " idle and " + std::to_string(stalled_made) +
                                  " stalled connections could be made");
        }
    }
    if (w.fired()) fail(state, "the attack did not finish in time");
}
BENCHMARK(BM_UnderAttack)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

// -------------------------------------------------------- closing note

// Collects the medians (or the only run) of each benchmark and prints them
// against the goals when the run is over.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    GoalReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) take(r);
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream &o = GetOutputStream();
        o << "\nGoals (medians):\n";
        const double in = seconds("BM_Program10000/in_process"), rt = seconds("BM_Program10000/round_trips"),
                     ex = seconds("BM_Program10000/exchange"), dm = seconds("BM_Program10000/daemon");
        line(o, "10,000-entry program: in process " + ms(in) + ", plain round trips " + ms(rt) + " (exchange " + ms(ex) +
                    "), daemon " + ms(dm));
        goal(o, "  daemon / (in process + plain round trips)", in > 0 && rt > 0 && dm > 0 ? dm / (in + rt) : -1, 1.3, false,
             why("BM_Program10000/daemon"));
        goal(o, "  (daemon / (in process + exchange))", in > 0 && ex > 0 && dm > 0 ? dm / (in + ex) : -1, 1.3, false,
             why("BM_Program10000/exchange"));
        const double rt1 = counter("BM_RoundTrips/1", "requests_per_s"), rt16 = counter("BM_RoundTrips/16", "requests_per_s"),
                     ex1 = counter("BM_Exchanges/1", "requests_per_s");
        const double d1 = counter("BM_DaemonRequests/1", "requests_per_s"),
                     d16 = counter("BM_DaemonRequests/16", "requests_per_s");
        line(o, "requests per second: one client " + num(d1) + " (plain round trips " + num(rt1) + ", exchanges " +
                    num(ex1) + "), 16 clients " + num(d16) + " (plain round trips " + num(rt16) + ")");
        goal(o, "  one client / plain round trips", d1 > 0 && rt1 > 0 ? d1 / rt1 : -1, 0.9, true, why("BM_DaemonRequests/1"));
        goal(o, "  (one client / exchanges)", d1 > 0 && ex1 > 0 ? d1 / ex1 : -1, 0.9, true, why("BM_Exchanges/1"));
        goal(o, "  16 clients / one client", d16 > 0 && d1 > 0 ? d16 / d1 : -1, 8, true, why("BM_DaemonRequests/16"));
        goal(o, "  (the machine: plain round trips, 16 / one)", rt16 > 0 && rt1 > 0 ? rt16 / rt1 : -1, 8, true,
             why("BM_RoundTrips/16"));
        const std::string a = "BM_UnderAttack";
        if (!have(a) || !why(a).empty()) {
            line(o, "under attack: not measured" + (why(a).empty() ? std::string() : " (" + why(a) + ")"));
            return;
        }
        line(o, "under attack (" + num(counter(a, "conns")) + " connections made, the daemon counted " +
                    num(counter(a, "clients")) + " clients): " + num(counter(a, "done")) + " of " +
                    std::to_string(kRequests) + " requests done; idle request " + num(counter(a, "idle_us")) + " us");
        for (const std::string &n : g_attack_notes) line(o, "  (" + n + ")");
        goal(o, "  all requests done, in every repetition (fewest / 1000)",
             static_cast<double>(g_attack_fewest_done) / kRequests, 1, true, "");
        goal(o, "  per-request time / idle, median", counter(a, "x_p50"), 2, false, "");
        goal(o, "  per-request time / idle, 99th percentile", counter(a, "x_p99"), 2, false, "");
        goal(o, "  per-request time / idle, every request (rank by rank)", counter(a, "x_each"), 2, false, "");
        line(o, "    (against the faster of two idle runs at each rank; the two differ by up to " +
                    num(counter(a, "x_each_idle")) + "x)");
        line(o, "  resident memory: idle " + num(counter(a, "rss_base_MB")) + " MB, under attack " +
                    num(counter(a, "rss_attack_MB")) + " MB, after " + num(counter(a, "rss_after_MB")) + " MB");
        goal(o, "  after the attack, MB above the idle daemon's", counter(a, "excess_MB"), kMemorySlackMb, false, "");
    }

private:
    struct Taken {
        double seconds = 0;
        std::map<std::string, double> counters;
    };

    static std::string key(const Run &r) {
        return r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
    }
    void take(const Run &r) {
        if (r.error_occurred) {
            errors_[key(r)] = r.error_message;
            return;
        }
        const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
        const bool only = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
        if (!median && !only) return;
        Taken t;
        t.seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        for (const auto &[name, c] : r.counters) t.counters[name] = c.value;
        taken_[key(r)] = t;
    }
    // Measured, and never failed.
    bool have(const std::string &k) const { return taken_.count(k) != 0 && g_failures.count(k) == 0; }
    double seconds(const std::string &k) const { return have(k) ? taken_.at(k).seconds : -1; }
    double counter(const std::string &k, const std::string &c) const {
        if (!have(k)) return -1;
        const auto &m = taken_.at(k).counters;
        return m.count(c) != 0 ? m.at(c) : -1;
    }
    std::string why(const std::string &k) const {
        if (g_failures.count(k) != 0) return g_failures.at(k);
        return errors_.count(k) != 0 ? errors_.at(k) : "";
    }

    static std::string ms(double s) {
        char b[32];
        std::snprintf(b, sizeof b, s < 0 ? "-" : "%.3f ms", s * 1e3);
        return b;
    }
    static std::string num(double v) {
        char b[32];
        std::snprintf(b, sizeof b, v < 0 ? "-" : v >= 1000 ? "%.0f" : "%.3g", v);
        return b;
    }
    static void line(std::ostream &o, const std::string &s) { o << s << "\n"; }
    // A ratio against its goal: at least `target` when `at_least`, else at
    // most.
    static void goal(std::ostream &o, const std::string &label, double ratio, double target, bool at_least,
                     const std::string &error) {
        char b[200];
        if (ratio < 0) {
            std::snprintf(b, sizeof b, "%-58s      -  (goal %s %.2f)  not measured%s%s", label.c_str(),
                          at_least ? ">=" : "<=", target, error.empty() ? "" : ": ", error.c_str());
        } else {
            const bool met = at_least ? ratio >= target : ratio <= target;
            std::snprintf(b, sizeof b, "%-58s %6.3f  (goal %s %.2f)  %s", label.c_str(), ratio, at_least ? ">=" : "<=",
                          target, met ? "met" : "MISSED");
        }
        o << b << "\n";
    }

    std::map<std::string, Taken> taken_;
    std::map<std::string, std::string> errors_;
};

}  // namespace

// The library's console lines go to /dev/null, the report to standard
// error.  The heap keeps what it frees (as bench_main's programs do).  The
// descriptor limit is raised for the attack's connections.
int main(int argc, char **argv) {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
        const rlim_t want = 4096;  // the attack's connections, and the daemon's (it inherits the limit)
        if (rl.rlim_cur < want) {
            rl.rlim_cur = std::min(want, rl.rlim_max);
            if (setrlimit(RLIMIT_NOFILE, &rl) != 0) std::perror("daemon_bench: setrlimit");
        }
    }
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    GoalReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    stop_shared();
    return 0;
}
