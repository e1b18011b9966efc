// Interface and module databases of the software platform: a described
// chassis, with any query made to fail on demand.
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "internal.h"
#include "platform_common/generic.h"
#include "platform_common/one_platform.h"
#include "acl_tcam/swplat.h"

// Answers the platform's interface, port-channel, path and module queries from a chassis described
// in memory. The add functions fill the maps and fail_query plants failures. A query takes the
// lock, logs its key through consult, returns a planted failure if there is one, and only then
// looks at the maps, so a failure also works for a key that was never described. An undescribed
// key gives kNotFound, except for modules, which report through errno. Key logs and failures last
// until reset_chassis.
ACL_TCAM_PLATFORM_PART(swplat)

namespace swplat {
namespace {

// The reported count is kept apart from the list so that a description can make the two disagree,
// for example three members reported as five.
struct PortChannel {
    std::vector<Member> members;
    uint32_t reported;
};

struct Vfc {
    std::vector<Member> bindings;
    uint16_t reported;
};

// The code is what the failing query returns; err_no reaches errno only through pdb_get_mod_info.
struct Fault {
    int code;
    int err_no;
};

// Query values index the arrays in Chassis directly, so each one used must be below count_.
constexpr size_t kQueries = static_cast<size_t>(Query::count_);

struct Chassis {
    std::map<uint32_t, Interface> interfaces;
    std::map<uint32_t, PortChannel> port_channels;
    std::map<uint32_t, Vfc> vfcs;
    std::map<uint32_t, uint32_t> paths;
    std::map<uint8_t, uint16_t> modules;
    std::map<uint32_t, Fault> faults[kQueries];     // by key
    std::optional<Fault> fault_all[kQueries];       // any key
    std::vector<uint32_t> keys[kQueries];
    // Zero until the first mpmap_get_vfc after a start or reset.
    mpmap_vfc_query last_vfc{};
};

// Allocated once and never deleted, so queries made while the program shuts down still find it.
Chassis &chassis() {
    static Chassis *c = new Chassis();
    return *c;
}

// Guards chassis(): every query and every change holds it for its whole run.
std::mutex &chassis_mu() {
    static std::mutex *m = new std::mutex();
    return *m;
}

using Lock = std::lock_guard<std::mutex>;

// Under the lock: records the query and tells whether it was made to fail.
const Fault *consult(Query q, uint32_t key) {
    auto &c = chassis();
    const auto i = static_cast<size_t>(q);
    // Logged before the failure check, so query_count and query_keys include queries that fail.
    c.keys[i].push_back(key);
    // A failure for this very key wins over the one for any key. The pointer returned leads into
    // the chassis, so it may be used only while the lock is held.
    auto it = c.faults[i].find(key);
    if (it != c.faults[i].end()) return &it->second;
    if (c.fault_all[i]) return &*c.fault_all[i];
    return nullptr;
}

// The pointer is valid only under the lock, since add_interface may overwrite the entry and a
// reset removes it.
const Interface *intf(uint32_t if_index) {
    auto it = chassis().interfaces.find(if_index);
    return it == chassis().interfaces.end() ? nullptr : &it->second;
}

using platform_common::kNotFound;

// Answers a query about a described interface: the injected failure, the
// not-found code, or 0 after fill(interface).
template <class Fill>
int answer(Query q, uint32_t if_index, Fill &&fill, bool needs_idxmap = false) {
    Lock lock(chassis_mu());
    if (const Fault *f = consult(q, if_index)) return f->code;
    const Interface *i = intf(if_index);
    // An interface described with in_idxmap false is found by the other queries but is missing for
    // the two idxmap ones.
    if (i == nullptr || (needs_idxmap && !i->in_idxmap)) return kNotFound;
    fill(*i);
    return 0;
}

}  // namespace

namespace detail {
// Assigns over the object in place, so references from chassis() stay good, and clears
// descriptions, failures and key logs together.
void reset_chassis() {
    Lock lock(chassis_mu());
    chassis() = Chassis();
}
}  // namespace detail

// Describing the same if_index again replaces the earlier description; the other add functions do
// likewise for their keys.
void add_interface(uint32_t if_index, const Interface &i) {
    detail::PlatformScope scope;
    Lock lock(chassis_mu());
    chassis().interfaces[if_index] = i;
}

// Without reported_count the list's own size is reported; an explicit 0 is kept as 0.
void add_port_channel(uint32_t if_index, const std::vector<Member> &members,
                      std::optional<uint32_t> reported_count) {
    detail::PlatformScope scope;
    Lock lock(chassis_mu());
    chassis().port_channels[if_index] =
        PortChannel{members, reported_count.value_or(static_cast<uint32_t>(members.size()))};
}

// The count is 16 bits wide here, against 32 for a port channel, so a default taken from the
// list's size fits only up to 65535 bindings.
void add_vfc(uint32_t if_index, const std::vector<Member> &bindings,
             std::optional<uint16_t> reported_count) {
    detail::PlatformScope scope;
    Lock lock(chassis_mu());
    chassis().vfcs[if_index] =
        Vfc{bindings, reported_count.value_or(static_cast<uint16_t>(bindings.size()))};
}

void add_path(uint32_t path_index, uint32_t if_index) {
    detail::PlatformScope scope;
    Lock lock(chassis_mu());
    chassis().paths[path_index] = if_index;
}

void add_module(uint8_t slot, uint16_t card_id) {
    detail::PlatformScope scope;
    Lock lock(chassis_mu());
    chassis().modules[slot] = card_id;
}

// A failure stays until a reset and is not used up by a query. With code 5 planted for key 7 and
// code 9 for any key, key 7 returns 5 and all others return 9.
void fail_query(Query q, int code, int err_no, std::optional<uint32_t> key) {
    detail::PlatformScope scope;
    const auto i = static_cast<size_t>(q);
    Lock lock(chassis_mu());
    if (key) {
        chassis().faults[i][*key] = Fault{code, err_no};
    } else {
        chassis().fault_all[i] = Fault{code, err_no};
    }
}

size_t query_count(Query q) {
    Lock lock(chassis_mu());
    return chassis().keys[static_cast<size_t>(q)].size();
}

std::vector<uint32_t> query_keys(Query q) {
    detail::PlatformScope scope;
    Lock lock(chassis_mu());
    return chassis().keys[static_cast<size_t>(q)];
}

// Gives the structure as the caller passed it in, before any answer was written to it.
mpmap_vfc_query last_vfc_query() {
    Lock lock(chassis_mu());
    return chassis().last_vfc;
}

}  // namespace swplat

