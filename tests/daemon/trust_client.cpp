// A client of the credential tests: its system-log lines go to standard
// error too (LOG_PERROR), so the test reads what the socket platform logged.
//   trust_client SOCKET   connects and programs one zoning entry on slot 0;
//                         prints the status (exit 0 when it is 0, else 1),
//                         or "cannot connect: ..." (exit 3)
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "acl_tcam/sockplat.h"
#include "workload.h"

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    openlog("trust_client", LOG_PERROR, LOG_USER);
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    sockplat_set_wait_unit_ms(100);
    mts_handle h = sockplat_open(argv[1]);
    if (h == nullptr) {
        std::printf("cannot connect: %s\n", std::strerror(errno));
        return 3;
    }
    CodecQueue q;
    q.zone(daemon_test::kVsan, 0x0a0001, 0x0b0001);
    const acl_tcam_status st = acl_tcam_program_entries(h, 0, 1, daemon_test::kFcIf, daemon_test::kVsan, 0, q.get());
    std::printf("status 0x%x\n", st);
    sockplat_close(h);
    return st == 0 ? 0 : 1;
}
