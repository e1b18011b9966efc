// Cost of acl_tcam_send_program_entries through the software platform with
// each console setting, against floors of the same work done bare:
//   Floor             the same console lines with printf, one copy of the
//                     entry bytes into one buffer
//   FloorPlusSend     the same, plus the platform's send of the segments
//   CopyPlusSend      malloc + memcpy of the payload plus the platform's send:
//                     the floor of the request with the console off
//   PlatformSendOnly  the platform's send of the segments alone
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "acl_tcam.h"
#include "bench_support.h"
#include "acl_tcam/swplat.h"

namespace {

using bench::kHeader;
// The platform keeps a copy of every message; it is emptied (outside the
// timed region) whenever this much has been recorded.
constexpr size_t kRecordLimit = size_t{64} << 20;

// Empties the platform's record of sent messages now and then.
void keep_memory_bounded(benchmark::State &state, size_t &recorded, size_t per_request) {
    recorded += 2 * (per_request + kHeader);  // the payload and its scatter elements
    if (recorded < kRecordLimit) return;
    state.PauseTiming();
    swplat::reset();
    recorded = 0;
    state.ResumeTiming();
}

// The library's request, with the console as set by the caller.
void send_with_library(benchmark::State &state) {
    bench::Entries entries(static_cast<size_t>(state.range(0)));
    swplat::reset();
    mts_handle handle = swplat::open_handle();
    size_t recorded = 0;
    for (auto _ : state) {
        const acl_tcam_status st = acl_tcam_send_program_entries(
            handle, 0, 1, bench::kNode, 100, ACL_TCAM_FLAG_NODE_ADDR, entries.queue(), 1, nullptr);
        if (st != ACL_TCAM_OK) {
            state.SkipWithError("send failed");
            break;
        }
        keep_memory_bounded(state, recorded, entries.total());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * entries.total());
    swplat::close_handle(handle);
    swplat::reset();
}

void BM_SendProgramEntries(benchmark::State &state) { send_with_library(state); }

void BM_SendProgramEntriesConsoleOff(benchmark::State &state) {
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    send_with_library(state);
    acl_tcam_set_console(ACL_TCAM_CONSOLE_STDOUT, nullptr, nullptr);
}

void BM_SendProgramEntriesCallback(benchmark::State &state) {
    size_t bytes = 0;
    acl_tcam_set_console(ACL_TCAM_CONSOLE_CALLBACK, bench::count_bytes, &bytes);
    send_with_library(state);
    acl_tcam_set_console(ACL_TCAM_CONSOLE_STDOUT, nullptr, nullptr);
    benchmark::DoNotOptimize(bytes);
}

template <bool Print, bool Send>
void floor(benchmark::State &state) {
    bench::Entries entries(static_cast<size_t>(state.range(0)));
    swplat::reset();
    mts_handle handle = swplat::open_handle();
    size_t recorded = 0;
    for (auto _ : state) {
        bench::bare_request<Print, Send>(entries.queue(), handle);
        if (Send) keep_memory_bounded(state, recorded, entries.total());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * entries.total());
    swplat::close_handle(handle);
    swplat::reset();
}

void BM_Floor(benchmark::State &state) { floor<true, false>(state); }
void BM_FloorPlusSend(benchmark::State &state) { floor<true, true>(state); }
void BM_CopyPlusSend(benchmark::State &state) { floor<false, true>(state); }

// What the software platform alone costs for the same messages (it records a
// copy of each): the part of the request that is not the library.
void BM_PlatformSendOnly(benchmark::State &state) {
    bench::Entries entries(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> payload(entries.total() + 1);
    swplat::reset();
    mts_handle handle = swplat::open_handle();
    size_t recorded = 0;
    for (auto _ : state) {
        bench::platform_send(handle, payload.data(), entries.total());
        keep_memory_bounded(state, recorded, entries.total());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * entries.total());
    swplat::close_handle(handle);
    swplat::reset();
}

#define ACL_SIZES Arg(1)->Arg(100)->Arg(10000)
BENCHMARK(BM_SendProgramEntries)->ACL_SIZES;
BENCHMARK(BM_Floor)->ACL_SIZES;
BENCHMARK(BM_FloorPlusSend)->ACL_SIZES;
BENCHMARK(BM_SendProgramEntriesConsoleOff)->ACL_SIZES;
BENCHMARK(BM_CopyPlusSend)->ACL_SIZES;
BENCHMARK(BM_SendProgramEntriesCallback)->ACL_SIZES;
BENCHMARK(BM_PlatformSendOnly)->ACL_SIZES;

}  // namespace
