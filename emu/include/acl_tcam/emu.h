// Linecard ACL TCAM service emulator, on top of the software platform.
//
// A `Service` answers every request the client library sends, at every node
// and SAP it sends to: SAPs 906, 940, 1472 and 1473 of the linecard nodes it
// is given, the same SAPs of the group nodes 0xff000001, 0xff000008,
// 0xff000009 and 0xff000011, SAPs 906, 940 and 0 of node 0xfe000000 and SAP
// 22 of node 0xfe000001.  It decodes each request from its bytes alone and
// answers in the reply layouts the library decodes.  Nothing here is shared
// with the library; tests and the demo link it next to the library and swplat.
//
// State is kept per linecard node, TCAM instance (0 or 1) and region (0-255):
// an ordered table of entry records with a capacity.  The SAPs of one node
// share it.  A request to a group node is applied to every linecard node of
// the service, in the order they were added; the reply is the first failing
// member's, else the first member's.
//
// What each request does to the table (records are compared byte for byte):
//   700 init          resets the instance: every region of it becomes empty
//                     (capacities and entry kinds stay).  The payload must be
//                     6 + 73 * N bytes and name instance 0 or 1.
//   701 program       appends the records in order.  Flags bit 0x00400000
//                     selects the 42-byte gen-6 header, else 38 bytes.
//   710 at location   inserts the records before index `location` counted from
//                     the first record when top2bottom is non-zero, else from
//                     the end (location 0 = after the last record).
//   703 delete        removes every record equal to one of the request's
//                     records; each must match at least one.  Flags bit
//                     0x00400000 selects the 30-byte gen-6 header.  Flags bit 4
//                     leaves num_entries 0; the records are then counted from
//                     the payload.  The 44-byte at-location form (num_entries
//                     1, VSAN 4097, region byte 0, the location part repeating
//                     seq_num, if_index and flags) removes the record at index
//                     `location` of instance `direction`, region `aux_byte`; a
//                     record carried with it must equal the one there.
//   709 update match  records go in pairs (match, replacement): every record
//                     equal to a match is replaced in place.  reply_word0 is
//                     the number replaced, the type-1 TLV the region's size.
//   715 move match    every record of the source region equal to one of the
//                     request's is removed there and appended to the
//                     destination region; reply_word0 is the number moved.
//   713 upd+program   removes the records equal to the delete-match list, then
//                     appends the program list; reply_word0 is the number
//                     removed.
//   704 search+over   search and overwrite lists pair by position: every
//                     record equal to search[i] is replaced by overwrite[i];
//                     reply_word0 is the number replaced.  Answered in the
//                     layout of the match-based replies.
// Every table request is all or nothing: a record that matches nothing, a
// table that would overflow, a malformed record or header changes nothing.
// Records are checked against the field catalogue of the region's entry kind
// (set_entry_kind, default 0): entry_size must be what the mask says.
//
// Segmented requests (701, 713, 704) are reassembled per sender handle,
// node, opcode and sequence number.  Segment numbers must run 1, 2, 3 ...;
// every segment repeats the first segment's header (its length, flags and
// total_size included) but for the segment number and final flag; the final
// segment must bring the entry bytes to total_size minus the header.  A gap,
// a duplicate, a header or a size mismatch is answered with kBadSegment and
// drops the partial request.  Segments before the final one get no reply.  A
// new first segment replaces a partial request kept under the same key (one
// that failed or was refused half way: it changes nothing); init of a node
// and clear_faults drop its partial requests.  A high-priority program
// (total_size 0, one segment) is taken whole.
//
// Diagnostics at node 0xfe000000, SAP 906 (selectors as this service reads
// them):
//   706 dump          dump_byte1 = slot, dump_byte2 = instance, dump_byte3 =
//                     region, dump_arg1 = first index, dump_arg2 = most
//                     records (0 = all).  The reply carries at offset 28 the
//                     number of records returned, at 32 the region's size, and
//                     from 36 the records back to back.
//   1341 sloc         sloc_byte1 = instance, sloc_byte2 = region, sloc_arg1 =
//                     slot.  Reply: status, 0, seq, region size, capacity.
//   707 shadow print  vemra_instance = slot (at a linecard node the node
//                     itself is used), print_all non-zero = every non-empty
//                     region of the instance, else region `value` (shown
//                     empty, with the default kind and capacity, when nothing
//                     has named it; "no entries" when no region is shown).
//                     The text lists each record field by field.
// The other messages are kept as state (see the accessors below).
//
// Replies: status, 0, seq (12 bytes) unless said otherwise; program replies
// add a zero word (16 bytes); match-based, adjacency-update and
// search-and-overwrite replies are reply_word0, status, 0, seq.  An opcode
// sent where it is not served is answered kUnknownOpcode in its own reply
// layout.
//
// Cost: a request of k records costs O(k) whatever the region's size T for
// appends, deletes and matches, and O(k + log T) more where it names an
// index (records are found by a hash of their bytes, kept in order in blocks
// of 256 with a tree of their counts, and stored once, in the buffer they
// arrived in).
//
// Threads: every member function, and the requests the platform hands over
// from any thread, may be called from several threads at once; one lock
// serialises them (an injected delay is waited out before the lock is
// taken, so a late linecard keeps only its own callers waiting).  Accessors
// return copies.  One Service per process at a time; swplat::reset()
// detaches it (add its nodes again after a reset) and must not race with
// requests.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "acl_tcam/swplat.h"

