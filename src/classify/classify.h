// Small pieces that the classification functions share with each other and
// with the request senders.
#pragma once

#include <cstdint>

#include "acl_tcam.h"

namespace acl::classify {

// The platform's error codes travel unchanged in a status word.
constexpr acl_tcam_status platform_status(int code) { return static_cast<acl_tcam_status>(code); }

// MTS node address of the linecard in a (zero-based) slot.
constexpr uint32_t node_of_slot(uint32_t slot) { return (((slot + 1) & 0xffu) << 8) | 2u; }
// Slot named by a node address; a node whose slot byte is 0 names slot 0xff.
constexpr uint8_t slot_of_node(uint32_t node_addr) {
    return static_cast<uint8_t>((((node_addr >> 8) & 0xffu) - 1) & 0xffu);
}
static_assert(node_of_slot(0) == 0x102 && node_of_slot(4) == 0x502 && node_of_slot(0xff) == 0x002);
static_assert(slot_of_node(0x302) == 2 && slot_of_node(0x0002) == 0xff && slot_of_node(0x102) == 0);

// Interface type code, read as 0 when the query fails (for callers that
// only need to know whether it is type 1).
inline uint8_t interface_type_or_zero(uint32_t if_index) {
    uint8_t type = 0;
    (void)if_index_get_type(if_index, &type);
    return type;
}

}  // namespace acl::classify
