// Several threads of one control-plane process at once, through the public
// C API against the emulator on the software platform: each programs, dumps
// and deletes in a region of its own on its own handle while another thread
// switches the console setting back and forth.  Every call is answered with
// its own outcome and nothing is left behind (the ThreadSanitizer build runs
// this too).
#include <atomic>
#include <thread>

#include "integration_support.h"

namespace {

class ThreadsEndToEnd : public IntegrationTest {};

void count_line(const char *, size_t, void *ctx) {
    static_cast<std::atomic<size_t> *>(ctx)->fetch_add(1, std::memory_order_relaxed);
}

TEST_F(ThreadsEndToEnd, ProgramDumpAndDeleteFromEightThreads) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    constexpr uint32_t kEntries = 50;
    std::atomic<size_t> lines{0};
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};

    std::thread toggler([&] {
        while (!done.load()) {
            acl_tcam_set_console(ACL_TCAM_CONSOLE_CALLBACK, count_line, &lines);
            std::this_thread::yield();
            acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
            std::this_thread::yield();
        }
    });

    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            mts_handle h = swplat::open_handle();
            const uint8_t region = static_cast<uint8_t>(20 + t);
            for (int round = 0; round < kRounds; ++round) {
                Entries mine;
                for (uint32_t i = 0; i < kEntries; ++i) mine.zone(40 + static_cast<uint32_t>(t), i, static_cast<uint32_t>(round));
                if (acl_tcam_program_entries(h, 0, region, kPlainIf, 40, 0, mine.get()) != 0) ++failures;
                // Dump the region and check that exactly this thread's
                // entries are there.
                uint32_t word = 0, seq = 0, status = 0;
                const acl_tcam_status st = await_reply(
                    h,
                    [&](mts_msg_ref *ref) {
                        return acl_tcam_send_dump_entries(h, kPlainSlot, 0, region, 0, 0,
                                                          static_cast<uint32_t>(round), ref);
                    },
                    [&](mts_msg_ref *rep) {
                        uint8_t *data = nullptr;
                        return acl_tcam_parse_dump_entries(rep, &word, &data, &seq, &status);
                    },
                    status);
                if (st != 0 || word != kEntries || seq != static_cast<uint32_t>(round)) ++failures;
                if (acl_tcam_delete_entries(h, 0, region, kPlainIf, 40, 0, mine.get()) != 0) ++failures;
            }
            swplat::close_handle(h);
        });
    }
    for (auto &w : workers) w.join();
    done = true;
    toggler.join();
    acl_tcam_set_console(ACL_TCAM_CONSOLE_STDOUT, nullptr, nullptr);

    EXPECT_EQ(failures.load(), 0);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(svc_->count(kPlain, 0, static_cast<uint8_t>(20 + t)), 0u);
    EXPECT_EQ(svc_->partial_requests(), 0u);
    EXPECT_EQ(swplat::outstanding_refs(), 0u);
    // Three requests a round, each answered.
    size_t answered = 0;
    for (const auto &h : svc_->handled()) answered += h.replied && h.status == 0 ? 1 : 0;
    EXPECT_EQ(answered, size_t{kThreads} * kRounds * 3);
}

}  // namespace
