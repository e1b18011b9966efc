// What the fuzz targets share: a reply of the software platform built from
// the input, and the checks that every input ends with.  A broken rule ends
// the program (a crash for the fuzzer, a failure for the corpus replay).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "acl_tcam.h"
#include "acl_tcam/swplat.h"

namespace acl_fuzz {

[[noreturn]] inline void broken(const char *rule) {
    std::fprintf(stderr, "fuzz target: %s\n", rule);
    std::abort();
}

inline void require(bool ok, const char *rule) {
    if (!ok) broken(rule);
}

// Every opcode of the library's requests; fuzz inputs pick one by index.
inline constexpr uint32_t kOpcodes[] = {
    ACL_TCAM_OPC_FLIP_IVR_TRAP,        ACL_TCAM_OPC_INIT_TCAM,
    ACL_TCAM_OPC_PROGRAM_ENTRIES,      ACL_TCAM_OPC_DELETE_ENTRIES,
    ACL_TCAM_OPC_SEARCH_OVERWRITE,     ACL_TCAM_OPC_DUMP_ENTRIES,
    ACL_TCAM_OPC_PRINT_SHADOW_TCAM,    ACL_TCAM_OPC_FLIP_SHARED_ADJ,
    ACL_TCAM_OPC_UPDATE_MATCHING,      ACL_TCAM_OPC_PROGRAM_AT_LOCATION,
    ACL_TCAM_OPC_UPDATE_MATCH_PROGRAM, ACL_TCAM_OPC_FLIP_VSAN_MASK,
    ACL_TCAM_OPC_MOVE_MATCHING,        ACL_TCAM_OPC_UPDATE_ADJ,
    ACL_TCAM_OPC_UPDATE_ADJ_DROPS,     ACL_TCAM_OPC_TCAM_USAGE,
    ACL_TCAM_OPC_DOWNLOAD_TABLES,      ACL_TCAM_OPC_FCOE_INTF,
    ACL_TCAM_OPC_INTEROP4_LOCAL_ROUTE, ACL_TCAM_OPC_GET_SLOC,
    ACL_TCAM_OPC_FCOE_INTF_FWD_BASE,   ACL_TCAM_OPC_REDIRECT_DROPS,
};
constexpr size_t kOpcodeCount = sizeof kOpcodes / sizeof kOpcodes[0];

// The opcode an input byte names: one of the library's, or (past them) the
// byte itself, an opcode of no request.
inline uint32_t opcode_of(uint8_t b) { return b < kOpcodeCount ? kOpcodes[b] : b; }

inline mts_handle handle() {
    static mts_handle h = swplat::open_handle();
    return h;
}

// A fresh platform and a received reply that carries the input as its
// payload (an empty input: a reply without payload).  The request reference
// is dropped here; the reply belongs to the caller.
inline mts_msg_ref receive(const uint8_t *data, size_t size) {
    swplat::reset();
    swplat::Reply reply;
    if (size > 0) reply = swplat::Bytes(data, data + size);
    swplat::script_reply(reply);
    mts_addr dst{0x102, 906};
    mts_msg_ref req{}, rep{};
    require(mts_send(handle(), &dst, 1, nullptr, 0, &req, 0, nullptr) == 0, "send refused");
    mts_recv_opts opts{};
    opts.mode = 1;
    opts.rr_token = mts_rr_token_get(&req);
    require(mts_recv(handle(), &rep, &opts) == 0, "no reply");
    mts_drop(handle(), &req);
    return rep;
}

// Drops the reply; every reference the service handed out is then gone, none
// dropped twice.
inline void release(mts_msg_ref *reply) {
    mts_drop(handle(), reply);
    require(swplat::outstanding_refs() == 0, "message reference left undropped");
    require(swplat::bad_drops() == 0, "message reference dropped twice");
}

}  // namespace acl_fuzz
