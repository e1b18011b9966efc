// The linecard emulator at scale, end to end through the library's public C
// API with the console off: 25-byte zoning entries of one kind, programmed,
// dumped, updated and deleted in requests of 1,000 at 100,000 and 1,000,000
// entries; update matching of 10 pairs in a small and a large table;
// programming 100,000 entries against the emulator and against the bare
// software platform (a responder that only says yes); and the peak memory
// growth while programming 1,000,000 entries in one request.  The
// comparison with the bare platform alternates the two; the same comparison
// with each run on its own again and again is printed beside it.
//
// Prints medians of several runs and the ratios the emulator's goals are
// stated in; exits 1 when a goal does not hold.
// Usage: emu_scale_bench [--quick]   (--quick: 100,000 entries only)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client_support.h"
#include "acl_tcam/emu.h"
#include "acl_tcam/swplat.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kSlot = 0;
constexpr uint32_t kNode = emu::Service::node_of_slot(kSlot);
constexpr uint32_t kIf = 0x01000000;
constexpr uint32_t kBatch = 1000;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Resident set and its peak, in kB, from /proc/self/status.
long status_kb(const char *key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, n, key) == 0) return std::stol(line.substr(n + 1));
    }
    return -1;
}
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void platform() {
    swplat::reset();
    swplat::add_module(kSlot, 0x100);
    swplat::Interface i;
    i.type = 1;
    i.slot = kSlot;
    i.idx_slot = kSlot;
    i.node = kNode;
    swplat::add_interface(kIf, i);
}

// Entries 0 .. n-1 in batches of kBatch; entry i is unique.
struct Batches {
    std::vector<std::unique_ptr<CodecQueue>> queues;
    Batches(size_t n, uint32_t base) {
        for (size_t at = 0; at < n; at += kBatch) {
            auto q = std::make_unique<CodecQueue>();
            for (size_t i = at; i < std::min(n, at + kBatch); ++i) {
                q->zone(30, base + static_cast<uint32_t>(i), 0x200000 + static_cast<uint32_t>(i % 4096));
            }
            queues.push_back(std::move(q));
        }
    }
};

bool check(acl_tcam_status st, const char *what) {
    if (st == 0) return true;
    std::fprintf(stderr, "%s: status 0x%x\n", what, static_cast<unsigned>(st));
    return false;
}

struct Cycle {
    double program = 0, dump = 0, update = 0, remove = 0;
    bool ok = true;
};

// Program, dump, update 10 pairs and delete all of n entries.
Cycle cycle(mts_handle h, emu::Service &svc, size_t n) {
    Cycle c;
    svc.clear();
    svc.set_capacity(kNode, 0, 1, n + 16);
    Batches entries(n, 0x100000);
    auto t0 = Clock::now();
    for (auto &q : entries.queues) c.ok &= check(acl_tcam_program_entries(h, 0, 1, kIf, 30, 0, q->get()), "program");
    c.program = ms_since(t0);

    t0 = Clock::now();
    uint32_t word = 0, seq = 0, status = 0;
    size_t bytes = 0;
    c.ok &= check(await_reply(
                      h,
                      [&](mts_msg_ref *ref) { return acl_tcam_send_dump_entries(h, kSlot, 0, 1, 0, 0, 1, ref); },
                      [&](mts_msg_ref *rep) {
                          uint8_t *data = nullptr;
                          const acl_tcam_status st = acl_tcam_parse_dump_entries(rep, &word, &data, &seq, &status);
                          bytes = mts_payload_size(rep);
                          return st;
                      },
                      status),
                  "dump");
    c.dump = ms_since(t0);
    c.ok &= word == n && bytes == 36 + 25 * n;

    CodecQueue pairs;
    for (uint32_t i = 0; i < 10; ++i) {
        pairs.zone(30, 0x100000 + i * static_cast<uint32_t>(n / 10), 0x200000 + (i * static_cast<uint32_t>(n / 10)) % 4096);
        pairs.zone(30, 0x100000 + i * static_cast<uint32_t>(n / 10), 0x200000 + (i * static_cast<uint32_t>(n / 10)) % 4096, 2);
    }
    t0 = Clock::now();
    uint32_t tlv = 0, replaced = 0;
    c.ok &= check(acl_tcam_update_matching_entries(h, 0, 1, kIf, &tlv, &replaced, 0, pairs.get()), "update");
    c.update = ms_since(t0);
    c.ok &= replaced == 10 && tlv == n;

    // Put the updated ones back so that every batch deletes what it names.
    CodecQueue back;
    for (uint32_t i = 0; i < 10; ++i) {
        back.zone(30, 0x100000 + i * static_cast<uint32_t>(n / 10), 0x200000 + (i * static_cast<uint32_t>(n / 10)) % 4096, 2);
        back.zone(30, 0x100000 + i * static_cast<uint32_t>(n / 10), 0x200000 + (i * static_cast<uint32_t>(n / 10)) % 4096);
    }
    c.ok &= check(acl_tcam_update_matching_entries(h, 0, 1, kIf, &tlv, &replaced, 0, back.get()), "update back");

    t0 = Clock::now();
    for (auto &q : entries.queues) c.ok &= check(acl_tcam_delete_entries(h, 0, 1, kIf, 30, 0, q->get()), "delete");
    c.remove = ms_since(t0);
    c.ok &= svc.count(kNode, 0, 1) == 0;
    return c;
}

