// What the fuzz targets share: a reply of the software platform built from
// the input, and the checks that every input ends with.  A broken rule ends
// the program (a crash for the fuzzer, a failure for the corpus replay).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "acl_tcam.h"
#include "swplat/swplat.h"

namespace acl_fuzz {

[[noreturn]] inline void broken(const char *rule) {
    std::fprintf(stderr, "fuzz target: %s\n", rule);
    std::abort();
}

inline void require(bool ok, const char *rule) {
    if (!ok) broken(rule);
}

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
