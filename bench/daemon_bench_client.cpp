// The client side of daemon_bench: a process linked against the library and
// the socket platform, steered by daemon_bench over its standard input.
//   daemon_bench_client program SOCKET N   builds N zoning entries; for each
//       "run" line programs them on slot 0 region 1 and prints the call's
//       time in nanoseconds, then empties the chassis (not timed)
//   daemon_bench_client churn SOCKET REGION M   prints "ready", waits for
//       "go", runs M program and delete requests and prints "done STATUS"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "emud/control.h"
#include "acl_tcam/sockplat.h"
#include "workload.h"

namespace {
bool line_is(const char *want) {
    char buf[64];
    if (std::fgets(buf, sizeof buf, stdin) == nullptr) return false;
    return std::strncmp(buf, want, std::strlen(want)) == 0;
}
}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) return 2;
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    const std::string mode = argv[1], socket = argv[2];
    mts_handle h = sockplat_open(socket.c_str());
    if (h == nullptr) {
        std::fprintf(stderr, "daemon_bench_client: %s: %s\n", socket.c_str(), std::strerror(errno));
        return 3;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (mode == "program") {
        const auto n = static_cast<uint32_t>(std::atoi(argv[3]));
        CodecQueue q;
        for (uint32_t i = 0; i < n; ++i) q.zone(daemon_test::kVsan, 0x0a0000 + i, 0x0b0000 + i % 64);
        emud::ControlClient cc;
        if (!cc.connect(socket) || !cc.set_capacity(0x0102, 0, 1, 65536)) return 3;
        while (line_is("run")) {
            const auto t0 = std::chrono::steady_clock::now();
            const acl_tcam_status st = acl_tcam_program_entries(h, 0, 1, daemon_test::kFcIf, daemon_test::kVsan, 0, q.get());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
            if (st != 0 || !cc.reset() || !cc.set_capacity(0x0102, 0, 1, 65536)) {
                std::printf("failed 0x%x\n", st);
                return 1;
            }
            std::printf("%lld\n", static_cast<long long>(ns));
        }
    } else if (mode == "churn" && argc == 5) {
        const auto region = static_cast<uint8_t>(std::atoi(argv[3]));
        const auto m = static_cast<uint32_t>(std::atoi(argv[4]));
        std::printf("ready\n");
        if (!line_is("go")) return 1;
        const acl_tcam_status st = daemon_test::churn(h, region, m);
        std::printf("done 0x%x\n", st);
    }
    sockplat_close(h);
    return 0;
}