namespace emu {

// The service's own status words (the library passes them through).
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kTableFull = 0x4c430001;      // the region has no room
inline constexpr uint32_t kBadSegment = 0x4c430002;     // gap, duplicate or size mismatch
inline constexpr uint32_t kMalformed = 0x4c430003;      // header or record does not parse
inline constexpr uint32_t kUnknownOpcode = 0x4c430004;  // not a request of this SAP
inline constexpr uint32_t kBadInstance = 0x4c430005;    // TCAM instance other than 0 or 1
inline constexpr uint32_t kNotFound = 0x4c430006;       // a record to match is not there
inline constexpr uint32_t kBadLocation = 0x4c430007;    // location beyond the table

// "ok", "table full", ... for the words above; nullptr for any other.
const char *status_name(uint32_t status);

inline constexpr size_t kDefaultCapacity = 4096;
// The most records a region holds: set_capacity takes a larger capacity as
// this one.
inline constexpr size_t kMostCapacity = size_t{1} << 22;
// The nodes the service answers at besides the linecards given to it: the
// fixed node (SAPs 906, 940 and 0), the download node (SAP 22) and the group
// nodes (the linecard SAPs; a request there goes to every linecard).
inline constexpr uint32_t kFixedNode = 0xfe000000;
inline constexpr uint32_t kDownloadNode = 0xfe000001;
inline constexpr uint32_t kGroupNodes[] = {0xff000001, 0xff000008, 0xff000009, 0xff000011};

// One record of a region's table, as the request carried it.
struct Record {
    swplat::Bytes bytes;
    bool gen6 = false;  // came with a gen-6 request (20-byte record header)
};

// One request the service took, with the status it answered (or would have
// answered, when the reply was withheld).
struct Handled {
    uint32_t node = 0;
    uint32_t sap = 0;
    uint32_t opcode = 0;
    uint32_t status = 0;
    bool replied = false;
};

// Kept state of the messages that do not touch an entry table.  Interface
// indexes are kept as they travel (after the platform's hton_if_index).
struct Flip {
    uint8_t byte1 = 0, byte2 = 0, byte3 = 0;
    uint32_t flags = 0;
};
struct ShareFlip {
    uint32_t value = 0, flags = 0;
};
struct Adjacency {
    uint8_t instance = 0, region = 0;
    uint32_t if_index = 0, flags = 0;
    uint32_t arg1 = 0, arg2 = 0, arg3 = 0, rec1 = 0, rec2 = 0;
    uint8_t byte = 0;
    std::vector<uint32_t> if_indexes;
};
struct AdjDrops {
    uint32_t one_vsan_only = 0;
    uint32_t flags = 0;
    std::vector<uint16_t> vsans;  // the one VSAN, or the bitmap's VSANs ascending
};
struct Redirect {
    uint32_t arg1 = 0, arg2 = 0, if_index = 0;
};
struct FibNotice {
    uint32_t instance = 0, program = 0, flags = 0;
};
struct Download {
    uint32_t arg1 = 0, arg2 = 0;
};
struct Usage {
    uint8_t slot = 0;
    uint32_t value = 0;
};

// Faults of one node, applied to every SAP of it.
struct Faults {
    std::optional<int> refuse;  // refuse every send with this error number
    size_t refuse_count = 0;    // ... this many sends (0 = all of them)
    bool silent = false;        // take no request and never reply
    std::chrono::milliseconds delay{0};  // answer after this long
    size_t nth = 0;             // answer the nth request from now (a segmented
                                // request counts once, answered at its final
                                // segment) ...
    uint32_t nth_status = 0;    // ... with this status, changing nothing
};

// One region that holds records or has settings of its own.
struct RegionInfo {
    uint32_t node = 0;
    uint8_t instance = 0, region = 0;
    size_t count = 0, capacity = 0;
    int kind = 0;
};

class Service {
public:
    // Registers the fixed nodes and the group nodes, and becomes the
    // platform's send gate.
    Service();
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    // A linecard node (((slot + 1) & 0xff) << 8 | 2 for a slot).
    void add_linecard(uint32_t node);
    static constexpr uint32_t node_of_slot(uint8_t slot) {
        return ((uint32_t{slot} + 1u) & 0xffu) << 8 | 2u;
    }

