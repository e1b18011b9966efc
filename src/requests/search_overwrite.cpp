// Search and overwrite: entries for the linecard to search for and entries to
// overwrite them with, one payload behind the 46-byte header (search entries
// first), sent in segments to the FCoE interface's linecard.
#include <array>
#include <cstdio>

#include "acl_tcam.h"
#include "requests/entry_requests.h"
#include "requests/headers.h"
#include "requests/payload.h"
#include "requests/segments.h"
#include "transport/request.h"

namespace {

using acl::request::Family;
using namespace acl::requests;

// The header size here and the size of the hdr array below come from the same layout constant, so
// they change together.
constexpr Family kSearchOverwrite{"acl_tcam_send_search_and_overwrite_entry",
                                  ACL_TCAM_OPC_SEARCH_OVERWRITE, ACL_TCAM_SAP,
                                  kSearchOverwriteHdr.size};

// A null queue counts as 0, so the header counts can be filled in without testing either list
// first.
uint32_t count_of(const gen_queue *q) { return q != nullptr ? q->count : 0; }

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_send_search_and_overwrite_entry(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t vsan, uint32_t flags, gen_queue *search_entries, gen_queue *overwrite_entries,
    uint32_t seq_num, uint32_t aux_word, mts_msg_ref *msg_ref) {
    // Captures the arguments by reference, which works because resolve_then is called in this same
    // function while they are alive.
    const auto send = [&](const mts_addr &dst, uint32_t resolved) {
        const SearchOverwriteHeader &layout = kSearchOverwriteHdr;
        std::array<std::byte, kSearchOverwriteHdr.size> hdr{};

        // The overwrite entries begin where the search entries end.
        uint32_t overwrite_offset = 0;
        // Measured before the payload is built, because the offset is just the size of the search
        // entries. If they take 100 bytes and the overwrite entries 60, the offset is 100 and the
        // payload 160.
        if (const acl_tcam_status st = sum_entry_sizes(search_entries, overwrite_offset);
            st != ACL_TCAM_OK) {
            return st;
        }
        const uint32_t num_search = count_of(search_entries);
        const uint32_t num_overwrite = count_of(overwrite_entries);
        put(hdr, layout.aux_word, aux_word);
        put(hdr, layout.num_search_entries, num_search);
        put(hdr, layout.num_overwrite_entries, num_overwrite);
        put(hdr, layout.overwrite_offset, overwrite_offset);

        OwnedPayload payload;
        // The argument order must agree with overwrite_offset: swapping the two lists would leave
        // the offset pointing into the wrong entries.
        if (const acl_tcam_status st = payload.assemble(search_entries, overwrite_entries);
            st != ACL_TCAM_OK) {
            return st;
        }

        put(hdr, layout.seq_num, seq_num);
        put(hdr, layout.tcam_instance, tcam_instance);
        put(hdr, layout.region_id, region_id);
        put(hdr, layout.flags, flags);
        put(hdr, layout.vsan, vsan);

        std::printf("TCAM Instance : %d\n", as_int(tcam_instance));
        std::printf("region_id     : %d\n", as_int(get(hdr, layout.region_id)));
        std::printf("ifIndex       : %x\n", resolved);
        std::printf("Num Overwrite Entries : %d\n", as_int(num_overwrite));
        std::printf("Num Search Entries : %d\n", as_int(num_search));
        std::printf("Overwrite Offset   : %d\n", as_int(overwrite_offset));
        std::printf("Flags         : %x\n", flags);
        std::printf("Sequence Num  : %d\n", as_int(seq_num));
        std::printf("Header Size   : %d\n", as_int(static_cast<uint32_t>(layout.size)));
        // The search part, then the overwrite part, of the combined payload.
        std::printf("Payload 1 Size: %d\n", as_int(overwrite_offset));
        // With the sizes above this prints 160 - 100 = 60. The subtraction relies on the payload
        // starting with the very entries that were measured for the offset.
        std::printf("Payload 2 Size: %d\n", as_int(payload.size() - overwrite_offset));

        // The field is written once, already converted; the ifIndex line above prints the resolved
        // value directly.
        put(hdr, layout.if_index, hton_if_index(resolved));
        // Covers the header and both parts, so 46 + 160 gives 206, and the figure stays the same
        // in each segment.
        put(hdr, layout.total_size, static_cast<uint32_t>(layout.size) + payload.size());

        // One request although it may be split: the segmented word stays 0.
        mts_send_opts opts{};
        opts.mode = kSendMode;
        const SegmentedRequest req{handle,           &dst,  kSearchOverwrite.opcode,
                                   hdr,              layout.segment_num,
                                   layout.final_seg, payload.bytes(),
                                   &opts,            msg_ref};
        // No hook, so no lines are printed per segment. The request has no console batch either,
        // since its lines went straight to printf.
        return send_segments(req, nullptr, nullptr);
    };
    // Passes acl_tcam_get_fcoe_addr as the address lookup, where the program requests use the
    // resolve_then form without one.
    return resolve_then(kSearchOverwrite, acl_tcam_get_fcoe_addr, if_index, flags, send);
}

}  // extern "C"
