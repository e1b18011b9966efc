// Cost of acl_tcam_send_program_entries through the software platform,
// against the floor of the same work done bare: the same console lines
// printed with printf and the same entry bytes copied once into one buffer.
//
// Standard output goes to /dev/null for the whole run; the results are
// reported on standard error.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <vector>

#include "acl_tcam.h"
#include "swplat/swplat.h"

namespace {

constexpr uint32_t kNode = 0x302;
constexpr uint32_t kHeader = 38;
// The platform keeps a copy of every message; it is emptied (outside the
// timed region) whenever this much has been recorded.
constexpr size_t kRecordLimit = size_t{64} << 20;

// n entries of 19 to 48 bytes: a big-endian size word, then filler.
class Entries {
public:
    explicit Entries(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const uint32_t size = 19 + static_cast<uint32_t>(i % 30);
            auto *rec = static_cast<uint8_t *>(std::malloc(size));
            rec[0] = 0;
            rec[1] = 0;
            rec[2] = static_cast<uint8_t>(size >> 8);
            rec[3] = static_cast<uint8_t>(size);
            std::memset(rec + 4, static_cast<int>(i & 0xff), size - 4);
            elems_.push_back(gen_queue_elem{nullptr, rec});
            enqueue_tail(&queue_, &elems_.back());
            total_ += size;
        }
    }
    ~Entries() {
        for (auto &e : elems_) std::free(e.data);
    }
    gen_queue *queue() { return &queue_; }
    uint32_t total() const { return total_; }

private:
    gen_queue queue_{};
    std::deque<gen_queue_elem> elems_;
    uint32_t total_ = 0;
};

uint32_t size_of(const gen_queue_elem *e) {
    const auto *p = static_cast<const uint8_t *>(e->data);
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Empties the platform's record of sent messages now and then.
void keep_memory_bounded(benchmark::State &state, size_t &recorded, size_t per_request) {
    recorded += 2 * (per_request + kHeader);  // the payload and its scatter elements
    if (recorded < kRecordLimit) return;
    state.PauseTiming();
    swplat::reset();
    recorded = 0;
    state.ResumeTiming();
}

void BM_SendProgramEntries(benchmark::State &state) {
    Entries entries(static_cast<size_t>(state.range(0)));
    swplat::reset();
    mts_handle handle = swplat::open_handle();
    size_t recorded = 0;
    for (auto _ : state) {
        const acl_tcam_status st = acl_tcam_send_program_entries(
            handle, 0, 1, kNode, 100, ACL_TCAM_FLAG_NODE_ADDR, entries.queue(), 1, nullptr);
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

// The floor: the same lines and one copy of the same bytes, nothing else.
void BM_Floor(benchmark::State &state) {
    Entries entries(static_cast<size_t>(state.range(0)));
    gen_queue *q = entries.queue();
    for (auto _ : state) {
        std::printf("ACL TCAM Event! %s\n", "acl_tcam_send_program_entries");
        std::printf("Choosing LC(addr): %d as the node address\n", static_cast<int>(kNode));
        uint32_t sum = 0;
        for (gen_queue_elem *e = q->head; e != nullptr; e = e->link) {
            sum += size_of(e);
            std::printf("Current Sum: %d\n", static_cast<int>(sum));
        }
        std::printf("Total Payload Size: %d\n", static_cast<int>(sum));
        auto *buf = static_cast<uint8_t *>(std::malloc(sum));
        uint32_t at = 0;
        for (gen_queue_elem *e = q->head; e != nullptr; e = e->link) {
            const uint32_t n = size_of(e);
            std::memcpy(buf + at, e->data, n);
            at += n;
            std::printf("Size of the Entry: %d, Current Offset %d \n", static_cast<int>(n),
                        static_cast<int>(at));
        }
        benchmark::DoNotOptimize(buf);
        benchmark::ClobberMemory();
        std::printf("TCAM  Instance: %d\n", 0);
        std::printf("Num Entries   : %d\n", static_cast<int>(q->count));
        std::printf("region_id     : %d\n", 1);
        std::printf("ifIndex       : %x\n", kNode);
        std::printf("VSAN Num      : %d\n", 100);
        std::printf("Flags         : %x\n", 1u);
        std::printf("Sequence Num  : %d\n", 1);
        std::printf("Total Size    : %d\n", static_cast<int>(sum));
        uint32_t rest = sum, seg = 0;
        do {
            const uint32_t len = rest > ACL_TCAM_SEG_MAX ? ACL_TCAM_SEG_MAX : rest;
            std::printf("Header Size   : %d\n", static_cast<int>(kHeader));
            std::printf("Payload Size  : %d\n", static_cast<int>(len));
            std::printf("final Seg     : %d\n", rest <= ACL_TCAM_SEG_MAX ? 1 : 0);
            std::printf("Segment Num   : %d\n", static_cast<int>(++seg));
            rest -= len;
        } while (rest > 0);
        std::free(buf);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * entries.total());
}

// What the software platform alone costs for the same messages (it records a
// copy of each): the part of BM_SendProgramEntries that is not the library.
void BM_PlatformSendOnly(benchmark::State &state) {
    Entries entries(static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> payload(entries.total() + 1);
    uint8_t header[kHeader] = {};
    swplat::reset();
    mts_handle handle = swplat::open_handle();
    size_t recorded = 0;
    for (auto _ : state) {
        uint32_t rest = entries.total(), at = 0;
        do {
            const uint32_t len = rest > ACL_TCAM_SEG_MAX ? ACL_TCAM_SEG_MAX : rest;
            mts_iov iov[8] = {};
            iov[0] = {header, kHeader};
            iov[1] = {payload.data() + at, len};
            mts_send_opts opts{};
            opts.mode = 1;
            opts.segmented = 1;
            opts.iov = iov;
            opts.iov_count = 2;
            mts_addr dst{kNode, ACL_TCAM_SAP};
            mts_send(handle, &dst, ACL_TCAM_OPC_PROGRAM_ENTRIES, nullptr, 0, nullptr, 0, &opts);
            rest -= len;
            at += len;
        } while (rest > 0);
        keep_memory_bounded(state, recorded, entries.total());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * entries.total());
    swplat::close_handle(handle);
    swplat::reset();
}

BENCHMARK(BM_SendProgramEntries)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_Floor)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_PlatformSendOnly)->Arg(1)->Arg(100)->Arg(10000);

}  // namespace

int main(int argc, char **argv) {
    // The console lines of the requests go nowhere; the report goes to
    // standard error.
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
