// End-to-end demo on the software platform: a linecard in slot 0 (node 0x102)
// answers the ACL TCAM initialisation request, and the program initialises
// TCAM instance 0 on it, synchronously, then once more with a linecard that
// refuses, and prints each reply's status.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "acl_tcam.h"
#include "swplat/swplat.h"

namespace {

constexpr uint32_t kNode = 0x102;  // slot 0

// The linecard's service: status word, a word not read, the sequence number.
swplat::Responder linecard(uint32_t status) {
    return [status](uint32_t opcode, std::span<const uint8_t> request) {
        std::printf("linecard: opcode %u, %zu bytes, instance %u, %u records\n", opcode,
                    request.size(), request.size() > 4 ? request[4] : 0u,
                    request.size() > 5 ? request[5] : 0u);
        swplat::Bytes reply = {static_cast<uint8_t>(status >> 24), static_cast<uint8_t>(status >> 16),
                               static_cast<uint8_t>(status >> 8), static_cast<uint8_t>(status),
                               0, 0, 0, 0, 0, 0, 0, 0};
        return std::optional<swplat::Reply>(reply);
    };
}

}  // namespace

int main() {
    mts_handle handle = swplat::open_handle();

    // Instance 0 with two 73-byte records.
    std::vector<uint8_t> payload(6 + 2 * 73, 0);
    payload[4] = 0;
    payload[5] = 2;
    for (size_t i = 6; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);

    swplat::set_responder(kNode, ACL_TCAM_SAP, linecard(0));
    acl_tcam_status st = acl_tcam_init_tcam(handle, kNode, payload.data());
    std::printf("init TCAM instance 0 on node 0x%x: status 0x%x\n", kNode, st);
    const int ok_first = st == ACL_TCAM_OK;

    swplat::set_responder(kNode, ACL_TCAM_SAP, linecard(5));
    st = acl_tcam_init_tcam(handle, kNode, payload.data());
    std::printf("init TCAM instance 0 on node 0x%x (linecard refuses): status 0x%x\n", kNode, st);
    const int ok_second = st == 5;

    payload[4] = 2;
    st = acl_tcam_init_tcam(handle, kNode, payload.data());
    std::printf("init TCAM instance 2: status 0x%x\n", st);
    const int ok_third = st == ACL_TCAM_ERR_BAD_INSTANCE;

    std::printf("references outstanding: %zu\n", swplat::outstanding_refs());
    swplat::close_handle(handle);
    return ok_first && ok_second && ok_third && swplat::outstanding_refs() == 0 ? 0 : 1;
}
