// Every public function that allocates, with every one of its allocations
// made to fail in turn: the call reports ACL_TCAM_ERR_NO_MEMORY, leaves
// nothing allocated, and sends no message after the failure.
#include <functional>

#include "requests_support.h"

namespace {

// The node addresses here follow (slot + 1) << 8 | 2: slot 4 gives 0x502 and slot 5 gives 0x602.
constexpr uint32_t kNode = 0x502;          // slot 4, a STROM linecard
constexpr uint32_t kIpsNode = 0x602;       // slot 5, an IPS linecard
// Each message to this node costs two more allocations in the transport, the list and its node
// words. The expected counts of the cases that use it include them.
constexpr uint32_t kListed = 0xff000011u;  // group node sent with a node list
constexpr uint32_t kOrmelIf = 0x01030000;  // an FCoE interface on the ormel linecard
constexpr uint32_t kFcoeIf = 0x01200000;   // an FCoE interface on the STROM linecard
constexpr uint32_t kNodeFlag = ACL_TCAM_FLAG_NODE_ADDR;
constexpr uint32_t kGen6 = ACL_TCAM_GEN6_REQD_FLAG | ACL_TCAM_FLAG_NODE_ADDR;

// Supplies the cards and interfaces that the cases resolve against. They are set up by a function
// and not once per test, because swplat::reset() wipes them before each run.
class AllocTest : public RequestTest {
protected:
    // Call this after every swplat::reset() and before the call under test; without the cards and
    // interfaces a case could fail in resolution and never reach its allocations.
    static void chassis() {
        swplat::add_module(3, 0x3a);  // an ormel linecard
        swplat::add_module(4, kStromCard);
        swplat::add_module(5, kIpsCard);
        add_fcoe_intf(kOrmelIf, 3);
        add_fcoe_intf(kFcoeIf, 4);
    }
    // A TCAM interface whose Ethernet fields name its slot.
    static void add_fcoe_intf(uint32_t if_index, uint8_t slot) {
        // Slot, index slot, node and Ethernet slot all describe the same place, so whichever of
        // them a request consults, it arrives at the same linecard.
        swplat::Interface i;
        i.slot = slot;
        i.idx_slot = slot;
        i.node = node_of_slot(slot);
        i.eth_slot = slot;
        i.eth_field2 = 1;
        swplat::add_interface(if_index, i);
    }
};

// An allocator's result, with its record released: a failure must also leave
// the caller's pointer null.
acl_tcam_status released(acl_tcam_status st, acl_tcam_entry *e) {
    // Freeing null does nothing, so this serves failed calls as well. It must happen inside the
    // measured call, since the live count is checked as soon as that returns.
    std::free(e);
    // A failure that leaves a pointer behind has its status inverted. The result then equals
    // neither ACL_TCAM_OK nor the ACL_TCAM_ERR_NO_MEMORY the test expects, so the case fails
    // without a check of its own.
    if (st != ACL_TCAM_OK && e != nullptr) return ~st;
    return st;
}

TEST_F(AllocTest, EveryAllocationPointFailsCleanly) {
    // Both queues are shared by all the cases and outlive them, as the lambdas hold plain pointers
    // to their contents. The requests must leave them intact: a queue emptied by one call would
    // change the allocation counts of the next.
    EntryQueue q;
    q.add(19).add(48).fill_to(ACL_TCAM_SEG_MAX);  // more than one segment
    EntryQueue small;
    small.add(19).add(30);
    gen_queue *e = q.get();
    gen_queue *s = small.get();
    mts_handle h = handle_;
    struct Case {
        const char *name;
        // This is an exact figure, not an upper limit. A function that gains or loses an
        // allocation needs its number changed here.
        size_t allocations;  // what the call allocates when nothing fails
        std::function<acl_tcam_status()> call;
    };
    const Case cases[] = {
        // Transport: the node list of a listed group node (list, node words).
        {"send to a listed group node", 2,
         [&] {
             // The message has no payload, so both allocations belong to the transport's node
             // list.
             const mts_addr dst{kListed, 906};
             mts_send_opts opts{};
             return acl_tcam_mts_send(h, &dst, 701, nullptr, 0, nullptr, &opts);
         }},
        // Entry codec.
        {"entry", 1,
         [&] {
             // Starting from null matters: released() takes a non-null pointer after a failure as
             // an error.
             acl_tcam_entry *r = nullptr;
             const acl_tcam_status st = acl_tcam_entry_alloc(0, &r, 0x209);
             return released(st, r);
         }},
        {"gen-6 entry", 1,
         [&] {
             acl_tcam_entry *r = nullptr;
             const acl_tcam_status st = acl_tcam_entry_alloc_gen_6(0, &r, 0x209, 0x3f);
             return released(st, r);
         }},
        // Payload assembly.
        {"payload from a queue", 1,
         [&] {
             // The structure starts zeroed, so when the call fails without filling it, the free
             // below gets null.
             acl_tcam_payload p{};
             const acl_tcam_status st = acl_tcam_get_payload_from_queue(s, &p);
             std::free(p.data);
             return st;
         }},
        {"payload from two queues", 1,
         [&] {
             acl_tcam_payload p{};
             // The same queue serves as both inputs. Two queues still need just one buffer, hence
             // the count of 1.
             const acl_tcam_status st = acl_tcam_get_payload_from_two_queues(s, s, &p);
             std::free(p.data);
             return st;
         }},
        // Entry requests.
        {"program", 1,
         [&] { return acl_tcam_send_program_entries(h, 0, 0, kNode, 0, kNodeFlag, e, 0, nullptr); }},
        {"program to a listed group node (payload, then a list per segment)", 5,
         [&] {
             // The count is 1 + 2 * 2 = 5: one payload buffer for the whole queue, then a list and
             // its node words for each of the two segments. The payload is allocated first, so a
             // failure there comes before any message, while a failure in the second segment's
             // list comes after one has gone out.
             return acl_tcam_send_program_entries(h, 0, 0, kListed, 0, kNodeFlag, e, 0, nullptr);
         }},
        {"program, high priority", 1,
         [&] {
             return acl_tcam_send_program_entries_hi_priority(h, 0, 0, kNode, 0, kNodeFlag, e, 0,
                                                              nullptr);
         }},
        {"program, synchronous", 1,
         [&] { return acl_tcam_program_entries(h, 0, 0, kNode, 0, kNodeFlag, e); }},
        {"program at location", 1,
         [&] {
             // The node is the second argument here, right after the handle, but the fifth in the
             // delete at location below. The neighbouring arguments are plain integers too, so a
             // mix-up would still compile.
             return acl_tcam_send_program_entries_at_location(h, kNode, 0, 0, 0, 0, kNodeFlag, e,
                                                              0, nullptr);
         }},
        {"program at location, high priority", 1,
         [&] {
             return acl_tcam_send_program_entries_at_location_hi_priority(h, kNode, 0, 0, 0, 0,
                                                                          kNodeFlag, e, 0, nullptr);
         }},
        {"program at location, synchronous", 1,
         [&] {
             return acl_tcam_program_entries_at_location(h, kNode, 0, 0, 0, 0, kNodeFlag, e);
         }},
        {"delete", 1,
         [&] { return acl_tcam_send_delete_entries(h, 0, 0, kNode, 0, kNodeFlag, e, 0, nullptr); }},
        {"delete to a listed group node", 3,
         [&] {
             // The same queue takes two segments when programmed, but the count of 3 is the
             // payload plus one list with its node words, which matches a single message.
             return acl_tcam_send_delete_entries(h, 0, 0, kListed, 0, kNodeFlag, e, 0, nullptr);
         }},
        {"delete, synchronous", 1,
         [&] { return acl_tcam_delete_entries(h, 0, 0, kNode, 0, kNodeFlag, e); }},
        {"delete at location", 1,
         [&] {
             return acl_tcam_send_delete_entries_at_location(h, 0, 0, 0, kNode, kNodeFlag, e, 0,
                                                             nullptr);
         }},
        {"delete at location to a listed group node", 3,
         [&] {
             return acl_tcam_send_delete_entries_at_location(h, 0, 0, 0, kListed, kNodeFlag, e, 0,
                                                             nullptr);
         }},
        {"gen-6 program", 1,
         [&] {
             return acl_tcam_send_program_entries_gen_6(h, 0, 0, kNode, 0, kGen6, 0, e, 0, nullptr);
         }},
        {"gen-6 delete", 1,
         [&] {
             return acl_tcam_send_delete_entries_gen_6(h, 0, 0, kNode, 0, kGen6, 0, e, 0, nullptr);
         }},
        {"IPS program", 1,
         [&] {
             // The IPS calls get the node address without kNodeFlag, unlike the other entry
             // requests in this table.
             return acl_tcam_send_program_entries_for_ips(h, 0, 0, 0, kIpsNode, 0, 0, e, 0, nullptr);
         }},
        {"IPS delete", 1,
         [&] {
             return acl_tcam_send_delete_entries_for_ips(h, 0, 0, 0, kIpsNode, 0, 0, e, 0, nullptr);
         }},
        // Match-based requests.
        {"update matching", 1,
         [&] {
             return acl_tcam_send_update_matching_entries(h, 0, 0, kNode, kNodeFlag, s, 0, nullptr);
         }},
        {"update matching, high priority", 1,
         [&] {
             return acl_tcam_send_update_matching_entries_hi_priority(h, 0, 0, kNode, kNodeFlag, s,
                                                                      0, nullptr);
         }},
        {"update matching, synchronous", 1,
         [&] {
             uint32_t tlv1 = 0, word0 = 0;
             return acl_tcam_update_matching_entries(h, 0, 0, kNode, &tlv1, &word0, kNodeFlag, s);
         }},
        {"move matching", 1,
         [&] {
             return acl_tcam_send_move_matching_entries(h, 0, 1, 2, kNode, kNodeFlag, s, 0, nullptr);
         }},
        {"update match and program", 1,
         [&] {
             // The match queue and the program queue are joined in one buffer, so one allocation
             // covers both.
             return acl_tcam_send_upd_match_and_program_entries(h, 0, 0, kNode, 0, kNodeFlag, s, s,
                                                                0, nullptr);
         }},
        {"update match and program to a listed group node", 3,
         [&] {
             return acl_tcam_send_upd_match_and_program_entries(h, 0, 0, kListed, 0, kNodeFlag, s,
                                                                s, 0, nullptr);
         }},
        // Adjacency requests.
        {"adjacency update", 1,
         [&] {
             const uint32_t list[3] = {kNode, kNode + 1, kNode + 2};
             // The count must match the length of the list above, because the function has no
             // other way to know where the list ends.
             return acl_tcam_send_update_adj_entries(h, 0, 0, kNode, kNodeFlag, 1, 2, 3, {}, {}, 3,
                                                     list, 0, 0, nullptr);
         }},
        {"adjacency update, high priority", 1,
         [&] {
             const uint32_t list[1] = {kNode};
             return acl_tcam_send_update_adj_entries_hi_priority(h, 0, 0, kNode, kNodeFlag, 1, 2, 3,
                                                                 {}, {}, 1, list, 0, 0, nullptr);
         }},
        {"adjacency update to a listed group node (header, list, node words)", 3,
         [&] {
             const uint32_t list[1] = {kNode};
             // The request's own buffer holds the fixed part and the listed interfaces together;
             // the other two allocations are the transport's node list and its words.
             return acl_tcam_send_update_adj_entries(h, 0, 0, kListed, kNodeFlag, 1, 2, 3, {}, {},
                                                     1, list, 0, 0, nullptr);
         }},
        // FCoE and fabric route requests.
        {"search and overwrite", 1,
         [&] {
             return acl_tcam_send_search_and_overwrite_entry(h, 0, 0, kNode, 0, kNodeFlag, s, s, 0,
                                                             0, nullptr);
         }},
        {"search and overwrite, segmented", 1,
         [&] {
             // The second queue now spans more than one segment, yet the count stays at 1: the
             // segments are sent from one payload buffer and not copied one by one.
             return acl_tcam_send_search_and_overwrite_entry(h, 0, 0, kNode, 0, kNodeFlag, s, e, 0,
                                                             0, nullptr);
         }},
        {"FCoE domain update (two entries, their payload, header)", 5,
         [&] { return acl_tcam_send_fcoe_domain_update(h, kFcoeIf, 10, 1, nullptr); }},
        {"FCoE domain update, zavik", 5,
         [&] { return acl_tcam_send_fcoe_domain_update_zavik(h, kNode, 10, 0, nullptr); }},
        {"FCoE domain update, ormel", 5,
         [&] { return acl_tcam_send_fcoe_domain_update_ormel(h, kOrmelIf, 10, 1, nullptr); }},
        // (more allocating functions follow)
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        chassis();
        // Only the synchronous cases read this reply. Its four zero words give them a zero status
        // and enough bytes to decode; the other cases leave it unused, and the next reset discards
        // it.
        swplat::script_reply(cat({be32(0), be32(0), be32(0), be32(0)}));
        // The first run has no failure injected. It proves that the case succeeds with this
        // chassis, so an error in a later run can be put down to the refused allocation.
        ASSERT_EQ(run(c.call), 0u);
        EXPECT_EQ(alloc_.count, c.allocations);
        EXPECT_EQ(alloc_.live, 0u);
        for (size_t k = 1; k <= alloc_.count; ++k) {
            SCOPED_TRACE(k);
            swplat::reset();
            // No reply is scripted this time, because a synchronous call that runs out of memory
            // has to return before it waits for one.
            chassis();
            EXPECT_EQ(run(c.call, k), ACL_TCAM_ERR_NO_MEMORY);
            // Exactly one allocation was refused, so the run did reach the chosen one.
            EXPECT_EQ(alloc_.failed, 1u);
            EXPECT_EQ(alloc_.live, 0u);
            // Messages sent before the failure are allowed, so the count is compared with the one
            // noted when the allocation failed and not with zero. A segmented request may already
            // have sent its first segment by then.
            EXPECT_EQ(sent_count(), alloc_.sends_at_failure) << "sent after the failure";
        }
    }
}

}  // namespace
