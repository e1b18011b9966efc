// Replays one fuzz target's seed corpus and regression inputs as a plain
// test, in every build: each input runs through the target (which ends the
// program on a broken rule) and leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

// Every file of the corpus and of the regression inputs (a missing
// directory holds none), sorted.
std::vector<std::filesystem::path> inputs() {
    std::vector<std::filesystem::path> out;
    for (const char *dir : {ACL_FUZZ_CORPUS, ACL_FUZZ_REGRESSIONS}) {
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
            if (e.is_regular_file()) out.push_back(e.path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint8_t> read(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CorpusReplay : public LedgerTest {};

TEST_F(CorpusReplay, EveryInputRunsCleanAndLeavesNothingBehind) {
    const auto files = inputs();
    ASSERT_FALSE(files.empty()) << "no inputs under " << ACL_FUZZ_CORPUS;
    for (const auto &f : files) {
        SCOPED_TRACE(f.string());
        const std::vector<uint8_t> bytes = read(f);
        swplat::heap_ledger_begin();
        swplat::ref_ledger_begin();
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        EXPECT_EQ(swplat::heap_ledger().outstanding, 0u);
        EXPECT_EQ(swplat::heap_ledger().double_frees, 0u);
        EXPECT_EQ(swplat::ref_ledger().outstanding, 0u);
        EXPECT_EQ(swplat::ref_ledger().bad_drops, 0u);
    }
    swplat::reset();
}

}  // namespace
