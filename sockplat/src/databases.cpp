// Interface and module databases of the socket platform, answered from the
// chassis the daemon sent when the latest handle connected.
#include <cerrno>
#include <mutex>

#include "internal.h"
#include "platform_common/generic.h"
#include "platform_common/one_platform.h"
#include "acl_tcam/sockplat.h"

// Answers lookups from one shared, immutable chassis held in a process-wide slot. set_chassis()
// replaces the slot's pointer under a mutex; a query copies that pointer under the same mutex
// through chassis(), then searches its copy unlocked. Interface queries share answer(), which does
// the lookup and runs the caller's fill step only on a hit, while the other databases search the
// chassis directly.
ACL_TCAM_PLATFORM_PART(sockplat)

namespace sockplat {
namespace {

using platform_common::kNotFound;

std::mutex &chassis_mutex() {
    // Allocated and not freed, so the mutex outlives static destruction and queries made during
    // program exit can still lock it.
    static std::mutex *m = new std::mutex();
    return *m;
}
std::shared_ptr<const emud::Chassis> &chassis_slot() {
    // Starts as an empty chassis rather than null, so a query made before any handle connects
    // finds nothing instead of dereferencing a null pointer.
    static auto *c = new std::shared_ptr<const emud::Chassis>(std::make_shared<const emud::Chassis>());
    return *c;
}

// Returns a copy of the pointer, which keeps that chassis alive for the caller even if a new
// connection replaces it in the middle of a query. Records found in it are valid only while the
// copy is held.
std::shared_ptr<const emud::Chassis> chassis() {
    std::lock_guard lock(chassis_mutex());
    return chassis_slot();
}

// 0 after fill(interface), or the not-found code.
template <class Fill>
int answer(uint32_t if_index, Fill &&fill, bool needs_idxmap = false) {
    const auto c = chassis();
    const emud::Interface *i = c->interface(if_index);
    // With needs_idxmap, an interface that exists but is not marked in_idxmap is reported as not
    // found too. Outputs stay unwritten in either case, since fill has not run.
    if (i == nullptr || (needs_idxmap && !i->in_idxmap)) return kNotFound;
    fill(*i);
    return 0;
}

}  // namespace

// c must not be null, because queries dereference it unchecked. The previous chassis is freed once
// the last query holding it finishes.
void set_chassis(std::shared_ptr<const emud::Chassis> c) {
    std::lock_guard lock(chassis_mutex());
    chassis_slot() = std::move(c);
}

}  // namespace sockplat

extern "C" {

SOCKPLAT_EXPORT int if_index_get_type(uint32_t if_index, uint8_t *type) {
    return sockplat::answer(if_index, [&](const auto &i) { *type = i.type; });
}

SOCKPLAT_EXPORT int if_index_port_channel_get_subtype(uint32_t if_index, uint8_t *subtype) {
    return sockplat::answer(if_index, [&](const auto &i) { *subtype = i.pc_subtype; });
}

SOCKPLAT_EXPORT int if_index_get_slot(uint32_t if_index, uint8_t *slot) {
    return sockplat::answer(if_index, [&](const auto &i) { *slot = i.slot; });
}

SOCKPLAT_EXPORT int if_index_phy_eth_get_fields(uint32_t if_index, uint8_t *slot, uint8_t *field2,
                                                uint8_t *field3) {
    return sockplat::answer(if_index,
                            [&](const auto &i) { platform_common::put_eth_fields(i, slot, field2, field3); });
}

// Computed from the number alone, without consulting the chassis, so success does not mean that
// such a port channel exists.
SOCKPLAT_EXPORT int if_index_port_channel_init(uint32_t *if_index, uint32_t number) {
    *if_index = platform_common::port_channel_if_index(number);
    return 0;
}

SOCKPLAT_EXPORT uint32_t hton_if_index(uint32_t v) { return platform_common::hton_if_index(v); }

SOCKPLAT_EXPORT int idxmap_entry_by_if_index(uint32_t if_index, idxmap_entry *entry) {
    return sockplat::answer(
        if_index, [&](const auto &i) { platform_common::put_idxmap_entry(entry, i); }, true);
}

// Writes only the node; the other fields of addr keep what the caller put there.
SOCKPLAT_EXPORT int idxmap_node_by_if_index(uint32_t if_index, mts_addr *addr) {
    return sockplat::answer(if_index, [&](const auto &i) { addr->node = i.node; }, true);
}

// pc is both input and output: its if_index selects the record and must be set before the call.
SOCKPLAT_EXPORT int pcmap_get_port_channel(pcmap_port_channel *pc) {
    const auto c = sockplat::chassis();
    const emud::PortChannel *p = c->port_channel(pc->if_index);
    if (p == nullptr) return sockplat::kNotFound;
    platform_common::put_port_channel(pc, *p);
    return 0;
}

SOCKPLAT_EXPORT int pcmap_get_ifindex_from_pathindex(pcmap_path_query *query) {
    const auto c = sockplat::chassis();
    const emud::Path *p = c->path(query->path_index);
    if (p == nullptr) return sockplat::kNotFound;
    query->if_index = p->if_index;
    return 0;
}

SOCKPLAT_EXPORT int mpmap_get_vfc(mpmap_vfc_query *query) {
    const auto c = sockplat::chassis();
    const emud::Vfc *v = c->vfc(query->if_index);
    if (v == nullptr) return sockplat::kNotFound;
    platform_common::put_vfc(query, *v);
    return 0;
}

// The slot is passed by pointer but only read here. A miss returns -1 with errno set, not
// kNotFound as in the lookups above, and leaves info untouched.
SOCKPLAT_EXPORT int pdb_get_mod_info(uint8_t *slot, pdb_mod_info *info, int) {
    const auto c = sockplat::chassis();
    const emud::Module *m = c->module(*slot);
    if (m == nullptr) {
        errno = ENODEV;
        return -1;
    }
    info->card_id = m->card_id;
    return 0;
}

}  // extern "C"
