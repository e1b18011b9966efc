// Linecard classification: the family of the card in a slot, behind an
// interface or at a node, from the module database's software card
// identifier.  Nothing is cached; every call asks the platform again.
#include <cerrno>

#include "acl_tcam.h"
#include "classify/card_sets.h"
#include "classify/classify.h"
#include "transport/console.h"

namespace acl::classify {

// The body can stay empty, since a bad set is stopped by the function not being constexpr. Making
// it constexpr would let overlapping or unordered ranges compile.
void malformed_card_ranges() {}

}  // namespace acl::classify

namespace {

using acl::classify::CardSet;
using acl::classify::platform_status;

// Which slot predicates clear the caller's answer before the module lookup
// (and so leave 0 in it when the lookup fails); the others leave it alone.
enum class OnFailure { keep_answer, clear_answer };

// Shared body of the slot predicates. Apart from the optional clearing, the answer is written only
// once the card identifier is known, so under keep_answer a caller that ignores the status must
// set the answer beforehand.
acl_tcam_status slot_in_set(uint8_t slot, uint32_t *answer, const CardSet &set,
                            OnFailure on_failure) {
    if (on_failure == OnFailure::clear_answer) *answer = 0;
    uint16_t card_id = 0;
    if (const acl_tcam_status st = acl_tcam_get_sw_card_id(slot, &card_id); st != ACL_TCAM_OK) {
        return st;
    }
    *answer = set.contains(card_id) ? 1 : 0;
    return ACL_TCAM_OK;
}

// The interface predicates: the slot predicate for the slot that hosts the
// interface, or the index map's error code with the answer untouched.
template <class SlotPredicate>
acl_tcam_status interface_on(uint32_t if_index, uint32_t *answer, SlotPredicate predicate) {
    idxmap_entry entry{};
    if (const int rc = idxmap_entry_by_if_index(if_index, &entry); rc != 0) {
        return platform_status(rc);
    }
    // From here the predicate's own failure rule applies. With acl_tcam_is_module_post_4_0, a
    // failed module lookup leaves 0 in the answer, while a failed index map lookup above leaves
    // the caller's value.
    return predicate(entry.slot, answer);
}

// How a card query finds the slot of an interface.
enum class SlotSource { index_map, interface_index };

// The three card queries: is the card behind *if_index, or at node_addr
// (which wins when not 0), in the set?
acl_tcam_status card_query(const uint32_t *if_index, uint32_t node_addr, uint8_t *answer,
                           SlotSource source, const CardSet &set) {
    // Stays 0xff when there is neither an interface nor a node address, and the module lookup is
    // then made for slot 0xff.
    uint8_t slot = 0xff;
    // A given interface is looked up even when node_addr will replace its slot, so a failure here
    // ends the query. A caller that has only a node address passes null.
    if (if_index != nullptr) {
        int rc = 0;
        if (source == SlotSource::index_map) {
            idxmap_entry entry{};
            rc = idxmap_entry_by_if_index(*if_index, &entry);
            // Copied before rc is checked; the shared test below returns before a slot from a
            // failed lookup can be used.
            slot = entry.slot;
        } else {
            rc = if_index_get_slot(*if_index, &slot);
        }
        if (rc != 0) {
            acl::console::line("Error in getting slot for 0x%x ret 0x%x\n", *if_index,
                               static_cast<unsigned>(rc));
            return platform_status(rc);
        }
    }
    // Must follow the interface lookup so that the node wins. Node 0x502 has slot byte 5 and gives
    // slot 4, whatever slot the interface had.
    if (node_addr != 0) slot = acl::classify::slot_of_node(node_addr);
    uint16_t card_id = 0;
    // Each error return comes before the answer is written, so the caller's value survives a
    // failure.
    if (const acl_tcam_status st = acl_tcam_get_sw_card_id(slot, &card_id); st != ACL_TCAM_OK) {
        acl::console::line("Error in getting sw_card_id ret 0x%x\n", st);
        return st;
    }
    *answer = set.contains(card_id) ? 1 : 0;
    return ACL_TCAM_OK;
}

}  // namespace

