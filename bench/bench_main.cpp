// main of the benchmark programs: the console lines of the library and of
// the floors go to /dev/null for the whole run, the report to standard error.
//
// The software platform records a copy of every message and is emptied now
// and then; the heap keeps what it frees (no trimming, no separate mappings
// for large blocks), so that the timings do not depend on how quickly the
// kernel hands out fresh pages.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <iostream>

int main(int argc, char **argv) {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
