// Fixed scenarios whose instruction counts tools/callgrind_gate.sh compares
// with a committed baseline.  Each run does its scenario once to warm up (lazy
// binding, first allocations, stdio buffers), then once more inside
// gate_measured, the only function whose instructions are counted.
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
#include "swplat/swplat.h"

namespace {

constexpr uint32_t kNode = 0x302;

struct Scenario {
    const char *name;
    uint32_t console;  // ACL_TCAM_CONSOLE_STDOUT or _OFF
    size_t entries;    // of the request; 0 for the codec
    bool match;        // the update-match-and-program request
};

// The request scenarios split their entries evenly between the two queues
// of the update-match-and-program request, which has to be segmented.
constexpr Scenario kScenarios[] = {
    {"codec", ACL_TCAM_CONSOLE_STDOUT, 0, false},
    {"codec_console_off", ACL_TCAM_CONSOLE_OFF, 0, false},
    {"program_1", ACL_TCAM_CONSOLE_STDOUT, 1, false},
    {"program_100", ACL_TCAM_CONSOLE_STDOUT, 100, false},
    {"program_10000", ACL_TCAM_CONSOLE_STDOUT, 10000, false},
    {"program_10000_console_off", ACL_TCAM_CONSOLE_OFF, 10000, false},
    {"upd_match_program_10000", ACL_TCAM_CONSOLE_STDOUT, 10000, true},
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

    const size_t half = scenario->entries / 2;
    bench::Entries first(scenario->match ? half : scenario->entries);
    bench::Entries second(scenario->match ? scenario->entries - half : 0);
    mts_handle handle = nullptr;
    acl_tcam_status st = ACL_TCAM_OK;
    std::function<void()> work;
    if (scenario->entries == 0) {
        work = [] { (void)bench::codec_cycle(); };
    } else if (scenario->match) {
        work = [&] {
            st |= acl_tcam_send_upd_match_and_program_entries(handle, 0, 1, kNode, 100,
                                                              ACL_TCAM_FLAG_NODE_ADDR,
                                                              first.queue(), second.queue(), 1,
                                                              nullptr);
        };
    } else {
        work = [&] {
            st |= acl_tcam_send_program_entries(handle, 0, 1, kNode, 100, ACL_TCAM_FLAG_NODE_ADDR,
                                                first.queue(), 1, nullptr);
        };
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
