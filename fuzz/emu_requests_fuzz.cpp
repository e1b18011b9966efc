// Fuzz target for the linecard service emulator's request decoder: the input
// is a run of requests, each sent to the emulator through the software
// platform and answered (or not) as the emulator sees fit.
//
// Input: records of [opcode index][destination][length, 2 bytes][payload];
// the last record takes what is left.  The emulator must read nothing past a
// request (the platform's copy of it has its exact size), answer with a reply
// of its own layouts, keep to its state, and leave nothing behind once it is
// gone.
#include <cstdint>
#include <memory>

#include "acl_tcam/emu.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kLinecard = 0x102;
constexpr uint32_t kNodes[] = {kLinecard, 0x302, 0xff000001u, 0xff000011u, emu::kFixedNode,
                               emu::kDownloadNode, 0x502, 0xff000009u};
constexpr uint32_t kSaps[] = {906, 940, 1472, 1473, 0, 22, 7, 906};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    swplat::reset();
    {
        emu::Service service;
        service.add_linecard(kLinecard);
        service.add_linecard(0x302);
        mts_handle h = acl_fuzz::handle();
        size_t at = 0;
        while (size - at >= 4) {
            const uint32_t opcode = acl_fuzz::opcode_of(data[at]);
            const uint8_t where = data[at + 1];
            size_t len = size_t{data[at + 2]} << 8 | data[at + 3];
            at += 4;
            if (len > size - at) len = size - at;
            // The platform copies the payload, at its exact length.
            mts_addr dst{kNodes[where & 7u], kSaps[(where >> 3) & 7u]};
            mts_msg_ref req{}, rep{};
            const bool await = (where & 0x80u) == 0;
            const int rc = mts_send(h, &dst, opcode, const_cast<uint8_t *>(data + at),
                                    static_cast<uint32_t>(len), await ? &req : nullptr, 0,
                                    nullptr);
            at += len;
            if (rc < 0 || !await) continue;
            mts_recv_opts opts{};
            opts.mode = 1;
            opts.rr_token = mts_rr_token_get(&req);
            const int got = mts_recv(h, &rep, &opts);
            mts_drop(h, &req);
            if (got < 0) continue;
            // Every reply of the service starts with at least a status word.
            acl_fuzz::require(mts_payload_get(&rep) != nullptr && mts_payload_size(&rep) >= 4,
                              "reply without a status word");
            acl_fuzz::release(&rep);
        }
    }
    acl_fuzz::require(swplat::outstanding_refs() == 0, "message reference left undropped");
    acl_fuzz::require(swplat::bad_drops() == 0, "message reference dropped twice");
    return 0;
}