extern "C" {

// The one place where a slot becomes a card identifier; the slot predicates and card queries all
// pass through it. On failure *card_id is left as it was.
ACL_TCAM_API acl_tcam_status acl_tcam_get_sw_card_id(uint8_t slot, uint16_t *card_id) {
    pdb_mod_info info{};
    // The cause of a failure is taken from errno, so no other call may come between the lookup and
    // this read.
    if (pdb_get_mod_info(&slot, &info, 2) != 0) return ACL_TCAM_ERR_SYS_CODE(errno);
    *card_id = info.card_id;
    return ACL_TCAM_OK;
}

// Works on an identifier the caller already has and asks the platform nothing. 0x4c lies in the
// range 0x4b to 0x4d and gives 1; 0x3b falls between two ranges and gives 0, as does anything from
// 0x200 up.
ACL_TCAM_API uint32_t acl_tcam_is_linecard_post_4_0(uint16_t card_id) {
    return acl::classify::kPost40Cards.contains(card_id) ? 1 : 0;
}

// Takes a card identifier, not a slot, and has no failing path, so the status is always
// ACL_TCAM_OK.
ACL_TCAM_API acl_tcam_status acl_tcam_is_plim_linecard(uint16_t card_id, uint32_t *answer) {
    *answer = acl::classify::kPlimCards.contains(card_id) ? 1 : 0;
    return ACL_TCAM_OK;
}

// Returns the answer directly, so a failed module lookup reads as "not brask". Cards 0x8f and 0xe2
// give 0 here but 1 from acl_tcam_is_varn_linecard.
ACL_TCAM_API uint32_t acl_tcam_is_brask_linecard(uint8_t slot) {
    uint16_t card_id = 0;
    if (acl_tcam_get_sw_card_id(slot, &card_id) != ACL_TCAM_OK) return 0;
    return acl::classify::kBraskCards.contains(card_id) ? 1 : 0;
}

ACL_TCAM_API acl_tcam_status acl_tcam_is_module_post_4_0(uint8_t slot, uint32_t *answer) {
    return slot_in_set(slot, answer, acl::classify::kPost40Cards, OnFailure::clear_answer);
}

// Keeps the caller's answer on failure. acl_tcam_get_output_tcam_index_for_interface relies on the
// status and returns before using it.
ACL_TCAM_API acl_tcam_status acl_tcam_is_kestrin_linecard(uint8_t slot, uint32_t *answer) {
    return slot_in_set(slot, answer, acl::classify::kKestrinCards, OnFailure::keep_answer);
}

ACL_TCAM_API acl_tcam_status acl_tcam_is_varn_linecard(uint8_t slot, uint32_t *answer) {
    return slot_in_set(slot, answer, acl::classify::kVarnCards, OnFailure::keep_answer);
}

// Families overlap, so a 1 here does not rule out the others: both pomra cards, 0x4b and 0x93, are
// kestrin cards too.
ACL_TCAM_API acl_tcam_status acl_tcam_is_pomra_linecard(uint8_t slot, uint32_t *answer) {
    return slot_in_set(slot, answer, acl::classify::kPomraCards, OnFailure::clear_answer);
}

ACL_TCAM_API acl_tcam_status acl_tcam_is_tulvan_linecard(uint8_t slot, uint32_t *answer) {
    return slot_in_set(slot, answer, acl::classify::kTulvanCards, OnFailure::clear_answer);
}

// Every ormel card is also a dce card, so code that treats the two differently has to test for
// ormel first.
ACL_TCAM_API acl_tcam_status acl_tcam_is_ormel_linecard(uint8_t slot, uint32_t *answer) {
    return slot_in_set(slot, answer, acl::classify::kOrmelCards, OnFailure::keep_answer);
}

ACL_TCAM_API acl_tcam_status acl_tcam_is_dce_linecard(uint8_t slot, uint32_t *answer) {
    return slot_in_set(slot, answer, acl::classify::kDceCards, OnFailure::keep_answer);
}

// The set is a union, so any card that passes the dce or kestrin predicate passes here, as do
// older ones such as 0x05.
ACL_TCAM_API acl_tcam_status acl_tcam_is_fc_capable_linecard(uint8_t slot, uint32_t *answer) {
    return slot_in_set(slot, answer, acl::classify::kFcCapableCards, OnFailure::clear_answer);
}

ACL_TCAM_API acl_tcam_status acl_tcam_is_intf_on_post_4_0_linecard(uint32_t if_index,
                                                                   uint32_t *answer) {
    return interface_on(if_index, answer, acl_tcam_is_module_post_4_0);
}

ACL_TCAM_API acl_tcam_status acl_tcam_is_kestrin_interface(uint32_t if_index,
                                                           uint32_t *answer) {
    return interface_on(if_index, answer, acl_tcam_is_kestrin_linecard);
}

ACL_TCAM_API acl_tcam_status acl_tcam_is_dce_interface(uint32_t if_index, uint32_t *answer) {
    return interface_on(if_index, answer, acl_tcam_is_dce_linecard);
}

// With node_addr 0 the interface alone decides, which is how acl_tcam_get_addr calls it. Only card
// 0x173 gives 1.
ACL_TCAM_API acl_tcam_status acl_is_if_drovel_card(const uint32_t *if_index,
                                                   uint32_t node_addr, uint8_t *is_drovel) {
    return card_query(if_index, node_addr, is_drovel, SlotSource::index_map,
                      acl::classify::kDrovelCards);
}

ACL_TCAM_API acl_tcam_status acl_is_gen_6_card(const uint32_t *if_index, uint32_t node_addr,
                                               uint8_t *is_gen_6) {
    return card_query(if_index, node_addr, is_gen_6, SlotSource::index_map,
                      acl::classify::kGen6Cards);
}

// Tests the same set as acl_is_gen_6_card but reads the slot from the interface index instead of
// the index map, so it does not need an index map entry. With a null if_index the two do the same
// work.
ACL_TCAM_API acl_tcam_status acl_is_if_strom_card(const uint32_t *if_index,
                                                  uint32_t node_addr, uint8_t *is_strom) {
    return card_query(if_index, node_addr, is_strom, SlotSource::interface_index,
                      acl::classify::kGen6Cards);
}

}  // extern "C"
