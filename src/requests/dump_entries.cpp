// Entry dump and location query: flat requests to the ACL TCAM service at the
// fixed diagnostics node.  The selector values mean nothing to the library;
// they are carried unchanged (bytes as their low 8 bits).
#include <array>

#include "acl_tcam.h"
#include "requests/flat_requests.h"
#include "requests/headers.h"
#include "transport/request.h"

namespace {

using acl::request::Family;
using namespace acl::requests;

constexpr Family kDump{"acl_tcam_send_dump_entries", ACL_TCAM_OPC_DUMP_ENTRIES, ACL_TCAM_SAP,
                       kDumpHdr.size};
constexpr Family kSloc{"acl_tcam_send_get_sloc", ACL_TCAM_OPC_GET_SLOC, ACL_TCAM_SAP,
                       kSlocHdr.size};

// Both requests go to this one address, so neither sender takes an interface or flags, and there
// is no resolution step that could fail.
constexpr mts_addr kDest{kDiagnosticsNode, ACL_TCAM_SAP};

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_send_dump_entries(mts_handle handle, uint32_t dump_byte1,
                                                        uint32_t dump_byte2, uint32_t dump_byte3,
                                                        uint32_t dump_arg1, uint32_t dump_arg2,
                                                        uint32_t seq_num, mts_msg_ref *msg_ref) {
    const DumpHeader &layout = kDumpHdr;
    // The array is exactly the header and starts zeroed, so bytes that no put covers go out as 0.
    std::array<std::byte, kDumpHdr.size> req{};
    put(req, layout.seq_num, seq_num);
    // Only the low 8 bits survive: 0x1ff is sent as 0xff, without an error.
    put(req, layout.dump_byte1, dump_byte1);
    put(req, layout.dump_byte2, dump_byte2);
    put(req, layout.dump_byte3, dump_byte3);
    put(req, layout.dump_arg1, dump_arg1);
    put(req, layout.dump_arg2, dump_arg2);
    return send_flat(handle, kDest, kDump.opcode, req, msg_ref, Opts::none);
}

// dump_word and dump_data must not be null, as both are written unchecked. They are set before the
// status is decoded, so they can hold values even when this returns a failure.
ACL_TCAM_API acl_tcam_status acl_tcam_parse_dump_entries(mts_msg_ref *reply, uint32_t *dump_word,
                                                         uint8_t **dump_data, uint32_t *seq_num,
                                                         uint32_t *status) {
    // A reply too short to reach the dumped data is not one the service sends.
    std::span<const std::byte> payload;
    // Requires the reply to reach the offset where the data begins. On failure none of the outputs
    // has been touched.
    if (!acl::request::reply_payload(reply, kDumpReply.data, payload)) {
        return ACL_TCAM_ERR_NO_PAYLOAD;
    }
    *dump_word = get(payload, kDumpReply.dump_word);
    // The data stays the reply's: valid until the reply is dropped.
    *dump_data = static_cast<uint8_t *>(mts_payload_get(reply)) + kDumpReply.data;
    return acl::request::decode_status_seq(reply, seq_num, status);
}

// Finds the number of records by walking them, since each one gives its own size. Both outputs are
// written only after the whole walk succeeds, so a failure leaves them unchanged.
ACL_TCAM_API acl_tcam_status acl_tcam_dump_data_size(mts_msg_ref *reply, uint32_t *num_entries,
                                                     uint32_t *data_len) {
    if (num_entries == nullptr || data_len == nullptr) return ACL_TCAM_ERR_INVALID_ARG;
    std::span<const std::byte> payload;
    if (!acl::request::reply_payload(reply, kDumpReply.data, payload)) {
        return ACL_TCAM_ERR_NO_PAYLOAD;
    }
    // May be empty. The loop is then skipped, and the result is 0 entries, length 0 and
    // ACL_TCAM_OK.
    const std::span<const std::byte> data = payload.subspan(kDumpReply.data);
    uint32_t count = 0;
    // With 100 bytes holding records of 40 and 60, at goes 0, 40, 100 and count ends at 2. The
    // walk relies on acl_tcam_entry_size reporting a size that is not zero and fits in the bytes
    // left; otherwise at would stall or pass the end.
    for (size_t at = 0; at < data.size();) {
        uint32_t size = 0;
        // A record cut short, or a size word that cannot be one.
        if (acl_tcam_entry_size(data.data() + at, data.size() - at, &size) != ACL_TCAM_OK) {
            return ACL_TCAM_ERR_NO_PAYLOAD;
        }
        at += size;
        ++count;
    }
    *num_entries = count;
    *data_len = static_cast<uint32_t>(data.size());
    return ACL_TCAM_OK;
}

ACL_TCAM_API acl_tcam_status acl_tcam_dump_entries(mts_handle handle, uint32_t dump_byte1,
                                                   uint32_t dump_byte2, uint32_t dump_byte3,
                                                   uint32_t dump_arg1, uint32_t dump_arg2) {
    return acl::request::sync_call(
        handle,
        [&](mts_msg_ref *req) {
            return acl_tcam_send_dump_entries(handle, dump_byte1, dump_byte2, dump_byte3,
                                              dump_arg1, dump_arg2, 0, req);
        },
        [](mts_msg_ref *reply, uint32_t *status) {
            // Only whether the dump succeeded is reported.
            uint32_t dump_word = 0, seq = 0;
            // Dropped on purpose: the pointer leads into the reply and must not outlive it.
            uint8_t *dump_data = nullptr;
            return acl_tcam_parse_dump_entries(reply, &dump_word, &dump_data, &seq, status);
        });
}

// Built like the dump request but with its own header layout and opcode. The caller's sequence
// number is sent as given.
ACL_TCAM_API acl_tcam_status acl_tcam_send_get_sloc(mts_handle handle, uint32_t sloc_byte1,
                                                    uint32_t sloc_byte2, uint32_t sloc_arg1,
                                                    uint32_t sloc_arg2, uint32_t seq_num,
                                                    mts_msg_ref *msg_ref) {
    const SlocHeader &layout = kSlocHdr;
    std::array<std::byte, kSlocHdr.size> req{};
    put(req, layout.seq_num, seq_num);
    put(req, layout.sloc_byte1, sloc_byte1);
    put(req, layout.sloc_byte2, sloc_byte2);
    put(req, layout.sloc_arg1, sloc_arg1);
    put(req, layout.sloc_arg2, sloc_arg2);
    return send_flat(handle, kDest, kSloc.opcode, req, msg_ref, Opts::none);
}

}  // extern "C"
