// Cost of the entry codec's typical use (allocate a 35-byte record, set four
// fields, read one back, free it) against a hand-written encoder of the same
// record: with the console on standard output (/dev/null) against the hand
// encoder printing the same lines with printf, with the console off against
// the hand encoder printing nothing, and with a counting callback.
#include <benchmark/benchmark.h>

#include "acl_tcam.h"
#include "bench_support.h"

namespace {

void BM_Codec(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(bench::codec_cycle());
}

void BM_CodecConsoleOff(benchmark::State &state) {
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(bench::codec_cycle());
    acl_tcam_set_console(ACL_TCAM_CONSOLE_STDOUT, nullptr, nullptr);
}

void BM_CodecCallback(benchmark::State &state) {
    size_t bytes = 0;
    acl_tcam_set_console(ACL_TCAM_CONSOLE_CALLBACK, bench::count_bytes, &bytes);
    for (auto _ : state) benchmark::DoNotOptimize(bench::codec_cycle());
    acl_tcam_set_console(ACL_TCAM_CONSOLE_STDOUT, nullptr, nullptr);
    benchmark::DoNotOptimize(bytes);
}

void BM_HandPrintf(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(bench::hand_cycle<true>());
}

void BM_HandSilent(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(bench::hand_cycle<false>());
}

BENCHMARK(BM_Codec);
BENCHMARK(BM_HandPrintf);
BENCHMARK(BM_CodecConsoleOff);
BENCHMARK(BM_HandSilent);
BENCHMARK(BM_CodecCallback);

}  // namespace
