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

// Hex helpers for whole-message comparisons.
inline swplat::Bytes hex(const std::string &text) {
    swplat::Bytes out;
    int nibble = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(static_cast<uint8_t>(nibble * 16 + v));
            nibble = -1;
        }
    }
    return out;
}

inline swplat::Bytes be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

inline swplat::Bytes cat(std::initializer_list<swplat::Bytes> parts) {
    swplat::Bytes out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
