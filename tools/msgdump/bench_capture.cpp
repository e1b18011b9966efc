// Writes a capture for msgdump's benchmark: REQUESTS program requests of
// ENTRIES zoning entries each (25 bytes, kind 0: action, VSAN, source and
// destination FCID), sent by the library with its console off to one
// emulated linecard, which answers each.  A request of more than 4825
// entries goes in segments.  With OUT.pcap "-", the same requests with no
// capture at all: the time the library and the emulator take alone (what the
// replay of the capture is measured against).
//   msgdump_bench_capture OUT.pcap REQUESTS ENTRIES
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>

#include "acl_tcam.h"
#include "client_support.h"
#include "acl_tcam/emu.h"
#include "acl_tcam/capture.h"
#include "acl_tcam/swplat.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: msgdump_bench_capture OUT.pcap REQUESTS ENTRIES\n");
        return 2;
    }
    const std::string out = argv[1];
    const unsigned long requests = std::strtoul(argv[2], nullptr, 10);
    const unsigned long entries = std::strtoul(argv[3], nullptr, 10);
    if (requests == 0 || entries == 0 || entries > 0xffffffffUL / 25) {
        std::fprintf(stderr, "msgdump_bench_capture: REQUESTS and ENTRIES are positive numbers\n");
        return 2;
    }
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);

    constexpr uint32_t kNode = emu::Service::node_of_slot(0);
    constexpr uint8_t kRegion = 1;
    emu::Service svc;
    svc.add_linecard(kNode);
    svc.set_capacity(kNode, 0, kRegion, requests * entries);
    CodecQueue zone;
    for (uint32_t i = 0; i < entries; ++i) zone.zone(100, 0x010000 + i, 0x020000 + (i & 0xffu));
    if (!zone.ok()) {
        std::fprintf(stderr, "msgdump_bench_capture: cannot build the entries\n");
        return 1;
    }
    // The platform's endpoint, closed on every way out.
    const std::unique_ptr<std::remove_pointer_t<mts_handle>, void (*)(mts_handle)> handle(
        swplat::open_handle(), swplat::close_handle);
    mts_handle h = handle.get();
    std::string error;
    const bool capture = out != "-";
    if (capture && !swplat::capture_start(out, &error)) {
        std::fprintf(stderr, "msgdump_bench_capture: %s: %s\n", out.c_str(), error.c_str());
        return 1;
    }
    for (unsigned long r = 0; r < requests; ++r) {
        const acl_tcam_status st = acl_tcam_program_entries(h, 0, kRegion, kNode, 100,
                                                            ACL_TCAM_FLAG_NODE_ADDR, zone.get());
        if (st != 0) {
            std::fprintf(stderr, "msgdump_bench_capture: request %lu: status 0x%x\n", r + 1, st);
            return 1;
        }
    }
    if (!capture) {
        std::printf("%lu requests of %lu entries, not captured\n", requests, entries);
        return 0;
    }
    swplat::capture_stop();
    std::printf("%s: %zu messages\n", out.c_str(), swplat::capture_count());
    return 0;
}
