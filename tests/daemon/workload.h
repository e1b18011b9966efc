// The churn workload that the load test's client processes run and whose
// end state the test checks: request k (from 0) programs the pair of
// zoning entries of k when k is even, and deletes the first of the previous
// pair when k is odd.  After n requests (n even) the region holds the
// second entry of every pair, in order.
#pragma once

#include <cstdint>

#include "client_support.h"

namespace daemon_test {

inline constexpr uint32_t kFcIf = 0x01000000;   // slot 0 of the sample chassis
inline constexpr uint32_t kKestrinIf = 0x01010000;  // slot 1
inline constexpr uint32_t kVsan = 100;

// Entry `which` (0 or 1) of pair k in region r.
inline void churn_entry(CodecQueue &q, uint8_t r, uint32_t k, int which) {
    q.zone(kVsan, (uint32_t{r} << 16) | k, 0x0b0000u | (k & 0xffffu), which == 0 ? 1 : 2);
}

// Runs requests [0, n) of the workload on region r; 0 when every request
// returned 0, else the first other status.
inline acl_tcam_status churn(mts_handle h, uint8_t r, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
        CodecQueue q;
        acl_tcam_status st;
        if (k % 2 == 0) {
            churn_entry(q, r, k, 0);
            churn_entry(q, r, k, 1);
            st = acl_tcam_program_entries(h, 0, r, kFcIf, kVsan, 0, q.get());
        } else {
            churn_entry(q, r, k - 1, 0);
            st = acl_tcam_delete_entries(h, 0, r, kFcIf, kVsan, 0, q.get());
        }
        if (st != 0) return st;
    }
    return 0;
}

}  // namespace daemon_test
