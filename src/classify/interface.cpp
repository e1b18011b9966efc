// Interface classification: which interfaces a TCAM serves, port channels
// and their kinds, and the physical interfaces behind a logical interface.
// Every call asks the platform again.
#include <algorithm>
#include <array>

#include "acl_tcam.h"
#include "classify/classify.h"
#include "transport/console.h"

namespace {

using acl::classify::platform_status;

constexpr uint8_t kTypePortChannel = 4;
constexpr uint8_t kTypePortChannelAlt = 22;  // a port channel for the port-channel predicate only
constexpr uint8_t kTypeVfc = 30;
constexpr uint8_t kSubtypeXgfc = 1;
constexpr uint8_t kSubtypeSelk = 2;

// Interface types whose interfaces a TCAM serves directly.
constexpr std::array<uint8_t, 7> kTcamTypes = {1, 2, 10, 11, 13, 20, 26};

// Port-channel subtypes accepted by one of the port-channel predicates.
struct Subtypes {
    bool xgfc;
    bool selk;
};

// Both queries must succeed, and the type is checked before the subtype is asked for. A failed
// query gives 0, the same as an interface of another kind, so callers can't tell the two apart.
// With subtype 2 and only xgfc accepted, neither pair matches and the result is 0.
uint32_t is_port_channel_of(uint32_t if_index, Subtypes accepted) {
    uint8_t type = 0;
    if (if_index_get_type(if_index, &type) != 0 || type != kTypePortChannel) return 0;
    uint8_t subtype = 0;
    if (if_index_port_channel_get_subtype(if_index, &subtype) != 0) return 0;
    return (accepted.xgfc && subtype == kSubtypeXgfc) || (accepted.selk && subtype == kSubtypeSelk)
               ? 1
               : 0;
}

// The platform's records hold 16 members or bindings, and so does the map;
// a larger count reported by the platform is clipped to what was copied.
constexpr uint32_t kMapEntries = sizeof(logical_if_map::entries) / sizeof(logical_if_map_entry);
static_assert(kMapEntries == 16);
// copy_into_map walks source and destination with one bound, so both platform arrays must be as
// long as the map's. A header that changes either length stops the build instead of letting the
// loop run past an array.
static_assert(sizeof(pcmap_port_channel::members) / sizeof(pcmap_member) == kMapEntries);
static_assert(sizeof(mpmap_vfc_query::bindings) / sizeof(mpmap_binding) == kMapEntries);

// A template because members and bindings are different record types that share the two field
// names copied here.
template <class Record>
void copy_into_map(logical_if_map *map, const Record *records, uint32_t reported) {
    // A reported count of 20 copies 16 entries, and 0 copies none. Entries from n upwards keep
    // whatever the caller's map held before.
    const uint32_t n = std::min(reported, kMapEntries);
    for (uint32_t i = 0; i < n; ++i) {
        map->entries[i].if_index = records[i].if_index;
        map->entries[i].member_byte = records[i].member_byte;
    }
    // Stores the clipped count, so a reader that walks map_count entries stays within those just
    // copied.
    map->map_count = n;
}

// Which logical interfaces a map function looks behind.
enum class Logical { port_channel_and_vfc, vfc_only };

// The result is more than a status: 1 means the map was filled, 0 means the interface is not one
// this call looks behind or a later lookup failed, and an error code comes back only for a null
// map or a failed type query. Callers recognise a filled map by the value 1.
acl_tcam_status fill_logical_map(uint32_t if_index, uint32_t vfc_arg, logical_if_map *map,
                                 Logical which) {
    if (map == nullptr) {
        acl::console::line("logical_if_map_p is NULL\n");
        return ACL_TCAM_ERR_INVALID_ARG;
    }
    // Done before the first query, so each later return that does not fill the map leaves it with
    // a count of 0.
    map->map_count = 0;
    uint8_t type = 0;
    if (const int rc = if_index_get_type(if_index, &type); rc != 0) {
        acl::console::line("Get type failed for if_index 0x%x Reason %d\n", if_index, rc);
        return platform_status(rc);
    }
    // Under vfc_only a port channel skips this block, fails the vfc test too and ends at the final
    // return of 0.
    if (type == kTypePortChannel && which == Logical::port_channel_and_vfc) {
        uint8_t subtype = 0;
        if (const int rc = if_index_port_channel_get_subtype(if_index, &subtype); rc != 0) {
            acl::console::line("PC get subtype failed for if_index 0x%x Reason 0x%x\n", if_index,
                               static_cast<unsigned>(rc));
            return 0;
        }
        // An xgfc port channel is reported as not logical, with the map left empty;
        // acl_tcam_get_addr resolves that kind through its first member instead.
        if (subtype == kSubtypeXgfc) return 0;
        pcmap_port_channel pc{};
        pc.if_index = if_index;
        if (pcmap_get_port_channel(&pc) != 0) return 0;
        // The result is 1 even when the port channel has no members, so map_count has to be
        // checked before the first entry is used.
        copy_into_map(map, pc.members, pc.num_members);
        return 1;
    }
    if (type == kTypeVfc) {
        mpmap_vfc_query query{};
        query.if_index = if_index;
        query.vfc_arg = vfc_arg;
        // The two public map functions differ here as well: the same vfc is queried with 1 by
        // acl_tcam_is_logical_interface and with 0 by acl_tcam_is_vfc_interface.
        query.query_flag = which == Logical::port_channel_and_vfc ? 1 : 0;
        if (const int rc = mpmap_get_vfc(&query); rc != 0) {
            acl::console::line("MPMAP get vfc failed for if_index 0x%x Reason 0x%x\n", if_index,
                               static_cast<unsigned>(rc));
            return 0;
        }
        copy_into_map(map, query.bindings, query.num_bindings);
        return 1;
    }
    return 0;
}

}  // namespace

