// Test fixtures.  LedgerTest checks at the end of every test that the heap
// blocks the library allocated during it were all freed, none twice, and that
// every message reference the service handed out was dropped exactly once.
// PlatformTest adds a fresh software platform that records every send, and
// an MTS handle.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "acl_tcam.h"
#include "bytes.h"
#include "acl_tcam/swplat.h"

class LedgerTest : public ::testing::Test {
protected:
    void SetUp() override {
        swplat::ref_ledger_begin();
        swplat::heap_ledger_begin();
    }
    void TearDown() override {
        const swplat::RefLedger refs = swplat::ref_ledger();
        EXPECT_EQ(refs.outstanding, 0u) << "message references left undropped";
        EXPECT_EQ(refs.bad_drops, 0u) << "references dropped twice or never handed out";
        const swplat::HeapLedger heap = swplat::heap_ledger();
        EXPECT_EQ(heap.outstanding, 0u) << "heap blocks left allocated";
        EXPECT_EQ(heap.double_frees, 0u) << "heap blocks freed twice";
    }
};

// Plain TEST()s of every suite that includes this header keep the ledger too.
#undef TEST
#define TEST(test_suite_name, test_name)                 \
    GTEST_TEST_(test_suite_name, test_name, LedgerTest, \
                ::testing::internal::GetTypeId<LedgerTest>())

class PlatformTest : public LedgerTest {
protected:
    void SetUp() override {
        swplat::reset();
        swplat::record_sent(SIZE_MAX);
        LedgerTest::SetUp();
        handle_ = swplat::open_handle();
    }
    void TearDown() override {
        swplat::close_handle(handle_);
        swplat::record_sent(0);
        LedgerTest::TearDown();
    }

    // The whole message as the service saw it: payload bytes.
    static swplat::SentMessage msg(size_t i) {
        std::optional<swplat::SentMessage> m = swplat::sent_at(i);
        if (!m) {
            ADD_FAILURE() << "send " << i << " was not recorded (" << swplat::sent_count()
                          << " were)";
            return {};
        }
        return std::move(*m);
    }
    static size_t sent_count() { return swplat::sent_count(); }

    mts_handle handle_ = nullptr;
};
