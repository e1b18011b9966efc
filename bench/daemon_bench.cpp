// The chassis daemon against the emulator in-process, side by side in one
// run:
//   BM_Program10000/in_process  one synchronous program request of 10,000
//       zoning entries (three segments) answered by the emulator in this
//       process, on the software platform
//   BM_Program10000/daemon      the same request from a client process
//       linked against the socket platform, answered by acl-tcam-emud
//   BM_DaemonRequests/K         K client processes at once, each doing 1,000
//       program and delete requests; the counter requests_per_s is the
//       daemon's throughput
// Times are wall-clock times of the calls (manual time), measured where the
// call is made.  The daemon runs on the sample chassis in a temporary
// folder and is stopped by its pid at the end; both chassis are emptied the
// same way between requests.  Run it pinned to one core that nothing else
// uses, as tools/bench.sh runs the others (taskset -c CORE daemon_bench: the
// daemon and the client processes inherit the core), for the program
// figures; the requests-per-second figures with several clients mean more
// unpinned.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client_support.h"
#include "daemon_support.h"
#include "acl_tcam/emu.h"
#include "emud/control.h"
#include "acl_tcam/swplat.h"

extern char **environ;

namespace {

constexpr uint32_t kEntries = 10000;
constexpr uint32_t kFcIf = 0x01000000;

// A child process with pipes to its standard input and output.
struct Child {
    pid_t pid = -1;
    std::FILE *in = nullptr;   // what we write to it
    std::FILE *out = nullptr;  // what it prints

    static Child start(const std::vector<std::string> &argv) {
        int to[2], from[2];
        Child c;
        if (pipe(to) != 0 || pipe(from) != 0) return c;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, to[0], 0);
        posix_spawn_file_actions_adddup2(&fa, from[1], 1);
        posix_spawn_file_actions_addclose(&fa, to[1]);
        posix_spawn_file_actions_addclose(&fa, from[0]);
        std::vector<char *> args;
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&c.pid, args[0], &fa, nullptr, args.data(), environ) != 0) c.pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(to[0]);
        close(from[1]);
        c.in = fdopen(to[1], "w");
        c.out = fdopen(from[0], "r");
        setvbuf(c.in, nullptr, _IOLBF, 0);
        return c;
    }
    std::string line() {
        char buf[128];
        return std::fgets(buf, sizeof buf, out) != nullptr ? std::string(buf) : std::string();
    }
    bool say(const char *s) { return std::fputs(s, in) >= 0 && std::fflush(in) == 0; }
    void finish() {
        if (in != nullptr) std::fclose(in);
        if (out != nullptr) std::fclose(out);
        int st = 0;
        if (pid > 0) waitpid(pid, &st, 0);
        in = out = nullptr;
        pid = -1;
    }
};

// The daemon of the whole run, in a temporary folder of its own, stopped by
// its pid at the end.  A client that went away before reading what it is
// sent makes the write fail instead of killing the run (SIGPIPE ignored).
struct DaemonRun {
    DaemonRun() {
        signal(SIGPIPE, SIG_IGN);
        up = !dir.path().empty() && daemon.start();
    }
    ~DaemonRun() { daemon.stop(); }

    daemon_test::TempDir dir;
    daemon_test::Daemon daemon{dir.path()};
    bool up = false;
};

DaemonRun &daemon_run() {
    static DaemonRun d;
    return d;
}

void BM_Program10000_in_process(benchmark::State &state) {
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    CodecQueue q;
    for (uint32_t i = 0; i < kEntries; ++i) q.zone(100, 0x0a0000 + i, 0x0b0000 + i % 64);
    mts_handle h = swplat::open_handle();
    auto chassis = [] {
        swplat::reset();
        auto svc = std::make_unique<emu::Service>();
        swplat::Interface i;
        i.node = emu::Service::node_of_slot(0);
        swplat::add_interface(kFcIf, i);
        swplat::add_module(0, 0x05);
        svc->add_linecard(i.node);
        svc->set_capacity(i.node, 0, 1, 65536);
        return svc;
    };
    auto svc = chassis();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const acl_tcam_status st = acl_tcam_program_entries(h, 0, 1, kFcIf, 100, 0, q.get());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (st != 0) state.SkipWithError("program failed");
        // Emptied between requests as the daemon's chassis is (its reset).
        svc->clear();
        svc->set_capacity(emu::Service::node_of_slot(0), 0, 1, 65536);
    }
    svc.reset();
    swplat::close_handle(h);
}
BENCHMARK(BM_Program10000_in_process)->Name("BM_Program10000/in_process")->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Program10000_daemon(benchmark::State &state) {
    if (!daemon_run().up) {
        state.SkipWithError("the daemon did not start");
        return;
    }
    Child c = Child::start({ACL_BENCH_CLIENT_PATH, "program", daemon_run().daemon.socket(), std::to_string(kEntries)});
    for (auto _ : state) {
        const std::string ns = c.say("run\n") ? c.line() : std::string("gone");
        if (ns.empty() || ns[0] < '0' || ns[0] > '9') {
            state.SkipWithError(("client: " + ns).c_str());
            break;
        }
        state.SetIterationTime(std::strtod(ns.c_str(), nullptr) / 1e9);
    }
    c.finish();
}
BENCHMARK(BM_Program10000_daemon)->Name("BM_Program10000/daemon")->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DaemonRequests(benchmark::State &state) {
    const auto clients = static_cast<int>(state.range(0));
    constexpr int kRequests = 1000;
    if (!daemon_run().up) {
        state.SkipWithError("the daemon did not start");
        return;
    }
    emud::ControlClient cc;
    if (!daemon_run().daemon.control(cc)) {
        state.SkipWithError(cc.error().c_str());
        return;
    }
    double seconds = 0;
    int64_t requests = 0;
    for (auto _ : state) {
        std::vector<Child> cs;
        for (int i = 0; i < clients; ++i) {
            cs.push_back(Child::start({ACL_BENCH_CLIENT_PATH, "churn", daemon_run().daemon.socket(),
                                       std::to_string(10 + i), std::to_string(kRequests)}));
        }
        // A client that could not connect has exited instead of saying it is
        // ready: it is not sent "go".
        bool ready = true;
        for (auto &c : cs) ready = c.line() == "ready\n" && ready;
        if (!ready) {
            for (auto &c : cs) c.finish();
            state.SkipWithError("a client did not start");
            break;
        }
        const auto t0 = std::chrono::steady_clock::now();
        bool ok = true;
        for (auto &c : cs) ok = c.say("go\n") && ok;
        for (auto &c : cs) ok = c.line() == "done 0x0\n" && ok;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        seconds += s;
        requests += int64_t{clients} * kRequests;
        for (auto &c : cs) c.finish();
        if (!ok) state.SkipWithError("a client's request failed");
        cc.reset();
    }
    state.counters["requests_per_s"] = seconds > 0 ? static_cast<double>(requests) / seconds : 0;
}
BENCHMARK(BM_DaemonRequests)->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