extern "C" {

// Accepts type 4 with subtype 1 or 2. Type 22 gives 0 here, although
// acl_tcam_is_port_channel_interface lets it through.
ACL_TCAM_API uint32_t acl_tcam_is_supported_pc_interface(uint32_t if_index) {
    return is_port_channel_of(if_index, Subtypes{.xgfc = true, .selk = true});
}

ACL_TCAM_API uint32_t acl_tcam_is_xgfc_interface(uint32_t if_index) {
    return is_port_channel_of(if_index, Subtypes{.xgfc = true, .selk = false});
}

ACL_TCAM_API uint32_t acl_tcam_is_selk_interface(uint32_t if_index) {
    return is_port_channel_of(if_index, Subtypes{.xgfc = false, .selk = true});
}

ACL_TCAM_API uint32_t acl_tcam_is_tcam_associated_interface(uint32_t if_index) {
    uint8_t type = 0;
    if (if_index_get_type(if_index, &type) != 0) return 0;
    // The direct types are settled without a subtype query. A type 30 vfc is in neither group and
    // gives 0.
    if (std::find(kTcamTypes.begin(), kTcamTypes.end(), type) != kTcamTypes.end()) return 1;
    return acl_tcam_is_supported_pc_interface(if_index);
}

// Rejects only the xgfc subtype, so subtypes other than 1 and 2 pass here while
// acl_tcam_is_supported_pc_interface refuses them. The contents of pc are meaningful only when the
// result is 1.
ACL_TCAM_API uint32_t acl_tcam_is_port_channel_interface(uint32_t if_index,
                                                         pcmap_port_channel *pc) {
    uint8_t type = 0;
    if (const int rc = if_index_get_type(if_index, &type); rc != 0) {
        acl::console::line("Get type failed for if_index 0x%x Reason %d\n", if_index, rc);
        return 0;
    }
    if (type != kTypePortChannel && type != kTypePortChannelAlt) return 0;
    uint8_t subtype = 0;
    if (const int rc = if_index_port_channel_get_subtype(if_index, &subtype); rc != 0) {
        acl::console::line("PC get subtype failed for if_index 0x%x Reason %d\n", if_index, rc);
        return 0;
    }
    if (subtype == kSubtypeXgfc) return 0;
    // The record doubles as the query: its if_index is the key and has to be set before the
    // lookup. If the lookup then fails, pc keeps this index although the result is 0.
    pc->if_index = if_index;
    return pcmap_get_port_channel(pc) == 0 ? 1 : 0;
}

ACL_TCAM_API acl_tcam_status acl_tcam_pcmap_bundle_idx_2_if_idx(uint32_t path_index,
                                                                uint32_t *if_index) {
    // Path index 0 does not go through the path lookup; its interface index is built directly as
    // port channel 0.
    if (path_index == 0) return platform_status(if_index_port_channel_init(if_index, 0));
    pcmap_path_query query{};
    query.if_index = 0;
    query.path_index = path_index;
    const int rc = pcmap_get_ifindex_from_pathindex(&query);
    // On a failed lookup the caller's index keeps its old value and only the status tells.
    if (rc == 0) *if_index = query.if_index;
    return platform_status(rc);
}

ACL_TCAM_API acl_tcam_status acl_tcam_is_logical_interface(uint32_t if_index, uint32_t vfc_arg,
                                                           logical_if_map *logical_if_map_p) {
    return fill_logical_map(if_index, vfc_arg, logical_if_map_p, Logical::port_channel_and_vfc);
}

ACL_TCAM_API acl_tcam_status acl_tcam_is_vfc_interface(uint32_t if_index, uint32_t vfc_arg,
                                                       logical_if_map *logical_if_map_p) {
    return fill_logical_map(if_index, vfc_arg, logical_if_map_p, Logical::vfc_only);
}

}  // extern "C"
