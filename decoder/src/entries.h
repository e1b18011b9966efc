// The entry reader: entry records back to back, each described field by
// field through the field catalogue of its kind (and, in gen-6 records, the
// catalogue of the additional fields).
#pragma once

#include <cstddef>
#include <cstdint>

#include "out.h"
#include "wire.h"

namespace acl::decoder {

// The record's fixed part: size word, field mask and, in gen-6 records, the
// additional mask.
constexpr size_t record_head(bool gen6) { return gen6 ? 20 : 12; }

// Whether every whole record in the bytes has the size its masks give under
// kind 0 and under kind 1 (a record cut short or below the record head ends
// the look: it is judged when printed).
struct Fit {
    bool kind0 = true, kind1 = true;
    size_t records = 0;  // whole records looked at
    bool to_end = false;  // ... and they are all the bytes hold
};
Fit sizes_fit(const Wire &w, bool gen6);

struct EntryRun {
    size_t records = 0;  // whole records
    bool continues = false;
};

// Describes the records in w, numbering them from first.  When may_continue,
// a last record cut by the end of w continues in the next segment.
EntryRun print_entries(Out &out, const Wire &w, int32_t kind, bool gen6, bool may_continue,
                       size_t first, int depth);

}  // namespace acl::decoder
