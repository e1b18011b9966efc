// Every allocation an entry request makes, made to fail in turn: the request
// reports ACL_TCAM_ERR_NO_MEMORY, sends nothing and leaves nothing allocated.
#include <functional>

#include "requests_support.h"

namespace {

constexpr uint32_t kNode = 0x502;  // slot 4, a STROM linecard
constexpr uint32_t kIpsNode = 0x602;  // slot 5, an IPS linecard
constexpr uint32_t kNodeFlag = ACL_TCAM_FLAG_NODE_ADDR;
constexpr uint32_t kGen6 = ACL_TCAM_GEN6_REQD_FLAG | ACL_TCAM_FLAG_NODE_ADDR;

class AllocTest : public RequestTest {
protected:
    static void chassis() {
        swplat::add_module(4, kStromCard);
        swplat::add_module(5, kIpsCard);
    }
};

TEST_F(AllocTest, EveryFailedAllocationIsReportedAndCleanedUp) {
    EntryQueue q;
    q.add(19).add(48).fill_to(ACL_TCAM_SEG_MAX);  // more than one segment
    gen_queue *e = q.get();
    mts_handle h = handle_;
    struct Case {
        const char *name;
        size_t allocations;  // what the request allocates when nothing fails
        std::function<acl_tcam_status()> call;
    };
    const Case cases[] = {
        {"program", 1,
         [&] { return acl_tcam_send_program_entries(h, 0, 0, kNode, 0, kNodeFlag, e, 0, nullptr); }},
        {"program, high priority", 1,
         [&] {
             return acl_tcam_send_program_entries_hi_priority(h, 0, 0, kNode, 0, kNodeFlag, e, 0,
                                                              nullptr);
         }},
        {"program, synchronous", 1,
         [&] { return acl_tcam_program_entries(h, 0, 0, kNode, 0, kNodeFlag, e); }},
        {"program at location", 1,
         [&] {
             return acl_tcam_send_program_entries_at_location(h, kNode, 0, 0, 0, 0, kNodeFlag, e,
                                                              0, nullptr);
         }},
        {"program at location, high priority", 1,
         [&] {
             return acl_tcam_send_program_entries_at_location_hi_priority(h, kNode, 0, 0, 0, 0,
                                                                          kNodeFlag, e, 0, nullptr);
         }},
        {"delete", 1,
         [&] { return acl_tcam_send_delete_entries(h, 0, 0, kNode, 0, kNodeFlag, e, 0, nullptr); }},
        {"delete, synchronous", 1,
         [&] { return acl_tcam_delete_entries(h, 0, 0, kNode, 0, kNodeFlag, e); }},
        {"delete at location (payload, header)", 2,
         [&] {
             return acl_tcam_send_delete_entries_at_location(h, 0, 0, 0, kNode, kNodeFlag, e, 0,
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
             return acl_tcam_send_program_entries_for_ips(h, 0, 0, 0, kIpsNode, 0, 0, e, 0, nullptr);
         }},
        {"IPS delete", 1,
         [&] {
             return acl_tcam_send_delete_entries_for_ips(h, 0, 0, 0, kIpsNode, 0, 0, e, 0, nullptr);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        chassis();
        swplat::script_reply(cat({be32(0), be32(0), be32(0)}));
        ASSERT_EQ(run(c.call), 0u);
        EXPECT_EQ(alloc_.count, c.allocations);
        EXPECT_EQ(alloc_.live, 0u);
        ASSERT_GT(sent_count(), 0u);
        for (size_t k = 1; k <= alloc_.count; ++k) {
            SCOPED_TRACE(k);
            swplat::reset();
            chassis();
            EXPECT_EQ(run(c.call, k), ACL_TCAM_ERR_NO_MEMORY);
            EXPECT_EQ(alloc_.failed, 1u);
            EXPECT_EQ(alloc_.live, 0u);
            EXPECT_EQ(sent_count(), 0u);
        }
    }
}

}  // namespace
