// The pieces every request family shares: the description of a sending
// function, the event line, bounded access to a reply's payload and the
// synchronous "send, wait, decode, drop, return" pattern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "acl_tcam.h"

namespace acl::request {

// One sending function of a request family.
struct Family {
    const char *name;     // printed in its "ACL TCAM Event! %s" line
    uint32_t opcode;      // MTS opcode of its messages
    uint32_t sap;         // service access point, where the family fixes it
    uint32_t header_len;  // bytes of its request header (0: no header)
};

// Prints "ACL TCAM Event! <name>" and a newline.
void print_event(const Family &family);

// The payload of a received reply, when it has one of at least min_len bytes;
// every read of the reply goes through the returned span.
bool reply_payload(mts_msg_ref *reply, size_t min_len, std::span<const std::byte> &out);

// The first value word of a TLV that the platform's walk handed out (value,
// its declared length len), when that word lies inside the TLV and inside
// the reply's payload: a platform may hand out a value that runs past the
// reply.
bool tlv_word(std::span<const std::byte> payload, const void *value, uint16_t len,
              uint32_t &word);

// Decodes the common reply prefix: the linecard's status word at offset 0 and
// the echoed sequence number at offset 8, then prints "Seq#   : %d".
// ACL_TCAM_ERR_NO_PAYLOAD (outputs untouched) when the reply is missing or
// too short to hold them.
acl_tcam_status decode_status_seq(mts_msg_ref *reply, uint32_t *seq_num, uint32_t *status);

// The synchronous pattern.  send(mts_msg_ref *req) sends the request with the
// given reference; decode(mts_msg_ref *reply, uint32_t *status) reads the
// reply.  A send failure outranks a receive failure, which outranks a decode
// failure, which outranks the linecard's status.  The request reference is
// released by the receive, the reply here, each exactly once.
template <class Send, class Decode>
acl_tcam_status sync_call(mts_handle handle, Send &&send, Decode &&decode) {
    mts_msg_ref req{};
    if (const acl_tcam_status st = send(&req); st != ACL_TCAM_OK) return st;
    mts_msg_ref reply{};
    if (const acl_tcam_status st = acl_tcam_mts_recv(handle, &req, &reply); st != ACL_TCAM_OK) {
        return st;
    }
    uint32_t status = 0;
    const acl_tcam_status st = decode(&reply, &status);
    mts_drop(handle, &reply);
    return st != ACL_TCAM_OK ? st : status;
}

}  // namespace acl::request