using swplat::Query;
using swplat::detail::PlatformScope;

extern "C" {

// On failure *type is left as it was, since answer runs the fill only for an interface it found;
// the queries below built on answer behave the same.
int if_index_get_type(uint32_t if_index, uint8_t *type) {
    PlatformScope scope;
    return swplat::answer(Query::get_type, if_index, [&](const auto &i) { *type = i.type; });
}

int if_index_port_channel_get_subtype(uint32_t if_index, uint8_t *subtype) {
    PlatformScope scope;
    return swplat::answer(Query::get_subtype, if_index,
                          [&](const auto &i) { *subtype = i.pc_subtype; });
}

int if_index_get_slot(uint32_t if_index, uint8_t *slot) {
    PlatformScope scope;
    return swplat::answer(Query::get_slot, if_index, [&](const auto &i) { *slot = i.slot; });
}

int if_index_phy_eth_get_fields(uint32_t if_index, uint8_t *slot, uint8_t *field2,
                                uint8_t *field3) {
    PlatformScope scope;
    return swplat::answer(Query::phy_eth_fields, if_index,
                          [&](const auto &i) { platform_common::put_eth_fields(i, slot, field2, field3); });
}

// Computes the index from the number and needs no described port channel. The key logged, and
// matched against planted failures, is the number and not the resulting if_index.
int if_index_port_channel_init(uint32_t *if_index, uint32_t number) {
    PlatformScope scope;
    swplat::Lock lock(swplat::chassis_mu());
    if (const auto *f = swplat::consult(Query::port_channel_init, number)) return f->code;
    *if_index = platform_common::port_channel_if_index(number);
    return 0;
}

// Pure arithmetic on its argument: no lock, no log entry and no way to make it fail.
uint32_t hton_if_index(uint32_t if_index) { return platform_common::hton_if_index(if_index); }
// The installed header's copy, for programs and tests that build expected
// bytes, is the same rotation.
static_assert(swplat::hton_if_index_of(0x01020304) == platform_common::hton_if_index(0x01020304));

int idxmap_entry_by_if_index(uint32_t if_index, idxmap_entry *entry) {
    PlatformScope scope;
    return swplat::answer(
        Query::idxmap_entry, if_index, [&](const auto &i) { platform_common::put_idxmap_entry(entry, i); }, true);
}

// Sets only the node; the other fields of *addr keep the caller's values.
int idxmap_node_by_if_index(uint32_t if_index, mts_addr *addr) {
    PlatformScope scope;
    return swplat::answer(
        Query::idxmap_node, if_index, [&](const auto &i) { addr->node = i.node; }, true);
}

// pc is both question and answer: its if_index must be set before the call.
int pcmap_get_port_channel(pcmap_port_channel *pc) {
    PlatformScope scope;
    swplat::Lock lock(swplat::chassis_mu());
    if (const auto *f = swplat::consult(Query::pcmap_port_channel, pc->if_index)) return f->code;
    auto &pcs = swplat::chassis().port_channels;
    auto it = pcs.find(pc->if_index);
    if (it == pcs.end()) return swplat::kNotFound;
    platform_common::put_port_channel(pc, it->second);
    return 0;
}

int pcmap_get_ifindex_from_pathindex(pcmap_path_query *query) {
    PlatformScope scope;
    swplat::Lock lock(swplat::chassis_mu());
    if (const auto *f = swplat::consult(Query::pcmap_path, query->path_index)) return f->code;
    auto &paths = swplat::chassis().paths;
    auto it = paths.find(query->path_index);
    if (it == paths.end()) return swplat::kNotFound;
    query->if_index = it->second;
    return 0;
}

int mpmap_get_vfc(mpmap_vfc_query *query) {
    PlatformScope scope;
    swplat::Lock lock(swplat::chassis_mu());
    // Copied first, so that a query that fails is captured too and put_vfc cannot change what is
    // kept.
    swplat::chassis().last_vfc = *query;
    if (const auto *f = swplat::consult(Query::mpmap_vfc, query->if_index)) return f->code;
    auto &vfcs = swplat::chassis().vfcs;
    auto it = vfcs.find(query->if_index);
    if (it == vfcs.end()) return swplat::kNotFound;
    platform_common::put_vfc(query, it->second);
    return 0;
}

// The slot is only read, though it comes by pointer, and the last argument is ignored. Unlike the
// other queries this one also sets errno on failure.
int pdb_get_mod_info(uint8_t *slot, pdb_mod_info *info, int) {
    PlatformScope scope;
    swplat::Lock lock(swplat::chassis_mu());
    if (const auto *f = swplat::consult(Query::pdb_mod_info, *slot)) {
        errno = f->err_no;
        return f->code;
    }
    auto &mods = swplat::chassis().modules;
    auto it = mods.find(*slot);
    if (it == mods.end()) {
        // An empty slot returns -1 with ENODEV rather than kNotFound.
        errno = ENODEV;
        return -1;
    }
    info->card_id = it->second;
    return 0;
}

}  // extern "C"
