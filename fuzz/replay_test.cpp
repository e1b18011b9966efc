// Replays one fuzz target's seed corpus and regression inputs as a plain
// test, in every build: each input runs through the target (which ends the
// program on a broken rule) and leaves nothing behind.
// Directory offsets of large file systems do not fit the 32-bit target's
// default readdir.
#define _FILE_OFFSET_BITS 64

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

// Every file of the corpus and of the regression inputs (a missing
// directory holds none), sorted.  (Plain POSIX directory reads: the standard
// library's directory iterator would bring a shared_ptr of RTTI-checked code
// next to the -fno-rtti emulator in the sanitizer build.)
std::vector<std::string> inputs() {
    std::vector<std::string> out;
    for (const char *dir : {ACL_FUZZ_CORPUS, ACL_FUZZ_REGRESSIONS}) {
        DIR *d = opendir(dir);
        if (d == nullptr) continue;
        while (const dirent *e = readdir(d)) {
            const std::string path = std::string(dir) + "/" + e->d_name;
            struct stat st {};
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(path);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint8_t> read(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CorpusReplay : public LedgerTest {};

TEST_F(CorpusReplay, EveryInputRunsCleanAndLeavesNothingBehind) {
    const auto files = inputs();
    ASSERT_FALSE(files.empty()) << "no inputs under " << ACL_FUZZ_CORPUS;
    for (const auto &f : files) {
        SCOPED_TRACE(f);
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