// One update-matching request of 10 pairs in a table of n entries, median
// over many requests.
double update_in_table(mts_handle h, emu::Service &svc, size_t n) {
    svc.clear();
    svc.set_capacity(kNode, 0, 1, n + 16);
    Batches entries(n, 0x100000);
    for (auto &q : entries.queues) check(acl_tcam_program_entries(h, 0, 1, kIf, 30, 0, q->get()), "program");
    CodecQueue there, back;
    for (uint32_t i = 0; i < 10; ++i) {
        const uint32_t src = 0x100000 + i * static_cast<uint32_t>(n / 10), dst = 0x200000 + (i * static_cast<uint32_t>(n / 10)) % 4096;
        there.zone(30, src, dst).zone(30, src, dst, 2);
        back.zone(30, src, dst, 2).zone(30, src, dst);
    }
    std::vector<double> t;
    uint32_t tlv = 0, replaced = 0;
    for (int i = 0; i < 101; ++i) {
        const auto t0 = Clock::now();
        check(acl_tcam_update_matching_entries(h, 0, 1, kIf, &tlv, &replaced, 0, (i % 2 == 0 ? there : back).get()),
              "update");
        t.push_back(ms_since(t0));
    }
    return median(t);
}

}  // namespace

int main(int argc, char **argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    platform();
    mts_handle h = swplat::open_handle();
    bool ok = true;

    // Memory first, before other phases leave freed memory to reuse.
    if (!quick) {
        CodecQueue q;
        for (uint32_t i = 0; i < 1000000; ++i) q.zone(30, 0x100000 + i, 0x200000 + i % 4096);
        emu::Service svc;
        svc.add_linecard(kNode);
        svc.set_capacity(kNode, 0, 1, 1000000);
        const long before = status_kb("VmRSS:");
        reset_peak();
        check(acl_tcam_program_entries(h, 0, 1, kIf, 30, 0, q.get()), "program 1,000,000");
        const long peak = status_kb("VmHWM:");
        const double payload = 25.0 * 1000000 / 1024;
        const double growth = static_cast<double>(peak - before);
        std::printf("peak memory growth programming 1,000,000 entries: %.1f MB for a %.1f MB payload (%.2fx)\n",
                    growth / 1024, payload / 1024, growth / payload);
        ok &= svc.count(kNode, 0, 1) == 1000000;
        if (growth / payload > 4.0) {
            std::printf("  GOAL MISSED: at most 4x\n");
            ok = false;
        }
    }

    {
        emu::Service svc;
        svc.add_linecard(kNode);
        for (size_t n : quick ? std::vector<size_t>{100000} : std::vector<size_t>{100000, 1000000}) {
            std::vector<double> p, d, u, r;
            const int runs = n >= 1000000 ? 3 : 5;
            for (int i = 0; i < runs; ++i) {
                const Cycle c = cycle(h, svc, n);
                ok &= c.ok;
                p.push_back(c.program);
                d.push_back(c.dump);
                u.push_back(c.update);
                r.push_back(c.remove);
            }
            std::printf("%8zu entries, requests of 1,000: program %9.1f ms, dump %8.1f ms, update 10 pairs %7.3f ms, "
                        "delete all %9.1f ms (delete / program %.2f)\n",
                        n, median(p), median(d), median(u), median(r), median(r) / median(p));
            if (median(r) > 2 * median(p)) {
                std::printf("  GOAL MISSED: delete all at most 2x program\n");
                ok = false;
            }
        }

        const double small = update_in_table(h, svc, 1000);
        const double large = update_in_table(h, svc, quick ? 100000 : 1000000);
        std::printf("update matching, 10 pairs: %.4f ms in 1,000 entries, %.4f ms in %s (%.2fx)\n", small, large,
                    quick ? "100,000" : "1,000,000", large / small);
        if (large > 2 * small) {
            std::printf("  GOAL MISSED: within 2x\n");
            ok = false;
        }
    }

    {
        // Programming 100,000 entries with the emulator behind the platform
        // and against a platform that only says yes: in requests of 1,000
        // (as every figure above) and in one request.
        CodecQueue one;
        for (uint32_t i = 0; i < 100000; ++i) one.zone(30, 0x100000 + i, 0x200000 + i % 4096);
        Batches batches(100000, 0x100000);
        const auto program_all = [&](emu::Service *svc, bool whole) {
            if (svc != nullptr) {
                svc->clear();
                svc->set_capacity(kNode, 0, 1, 100000);
            }
            const auto t0 = Clock::now();
            if (whole) {
                check(acl_tcam_program_entries(h, 0, 1, kIf, 30, 0, one.get()), "program");
            } else {
                for (auto &q : batches.queues) check(acl_tcam_program_entries(h, 0, 1, kIf, 30, 0, q->get()), "program");
            }
            return ms_since(t0);
        };
        // One emulator, cleared between runs as a test suite keeps it (its
        // tables keep their memory); a platform reset detaches it, so its
        // linecard is added again each time.
        emu::Service svc;
        // The bare platform: a responder that only says yes.
        const auto bare = [] {
            swplat::set_responder(kNode, 906, [](uint32_t, std::span<const uint8_t>) -> std::optional<swplat::Reply> {
                return swplat::Reply(swplat::Bytes(16, 0));
            });
        };
        for (bool whole : {false, true}) {
            std::vector<double> with, without;
            for (int i = 0; i < 9; ++i) {
                svc.add_linecard(kNode);
                with.push_back(program_all(&svc, whole));
                platform();
                bare();
                without.push_back(program_all(nullptr, whole));
                platform();
            }
            std::printf("program 100,000 %s: %.2f ms with the emulator, %.2f ms against the bare platform (%.2fx)\n",
                        whole ? "in one request" : "in requests of 1,000", median(with), median(without),
                        median(with) / median(without));
            if (median(with) > 3 * median(without)) {
                std::printf("  GOAL MISSED: at most 3x\n");
                ok = false;
            }
        }
        // For reading beside the goal, not checked: each configuration run
        // again and again on its own.  The bare platform then keeps the
        // client's queued entries in cache; the emulator's tables (about
        // 5 MB for 100,000 records) push them out, and the library's own
        // passes over them slow down.
        std::vector<double> with, without;
        svc.add_linecard(kNode);
        for (int i = 0; i < 10; ++i) {
            const double t = program_all(&svc, false);
            if (i > 0) with.push_back(t);
        }
        platform();
        bare();
        for (int i = 0; i < 10; ++i) {
            const double t = program_all(nullptr, false);
            if (i > 0) without.push_back(t);
        }
        platform();
        std::printf("program 100,000 in requests of 1,000, each run on its own again and again (not a goal): "
                    "%.2f ms with the emulator, %.2f ms against the bare platform (%.2fx)\n",
                    median(with), median(without), median(with) / median(without));
    }
    swplat::close_handle(h);
    std::printf("%s\n", ok ? "all goals hold" : "SOME GOALS MISSED");
    return ok ? 0 : 1;
}
