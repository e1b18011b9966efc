// Fixed scenarios whose instruction counts tools/callgrind_gate.sh compares
// with a committed baseline.  Each run does its scenario once to warm up (lazy
// binding, first allocations, stdio buffers), then once more inside
// gate_measured, the only function whose instructions are counted (and of
// those only the ones in this program's own object: the library and the
// scenarios, not the C library, the loader or the software platform).
//
//   gate_scenarios <scenario>     run one scenario (console lines on stdout)
//   gate_scenarios --list         name every scenario
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "acl_tcam.h"
#include "bench_support.h"
#include "acl_tcam/swplat.h"

namespace {

enum class Work {
    codec,
    hand_printf,
    hand_silent,
    program,
    upd_match_program,
    delete_at_location,
    copy_send,
};

struct Scenario {
    const char *name;
    uint32_t console;  // ACL_TCAM_CONSOLE_STDOUT or _OFF
    Work work;
    size_t entries;  // of the request
};

// The request scenarios split their entries evenly between the two queues
// of the update-match-and-program request, which has to be segmented.
// Scenarios named reference_* measure the hand-written encoder, for
// comparison; the gate does not hold them.
constexpr Scenario kScenarios[] = {
    {"codec", ACL_TCAM_CONSOLE_STDOUT, Work::codec, 0},
    {"codec_console_off", ACL_TCAM_CONSOLE_OFF, Work::codec, 0},
    {"program_1", ACL_TCAM_CONSOLE_STDOUT, Work::program, 1},
    {"program_100", ACL_TCAM_CONSOLE_STDOUT, Work::program, 100},
    {"program_10000", ACL_TCAM_CONSOLE_STDOUT, Work::program, 10000},
    {"program_10000_console_off", ACL_TCAM_CONSOLE_OFF, Work::program, 10000},
    {"upd_match_program_10000", ACL_TCAM_CONSOLE_STDOUT, Work::upd_match_program, 10000},
    {"delete_at_location_1", ACL_TCAM_CONSOLE_STDOUT, Work::delete_at_location, 1},
    {"delete_at_location_100", ACL_TCAM_CONSOLE_STDOUT, Work::delete_at_location, 100},
    {"reference_hand_printf", ACL_TCAM_CONSOLE_STDOUT, Work::hand_printf, 0},
    {"reference_hand_silent", ACL_TCAM_CONSOLE_STDOUT, Work::hand_silent, 0},
    {"reference_copy_send_10000", ACL_TCAM_CONSOLE_STDOUT, Work::copy_send, 10000},
};

}  // namespace

// Not inlined, and the only function callgrind counts.
extern "C" __attribute__((noinline)) void gate_measured(const std::function<void()> *work) {
    (*work)();
}

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Scenario &s : kScenarios) std::printf("%s\n", s.name);
        return 0;
    }
    const Scenario *scenario = nullptr;
    for (const Scenario &s : kScenarios) {
        if (argc == 2 && std::strcmp(argv[1], s.name) == 0) scenario = &s;
    }
    if (scenario == nullptr) {
        std::fprintf(stderr, "usage: %s --list | <scenario>\n", argv[0]);
        return 2;
    }
    if (acl_tcam_set_console(scenario->console, nullptr, nullptr) != ACL_TCAM_OK) return 1;

    const bool two_queues = scenario->work == Work::upd_match_program;
    const size_t half = scenario->entries / 2;
    bench::Entries first(two_queues ? half : scenario->entries);
    bench::Entries second(two_queues ? scenario->entries - half : 0);
    mts_handle handle = nullptr;
    acl_tcam_status st = ACL_TCAM_OK;
    std::function<void()> work;
    switch (scenario->work) {
    case Work::codec: work = [] { (void)bench::codec_cycle(); }; break;
    case Work::hand_printf: work = [] { (void)bench::hand_cycle<true>(); }; break;
    case Work::hand_silent: work = [] { (void)bench::hand_cycle<false>(); }; break;
    case Work::copy_send: work = [&] { bench::bare_request<false, true>(first.queue(), handle); }; break;
    case Work::program:
        work = [&] {
            st |= acl_tcam_send_program_entries(handle, 0, 1, bench::kNode, 100, ACL_TCAM_FLAG_NODE_ADDR,
                                                first.queue(), 1, nullptr);
        };
        break;
    case Work::upd_match_program:
        work = [&] {
            st |= acl_tcam_send_upd_match_and_program_entries(handle, 0, 1, bench::kNode, 100,
                                                              ACL_TCAM_FLAG_NODE_ADDR,
                                                              first.queue(), second.queue(), 1,
                                                              nullptr);
        };
        break;
    case Work::delete_at_location:
        work = [&] {
            st |= acl_tcam_send_delete_entries_at_location(handle, 1, 0x01020304, 7, bench::kNode,
                                                           ACL_TCAM_FLAG_NODE_ADDR, first.queue(),
                                                           1, nullptr);
        };
        break;
    }
    for (int run = 0; run < 2; ++run) {
        // A fresh platform each time: its record of sent messages starts empty.
        swplat::reset();
        handle = swplat::open_handle();
        if (run == 0) work();
        else gate_measured(&work);
        std::fflush(stdout);
        swplat::close_handle(handle);
    }
    if (st != ACL_TCAM_OK) {
        std::fprintf(stderr, "%s: a request failed: 0x%x\n", scenario->name, st);
        return 1;
    }
    return 0;
}