    std::vector<uint32_t> linecards() const;

    // The records of one region in order (empty for an unknown one), from
    // index `first` on and at most `most` of them (0 = all), and how many
    // there are.
    std::vector<Record> entries(uint32_t node, uint8_t instance, uint8_t region, size_t first = 0,
                                size_t most = 0) const;
    size_t count(uint32_t node, uint8_t instance, uint8_t region) const;
    // Every region with records, a capacity or an entry kind of its own, by
    // node, instance and region.
    std::vector<RegionInfo> regions() const;
    size_t capacity(uint32_t node, uint8_t instance, uint8_t region) const;
    void set_capacity(uint32_t node, uint8_t instance, uint8_t region, size_t capacity);
    // Entry kind (0 or 1) whose catalogue checks and prints the region's records.
    void set_entry_kind(uint32_t node, uint8_t instance, uint8_t region, int kind);
    // The entry kind the service reads a request's records with: the
    // region's kind at a linecard node of the service (0 unless set), at a
    // group node the kind every member agrees on; no value for any other
    // node, for members that disagree, or an instance or region out of range.
    std::optional<int32_t> entry_kind(uint32_t node, uint32_t instance, uint32_t region) const;
    // entry_kind as a function, for a message decoder's region lookup.  It
    // keeps the service's state alive and reads it as it is at each call.
    std::function<std::optional<int32_t>(uint32_t node, uint32_t instance, uint32_t region)>
    region_kind_lookup() const;
    size_t inits(uint32_t node, uint8_t instance) const;

    // Faults (see Faults).  shrink: set_capacity.
    void refuse_sends(uint32_t node, int err, size_t count = 0);
    void never_reply(uint32_t node, bool on = true);
    void answer_late(uint32_t node, std::chrono::milliseconds delay);
    void fail_nth(uint32_t node, size_t nth, uint32_t status);
    // Clears the node's faults and drops its partial requests.
    void clear_faults(uint32_t node);
    Faults faults(uint32_t node) const;

    // A linecard reload: every region of the node empties (capacities and
    // entry kinds stay) and its partial requests are dropped.
    void reload(uint32_t node);
    // Forgets everything but the linecards: records, capacities, entry
    // kinds, init counts, faults, partial requests, handled requests and the
    // kept state.
    void clear();
    // Segmented requests waiting for more segments.
    size_t partial_requests() const;

    // Every request taken, in order; how many, and one of them.
    std::vector<Handled> handled() const;
    size_t handled_count() const;
    std::optional<Handled> handled_at(size_t index) const;

    // Kept state.
    std::optional<Flip> vsan_mask(uint32_t node) const;
    std::optional<Flip> ivr_trap(uint32_t node) const;
    std::optional<ShareFlip> share_adj(uint32_t node) const;
    std::vector<Adjacency> adjacencies(uint32_t node) const;
    // Adjacency drops by interface index as carried.
    std::map<uint32_t, AdjDrops> adj_drops() const;
    std::vector<Redirect> redirects() const;
    // FCoE interface records (12 bytes each) per node, in arrival order.
    std::vector<swplat::Bytes> fcoe_interfaces(uint32_t node) const;
    std::vector<FibNotice> fib_notices() const;
    // Interop-4 local routes: (vsan, domain) -> flags.
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> interop4_routes() const;
    std::vector<Download> downloads() const;
    std::optional<Usage> usage(uint32_t node) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The field catalogue the service checks and prints records with: the slot
// size of field `bit` of entry kind `kind` (0 or 1), and of gen-6 additional
// field `bit`.
uint8_t field_size(int kind, unsigned bit);
uint8_t additional_field_size(unsigned bit);
// The size a record with these masks must have; gen6 adds the 8-byte
// additional mask (and, in kind 0, the additional fields).
uint32_t record_size(int kind, uint64_t mask, bool gen6, uint64_t additional_mask);
// One record as the shadow print shows it, field by field, or why it does
// not parse.
std::string describe_record(int kind, const Record &record);

}  // namespace emu
