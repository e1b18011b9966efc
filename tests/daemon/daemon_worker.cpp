// A client process of the daemon tests, linked against the library and the
// socket platform like any program that uses the daemon:
//   daemon_worker churn SOCKET REGION N   runs the churn workload; exit 0
//                                         when every request succeeded
//   daemon_worker wait SOCKET             programs one entry on the kestrin
//                                         card and prints the status and how
//                                         long the call took
//   daemon_worker open-as SOCKET UID      connects as that user and runs a
//                                         few requests
// Exit 3 when the daemon cannot be reached.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "acl_tcam/sockplat.h"
#include "workload.h"

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    // The library's console goes nowhere: the test reads standard output.
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    std::FILE *out = stdout;
    if (mode == "open-as" && argc == 4) {
        const auto uid = static_cast<uid_t>(std::atoi(argv[3]));
        if (setgid(uid) != 0 || setuid(uid) != 0) return 2;
    }
    mts_handle h = sockplat_open(argv[2]);
    if (h == nullptr) {
        std::fprintf(out, "cannot connect: %s\n", std::strerror(errno));
        return 3;
    }
    int rc = 0;
    if (mode == "churn" && argc == 5) {
        const auto region = static_cast<uint8_t>(std::atoi(argv[3]));
        const auto n = static_cast<uint32_t>(std::atoi(argv[4]));
        const acl_tcam_status st = daemon_test::churn(h, region, n);
        std::fprintf(out, "status 0x%x\n", st);
        rc = st == 0 ? 0 : 1;
    } else if (mode == "open-as") {
        rc = daemon_test::churn(h, 4, 4) == 0 ? 0 : 1;
    } else if (mode == "wait") {
        CodecQueue q;
        q.zone(daemon_test::kVsan, 0x0d0001, 0x0d0002);
        const auto t0 = std::chrono::steady_clock::now();
        const acl_tcam_status st =
            acl_tcam_program_entries(h, 0, 1, daemon_test::kKestrinIf, daemon_test::kVsan, 0, q.get());
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(out, "status 0x%x elapsed %lld ms refs %zu\n", st, static_cast<long long>(ms),
                     sockplat_outstanding_refs());
    } else {
        rc = 2;
    }
    sockplat_close(h);
    std::fflush(out);
    return rc;
}
